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
#include "fotowellpro/structures/lazy_sequence.hpp"
#include "fotowellpro/structures/post_records.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// One post: a picture ("GraphImage"), a video ("GraphVideo") or a carousel
// ("GraphSidecar"). A cheap handle: copies share the node and everything
// fetched for it (full metadata, mobile-API record, owner, location), each at
// most once. Fields the node lacks come from the full metadata.
class Post : public FormatObject, public JsonExportable {
  public:
    // The node needs "shortcode" or "code"; throws std::invalid_argument
    // otherwise. Sends nothing.
    Post(FotowellProContext& context, Json node, std::optional<Profile> owner_profile = {});

    // Fetches the full metadata at once; it becomes the node.
    static Post from_shortcode(FotowellProContext& context, const std::string& shortcode);
    static Post from_mediaid(FotowellProContext& context, std::uint64_t mediaid);
    // A mobile-API media record in the web node's shape.
    static Post from_iphone_struct(FotowellProContext& context, const Json& media);

    static std::uint64_t shortcode_to_mediaid(std::string_view shortcode);
    static std::string mediaid_to_shortcode(std::uint64_t mediaid);
    static std::vector<std::string> supported_graphql_types();

    FotowellProContext& context() const { return *context_; }
    const Json& node() const;

    // Identity and metadata.
    std::string shortcode() const;
    std::uint64_t mediaid() const;
    std::optional<std::string> title() const;
    std::string typename_() const;
    Profile owner_profile() const;
    std::string owner_username() const;
    std::int64_t owner_id() const;
    DateTime date_local() const;
    DateTime date_utc() const;
    DateTime date() const { return date_utc(); }
    std::string profile() const { return owner_username(); }

    // Media and text.
    std::int64_t mediacount() const;
    std::vector<bool> get_is_videos() const;
    // Slides start to end, both counted from 0 and inclusive; a negative value
    // stands for the last slide.
    LazySequence<PostSidecarNode> get_sidecar_nodes(std::int64_t start = 0,
                                                    std::int64_t end = -1) const;
    std::string url() const;
    bool is_video() const;
    // Compares the candidates' sizes with HEAD requests on every read.
    std::optional<std::string> video_url() const;
    std::optional<std::int64_t> video_view_count() const;
    std::optional<std::int64_t> video_play_count() const;
    std::optional<double> video_duration() const;
    std::optional<bool> viewer_has_liked() const;
    std::int64_t likes() const;
    // Comments including answers, as the service counts them.
    std::int64_t comments() const;
    std::optional<std::string> caption() const;
    std::vector<std::string> caption_hashtags() const;
    std::vector<std::string> caption_mentions() const;
    std::string pcaption() const;
    std::optional<std::string> accessibility_caption() const;
    std::vector<std::string> tagged_users() const;
    bool is_sponsored() const;
    std::vector<Profile> sponsor_users() const;
    std::optional<PostLocation> location() const;
    bool is_pinned() const;

    // Node first, then the full metadata (fetched once); a key missing from
    // both throws MissingFieldError.
    Json _field(KeyPath keys) const;
    const Json& _full_metadata() const;
    void _obtain_metadata() const;
    // The mobile API's record of the post, fetched once.
    Json _iphone_struct() const;
    // Whether the higher-quality mobile-API addresses are to be tried.
    bool prefers_iphone() const;

    std::string node_type() const override { return "Post"; }
    // Merges everything held into the node (the post keeps the merged node)
    // and returns it.
    Json export_node() const override;

    bool operator==(const Post& other) const { return shortcode() == other.shortcode(); }

    // Pattern fields.
    std::optional<FormatValue> attribute(std::string_view name) const override;
    // "<Post {shortcode}>"
    std::string text() const override;
    bool is_media_item() const override { return true; }

  private:
    struct State;
    // The field's value inside the node or the metadata, for in-place updates.
    Json& field_in_place(KeyPath keys) const;
    double creation_timestamp() const;

    FotowellProContext* context_;
    std::shared_ptr<State> state_;
};

// The web node of a mobile-API media record.
Json node_from_iphone_struct(const Json& media);

// Removes the signature-expiry parameter "se" from a mobile-API image address.
std::string remove_expiry_parameter(const std::string& url);

}  // namespace fotowellpro

template <>
struct std::hash<fotowellpro::Post> {
    std::size_t operator()(const fotowellpro::Post& post) const {
        return std::hash<std::string>()(post.shortcode());
    }
};
