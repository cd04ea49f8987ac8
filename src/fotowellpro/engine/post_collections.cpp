/*
 * Builds lazy sequences of posts from the feed, a location and the explore page. Login is required
 * when a function is called, not when its result is first stepped; the feed and location requests
 * wait for that first step. The sequences keep a pointer to the engine's context, so the engine
 * must outlive them.
 */
#include "fotowellpro/engine/post_collections.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "fotowellpro/engine/engine_wrappers.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/iterators/section_iterator.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {
namespace {

constexpr const char* kFeedHash = "d6f4427fbe92d846298cf93df0b937d3";

// Decides whether a feed node can become a Post: it needs a shortcode that is not null and a type
// name on the supported list. The type is checked to be a string first, because get<std::string>
// throws on anything else.
bool is_supported_post(const Json& node) {
    const Json* type = find_path(node, {"__typename"});
    const Json* shortcode = find_path(node, {"shortcode"});
    if (!type || !type->is_string() || !shortcode || shortcode->is_null())
        return false;
    const auto types = Post::supported_graphql_types();
    return std::find(types.begin(), types.end(), type->get<std::string>()) != types.end();
}

}  // namespace

LazySequence<Post> get_feed_posts(FotowellPro& engine) {
    _require_login(engine.context());
    struct Walk {
        std::optional<Json> page;
        std::size_t index = 0;
    };
    // Shared, so that copies of the step function go on with one walk instead of each keeping a
    // position of its own.
    auto walk = std::make_shared<Walk>();
    FotowellProContext* context = &engine.context();
    return LazySequence<Post>([context, walk]() -> std::optional<Post> {
        if (!walk->page)
            walk->page = at_path(context->graphql_query(kFeedHash, Json::object()),
                                 {"data", "user", "edge_web_feed_timeline"});
        // Repeats until a post is found or the pages end, so a page without a supported post does
        // not end the sequence.
        for (;;) {
            const Json& edges = at_key(*walk->page, "edges");
            while (walk->index < edges.size()) {
                // The index moves on before the node is judged, so a skipped node is not met
                // again. With a supported node at 0 and 2 but not at 1, the second step passes 1,
                // returns 2 and leaves the index at 3.
                const Json& node = at_key(edges[walk->index++], "node");
                if (is_supported_post(node))
                    return Post(*context, node);
            }
            const Json& page_info = at_key(*walk->page, "page_info");
            // Page and index stay as they are here, so a further step ends again without a
            // request.
            if (!json_truthy(at_key(page_info, "has_next_page")))
                return std::nullopt;
            // The cursor is copied out of the current page before that page is replaced below.
            Json variables{{"fetch_media_item_count", 12},
                           {"fetch_media_item_cursor", at_key(page_info, "end_cursor")},
                           {"fetch_comment_count", 4},
                           {"fetch_like", 10},
                           {"has_stories", false}};
            walk->page = at_path(context->graphql_query(kFeedHash, variables),
                                 {"data", "user", "edge_web_feed_timeline"});
            // Reset after the new page is in place: if the request throws, the old page and its
            // used-up index remain, and another step would ask for the same page again.
            walk->index = 0;
        }
    });
}

LazySequence<Post> get_location_posts(FotowellPro& engine, const std::string& location) {
    _require_login(engine.context());
    FotowellProContext* context = &engine.context();
    // Built on the first step: building it fetches the first page.
    auto sections = std::make_shared<std::optional<SectionIterator<Post>>>();
    return LazySequence<Post>([context, sections, location]() -> std::optional<Post> {
        // Filled once and kept between steps; if building it throws, it stays empty and the next
        // step tries again.
        if (!*sections)
            sections->emplace(
                *context,
                [](const Json& response) {
                    return at_path(response, {"native_location_data", "recent"});
                },
                [context](const Json& media) { return Post::from_iphone_struct(*context, media); },
                "explore/locations/" + location + "/");
        return (*sections)->next();
    });
}

// Unlike the feed, nodes become posts without a check by is_supported_post.
NodeIterator<Post> get_explore_posts(FotowellPro& engine) {
    _require_login(engine.context());
    FotowellProContext* context = &engine.context();
    return NodeIterator<Post>(
        *context, "df0dcc250c2b18d9fd27c5581ef33c7c",
        [](const Json& response) {
            return at_path(response, {"data", "user", "edge_web_discover_media"});
        },
        [context](const Json& node) { return Post(*context, node); }, Json::object(),
        std::string("https://") + WEB_HOST + "/explore/");
}

}  // namespace fotowellpro
