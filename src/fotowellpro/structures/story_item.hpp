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
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// One picture or video of a story or a highlight. A cheap handle: copies
// share the node, the owner and the mobile-API record. Accessors read the
// node only; nothing fills missing fields from a metadata query.
class StoryItem : public FormatObject, public JsonExportable {
  public:
    // Sends nothing; a node holding "iphone_struct" brings its mobile-API record.
    StoryItem(FotowellProContext& context, Json node,
              std::optional<Profile> owner_profile = std::nullopt);

    static StoryItem from_mediaid(FotowellProContext& context, std::uint64_t mediaid);

    FotowellProContext& context() const { return *context_; }
    const Json& node() const;

    std::uint64_t mediaid() const;
    std::string shortcode() const;
    Profile owner_profile() const;
    std::string owner_username() const;
    std::int64_t owner_id() const;
    DateTime date_local() const;
    DateTime date_utc() const;
    DateTime date() const { return date_utc(); }
    std::string profile() const { return owner_username(); }
    // Local calendar time without an offset attached.
    DateTime expiring_local() const;
    DateTime expiring_utc() const;
    std::string url() const;
    std::string typename_() const;
    std::optional<std::string> caption() const;
    std::vector<std::string> caption_hashtags() const;
    std::vector<std::string> caption_mentions() const;
    std::string pcaption() const;
    bool is_video() const;
    // Compares the candidates' sizes with HEAD requests on every read.
    std::optional<std::string> video_url() const;

    // The item's entry in its owner's reel of the mobile API. An item the
    // reel does not list is looked up again on the next call.
    Json _iphone_struct() const;
    bool prefers_iphone() const;

    std::string node_type() const override { return "StoryItem"; }
    // The node, with the owner and the mobile-API record merged in when held.
    Json export_node() const override;

    bool operator==(const StoryItem& other) const { return mediaid() == other.mediaid(); }

    std::optional<FormatValue> attribute(std::string_view name) const override;
    // "<StoryItem {mediaid}>"
    std::string text() const override;
    bool is_media_item() const override { return true; }

  private:
    struct State;
    FotowellProContext* context_;
    std::shared_ptr<State> state_;
};

}  // namespace fotowellpro

template <>
struct std::hash<fotowellpro::StoryItem> {
    std::size_t operator()(const fotowellpro::StoryItem& item) const {
        return std::hash<std::uint64_t>()(item.mediaid());
    }
};
