/*
 * Produces a hashtag's posts as lazy walks: top posts, recent posts, a resumable query, and a
 * merge of top and recent by time. The top and recent walks read the edges of the metadata and
 * change to section pages once a key is missing. The merge draws on the top walk and on the
 * resumable iterator, holding one post of each ahead. Walk state sits behind shared pointers, and
 * the callables capture a copy of the hashtag, so a walk can outlive the handle that started it.
 */
#include <algorithm>

#include "fotowellpro/structures/hashtag.hpp"

namespace fotowellpro {

namespace {

double utc_seconds(const Post& post) {
    return to_timestamp(post.date_utc());
}

}  // namespace

NodeIterator<Post> Hashtag::get_posts_resumable() const {
    // The callbacks capture this pointer rather than the hashtag, so the iterator does not depend
    // on this handle, only on the context staying alive.
    FotowellProContext* context = context_;
    return NodeIterator<Post>(
        *context_, "9b498c08113f1e09617a1703c22b2f32",
        [](const Json& response) {
            return at_path(response, {"data", "hashtag", "edge_hashtag_to_media"});
        },
        [context](const Json& node) { return Post(*context, node); }, Json{{"tag_name", name()}},
        hashtag_page());
}

SectionIterator<Post> Hashtag::sections(const std::string& kind) const {
    FotowellProContext* context = context_;
    // The first page comes from the metadata, so this call itself may fetch the record and throws
    // when the kind is missing there too.
    return SectionIterator<Post>(
        *context_,
        [kind](const Json& response) {
            return at_path(response, {"data", kind});
        },
        [context](const Json& media) { return Post::from_iphone_struct(*context, media); },
        "explore/tags/" + name() + "/", _metadata({kind}));
}

LazySequence<Post> Hashtag::with_section_fallback(LazySequence<Post>::Next primary,
                                                  const std::string& kind) const {
    // Empty while primary is in use. It is shared because the callable needs to fill it in one
    // call and find it again in the next.
    auto sections = std::make_shared<std::optional<SectionIterator<Post>>>();
    Hashtag hashtag = *this;
    return LazySequence<Post>([hashtag, primary, sections, kind]() -> std::optional<Post> {
        // The change is one-way: once the section iterator exists, primary is not called again. An
        // end reported by primary is returned as it is and does not start the sections.
        if (!*sections) {
            try {
                return primary();
            } catch (const MissingFieldError&) {
                // Newer answers carry the posts only as pages of sections.
            }
            sections->emplace(hashtag.sections(kind));
        }
        return (*sections)->next();
    });
}

LazySequence<Post> Hashtag::get_top_posts() const {
    struct Walk {
        std::optional<Json> edges;
        std::size_t index = 0;
    };
    auto walk = std::make_shared<Walk>();
    Hashtag hashtag = *this;
    return with_section_fallback(
        [hashtag, walk]() -> std::optional<Post> {
            // Looked up on the first request for a post, not when the sequence is made, so a
            // missing key surfaces inside the fallback's try block.
            if (!walk->edges)
                walk->edges = hashtag._metadata({"edge_hashtag_to_top_posts", "edges"});
            if (walk->index >= walk->edges->size())
                return std::nullopt;
            return Post(hashtag.context(), at_key((*walk->edges)[walk->index++], "node"));
        },
        "top");
}

LazySequence<Post> Hashtag::get_posts() const {
    struct Walk {
        std::optional<Json> connection;
        std::size_t index = 0;
    };
    auto walk = std::make_shared<Walk>();
    Hashtag hashtag = *this;
    return with_section_fallback(
        [hashtag, walk]() -> std::optional<Post> {
            if (!walk->connection) {
                // A node may hold the connection without its posts, for example with only a count.
                // Asking for the connection alone would accept that; asking for both parts first
                // makes _metadata fetch the record, or throw and so start the fallback.
                hashtag._metadata({"edge_hashtag_to_media", "edges"});
                hashtag._metadata({"edge_hashtag_to_media", "page_info"});
                walk->connection = hashtag._metadata({"edge_hashtag_to_media"});
            }
            // Loops because a page may be empty and still have a successor; it ends with a post or
            // with the last page.
            while (true) {
                const Json& edges = at_key(*walk->connection, "edges");
                if (walk->index < edges.size())
                    return Post(hashtag.context(), at_key(edges[walk->index++], "node"));
                const Json& page_info = at_key(*walk->connection, "page_info");
                if (!json_truthy(at_key(page_info, "has_next_page")))
                    return std::nullopt;
                // The cursor is read before the connection is replaced, since edges and page_info
                // refer into the old page.
                Json page =
                    hashtag._query(Json{{"__a", 1}, {"max_id", at_key(page_info, "end_cursor")}});
                walk->connection = at_key(page, "edge_hashtag_to_media");
                walk->index = 0;
            }
        },
        "recent");
}

LazySequence<Post> Hashtag::get_all_posts() const {
    // next_top and next_other each hold the next unproduced post of their source; an empty one
    // means that source is used up.
    struct Walk {
        bool started = false;
        std::vector<Post> top;
        std::size_t top_index = 0;
        std::optional<NodeIterator<Post>> other;
        std::optional<Post> next_top;
        std::optional<Post> next_other;

        void advance_top() {
            next_top =
                top_index < top.size() ? std::optional<Post>(top[top_index++]) : std::nullopt;
        }
        void advance_other() { next_other = other->next(); }
    };
    auto walk = std::make_shared<Walk>();
    Hashtag hashtag = *this;
    return LazySequence<Post>([hashtag, walk]() -> std::optional<Post> {
        // Set-up waits for the first request, so making the sequence sends nothing.
        if (!walk->started) {
            walk->started = true;
            auto top_posts = hashtag.get_top_posts();
            // Takes at most nine top posts, or fewer when the walk ends sooner.
            while (walk->top.size() < 9) {
                auto post = top_posts.next();
                if (!post)
                    break;
                walk->top.push_back(std::move(*post));
            }
            // The merge compares only the two heads, so the top posts must run from newest to
            // oldest. Posts of equal time keep their order.
            std::stable_sort(walk->top.begin(), walk->top.end(), [](const Post& a, const Post& b) {
                return utc_seconds(a) > utc_seconds(b);
            });
            walk->other.emplace(hashtag.get_posts_resumable());
            walk->advance_top();
            walk->advance_other();
        }
        std::optional<Post> produced;
        if (walk->next_top && walk->next_other) {
            // A post at both heads is produced once and both sides move on. With top posts at
            // times 50 and 30 and recent ones at 60, 50 (the same post) and 20, the result is 60,
            // 50, 30, 20.
            if (*walk->next_top == *walk->next_other) {
                produced = walk->next_top;
                walk->advance_top();
                walk->advance_other();
            } else if (utc_seconds(*walk->next_top) > utc_seconds(*walk->next_other)) {
                produced = walk->next_top;
                walk->advance_top();
            } else {
                // Two different posts of equal time also end up here, so the recent one goes
                // first.
                produced = walk->next_other;
                walk->advance_other();
            }
        } else if (walk->next_top) {
            produced = walk->next_top;
            walk->advance_top();
        } else if (walk->next_other) {
            produced = walk->next_other;
            walk->advance_other();
        }
        // Still empty when both sources are used up, which ends the sequence.
        return produced;
    });
}

}  // namespace fotowellpro
