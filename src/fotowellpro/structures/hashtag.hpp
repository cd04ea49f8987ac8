#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/format/format_value.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "fotowellpro/iterators/section_iterator.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/json_exportable.hpp"
#include "fotowellpro/structures/json_lookup.hpp"
#include "fotowellpro/structures/lazy_sequence.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {

// One hashtag of the service: its name, a metadata record fetched once from
// the mobile API, and the posts that carry it. A cheap handle: copies share
// the node and the fetched record.
class Hashtag : public FormatObject, public JsonExportable {
  public:
    // The node needs "name"; throws std::invalid_argument otherwise. Sends nothing.
    Hashtag(FotowellProContext& context, Json node);

    // name without "#"; fetches the metadata at once, so an unknown tag fails here.
    static Hashtag from_name(FotowellProContext& context, const std::string& name);

    FotowellProContext& context() const { return *context_; }
    const Json& node() const;

    std::string name() const;
    std::int64_t hashtagid() const;
    std::string profile_pic_url() const;
    std::optional<std::string> description() const;
    bool allow_following() const;
    bool is_following() const;
    std::int64_t mediacount() const;

    // "https://<web host>/explore/tags/<name>/"
    std::string hashtag_page() const;

    // The walk the download job resumes: a node iterator over the tag's
    // recent posts; its first query is sent here.
    NodeIterator<Post> get_posts_resumable() const;
    LazySequence<Post> get_top_posts() const;
    LazySequence<Post> get_posts() const;
    // The top posts merged by time into the recent ones.
    LazySequence<Post> get_all_posts() const;

    // Node first; a missing key fetches the metadata once and looks again.
    Json _metadata(KeyPath keys) const;
    void _obtain_metadata() const;
    // The mobile API's tag record for the given parameters (plus tag_name).
    Json _query(Json params) const;

    std::string node_type() const override { return "Hashtag"; }
    // The node without its post connections.
    Json export_node() const override;

    bool operator==(const Hashtag& other) const { return name() == other.name(); }

    std::optional<FormatValue> attribute(std::string_view name) const override;
    // "<Hashtag #{name}>"
    std::string text() const override;

  private:
    struct State;
    // The mobile web's pages of sections, from the metadata's first page on
    // ("top" or "recent").
    SectionIterator<Post> sections(const std::string& kind) const;
    // Produces primary's posts; a missing key on the way switches to the
    // section pages of kind for the rest (posts made before stay made).
    LazySequence<Post> with_section_fallback(LazySequence<Post>::Next primary,
                                             const std::string& kind) const;

    FotowellProContext* context_;
    std::shared_ptr<State> state_;
};

}  // namespace fotowellpro

template <>
struct std::hash<fotowellpro::Hashtag> {
    std::size_t operator()(const fotowellpro::Hashtag& hashtag) const {
        return std::hash<std::string>()(hashtag.name());
    }
};
