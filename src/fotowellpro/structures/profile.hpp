#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/format/format_value.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/json_exportable.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {

// One account of the service. A cheap handle: copies share the node, the
// fetched full record and the mobile-API record, so each is fetched at most
// once per account object. The context outlives every profile made with it.
class Profile : public FormatObject, public JsonExportable {
  public:
    // The node needs "username" and "id" or "pk"; throws std::invalid_argument
    // otherwise. Sends nothing.
    Profile(FotowellProContext& context, Json node);

    static Profile from_username(FotowellProContext& context, const std::string& username);
    // Served from the context's profile_id_cache when the id is there.
    static Profile from_id(FotowellProContext& context, std::int64_t profile_id);
    static Profile from_iphone_struct(FotowellProContext& context, const Json& media);
    static Profile own_profile(FotowellProContext& context);

    FotowellProContext& context() const { return *context_; }
    // The fields known so far: the constructing node, or the full record once fetched.
    const Json& node() const;

    std::int64_t userid() const;
    std::string username() const;
    bool is_private() const;
    bool followed_by_viewer() const;
    std::int64_t mediacount() const;
    std::int64_t igtvcount() const;
    std::int64_t followers() const;
    std::int64_t followees() const;
    std::optional<std::string> external_url() const;
    bool is_business_account() const;
    std::string business_category_name() const;
    std::string biography() const;
    std::vector<std::string> biography_hashtags() const;
    std::vector<std::string> biography_mentions() const;
    bool blocked_by_viewer() const;
    bool follows_viewer() const;
    std::string full_name() const;
    bool has_blocked_viewer() const;
    bool has_highlight_reels() const { return true; }
    bool has_public_story() const;
    bool has_viewable_story() const;
    bool has_requested_viewer() const;
    bool is_verified() const;
    bool requested_by_viewer() const;
    std::string profile_pic_url() const;
    std::string profile_pic_url_no_iphone() const;
    std::string get_profile_pic_url() const { return profile_pic_url(); }

    // "https://<web host>/<username>/", the referer of the profile's queries.
    std::string profile_page() const;

    // Node first; a missing key fetches the full record once and looks again.
    Json _metadata(KeyPath keys) const;
    // Fetches the full record unless held; a profile the service does not
    // know throws ProfileNotExistsException, with similar names when a top
    // search finds some.
    void _obtain_metadata() const;
    bool has_full_metadata() const;
    // The mobile API's record of the user, fetched once.
    Json _iphone_struct() const;
    // Fills the web record's keys from their mobile-API names.
    static Json _normalize_profile_data(const Json& record);

    std::string node_type() const override { return "Profile"; }
    // The node for structure files: without the large connections, with the
    // mobile-API record when held.
    Json export_node() const override;

    bool operator==(const Profile& other) const { return userid() == other.userid(); }

    // Pattern fields.
    std::optional<FormatValue> attribute(std::string_view name) const override;
    std::string text() const override;

  private:
    struct State;
    FotowellProContext* context_;
    std::shared_ptr<State> state_;
};

}  // namespace fotowellpro

template <>
struct std::hash<fotowellpro::Profile> {
    std::size_t operator()(const fotowellpro::Profile& profile) const {
        return std::hash<std::int64_t>()(profile.userid());
    }
};
