/*
 * Lists a post's comments, their answers and the profiles that liked them, turning each record
 * into an element as the walk reaches it. get_comments uses the edges already in hand when they
 * account for the whole count, else the mobile API for long lists and the paged GraphQL query for
 * shorter ones. Answers and a post's likes make a similar choice, put off by deferred until their
 * first element is wanted. The walks hold a bare pointer to the context, which must outlive them,
 * and, where they need the post, a copy that shares its state.
 */
#include "fotowellpro/structures/post_comments.hpp"

#include <functional>
#include <utility>
#include <vector>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {
namespace {

template <class T>
using Make = std::function<T(const Json& node)>;

// The walk is decided (and its first request sent) only when the first
// element is asked for; a failed decision is tried again on the next call.
template <class T>
LazySequence<T> deferred(std::function<LazySequence<T>()> decide) {
    // The choice sits behind a shared pointer because the lambda's captures are const when it
    // runs, and because a copied sequence copies the lambda: both copies then draw from one walk.
    auto chosen = std::make_shared<std::optional<LazySequence<T>>>();
    return LazySequence<T>([chosen, decide = std::move(decide)]() -> std::optional<T> {
        if (!*chosen)
            *chosen = decide();
        return (*chosen)->next();
    });
}

// Each entry of a JSON list made into an element as it is reached.
template <class T>
LazySequence<T> mapped(Json list, Make<T> make) {
    auto held = std::make_shared<Json>(std::move(list));
    auto position = std::make_shared<std::size_t>(0);
    return LazySequence<T>([held, position, make = std::move(make)]() -> std::optional<T> {
        if (!held->is_array() || *position >= held->size())
            return std::nullopt;
        // The position moves on before make runs, so an entry that makes it throw is passed over
        // by the next call.
        return make((*held)[(*position)++]);
    });
}

template <class T>
LazySequence<T> of_iterator(NodeIterator<T> iterator) {
    auto held = std::make_shared<NodeIterator<T>>(std::move(iterator));
    return LazySequence<T>([held] { return held->next(); });
}

// Follows the path one key at a time and gives a copy of what it ends at; a missing key throws
// MissingFieldError naming that key.
NodeIteratorCore::EdgeExtractor extract(std::vector<std::string> path) {
    return [path = std::move(path)](const Json& response) {
        const Json* at = &response;
        for (const auto& key : path)
            at = &at_key(*at, key);
        return *at;
    };
}

double timestamp_of(const Json& value) {
    if (!value.is_number())
        throw JsonValueError("a creation time must be a number");
    return value.get<double>();
}

// Ids go into request paths and texts as decimal digits, whatever their JSON kind.
std::string decimal_text(const Json& id) {
    return id.is_string() ? id.get<std::string>() : std::to_string(json_int64(id));
}

// Only an absent key gives 0; a count that is null or not an integer throws.
std::int64_t count_or_zero(const Json& node, KeyPath keys) {
    const Json* count = find_path(node, keys);
    return count ? json_int64(*count) : 0;
}

PostCommentAnswer graphql_answer(FotowellProContext& context, const Json& node) {
    return PostCommentAnswer{json_int64(at_key(node, "id")),
                             utc_from_timestamp(timestamp_of(at_key(node, "created_at"))),
                             json_text(at_key(node, "text")),
                             Profile(context, at_key(node, "owner")),
                             count_or_zero(node, {"edge_liked_by", "count"})};
}

PostCommentAnswer iphone_answer(FotowellProContext& context, const Json& record) {
    return PostCommentAnswer{json_int64(at_key(record, "pk")),
                             utc_from_timestamp(timestamp_of(at_key(record, "created_at"))),
                             json_text(at_key(record, "text")),
                             Profile::from_iphone_struct(context, at_key(record, "user")),
                             json_int64(at_key(record, "comment_like_count"))};
}

LazySequence<PostCommentAnswer> graphql_answers(const Post& post, const Json& node) {
    FotowellProContext* context = &post.context();
    return deferred<PostCommentAnswer>([context, post, node] {
        const Json* threaded = find_path(node, {"edge_threaded_comments"});
        if (threaded == nullptr || json_int64(at_key(*threaded, "count")) == 0)
            return LazySequence<PostCommentAnswer>::empty();
        Make<PostCommentAnswer> answer = [context](const Json& answer_node) {
            return graphql_answer(*context, answer_node);
        };
        // With a count of 3 and 3 edges the answers are all here; with a count of 3 and 1 edge the
        // paged query is asked instead, keyed by the comment's id.
        const Json& edges = at_key(*threaded, "edges");
        if (json_int64(at_key(*threaded, "count")) == static_cast<std::int64_t>(edges.size())) {
            return mapped<PostCommentAnswer>(
                edges, [answer](const Json& edge) { return answer(at_key(edge, "node")); });
        }
        return of_iterator(NodeIterator<PostCommentAnswer>(
            *context, "51fdd02b67508306ad4484ff574a0b62",
            extract({"data", "comment", "edge_threaded_comments"}), answer,
            Json{{"comment_id", at_key(node, "id")}}, post_page(post)));
    });
}

PostComment graphql_comment(const Post& post, const Json& node) {
    return PostComment(post.context(), node, graphql_answers(post, node), post);
}

std::string iphone_comments_path(const Post& post) {
    return "api/v1/media/" + std::to_string(post.mediaid()) + "/comments/";
}

// Only one page of answers is read, as the mobile app does.
LazySequence<PostCommentAnswer> iphone_answers(const Post& post, const Json& entry) {
    FotowellProContext* context = &post.context();
    return deferred<PostCommentAnswer>([context, post, entry] {
        const std::int64_t count = json_int64(at_key(entry, "child_comment_count"));
        if (count == 0)
            return LazySequence<PostCommentAnswer>::empty();
        Make<PostCommentAnswer> answer = [context](const Json& record) {
            return iphone_answer(*context, record);
        };
        const Json& previews = at_key(entry, "preview_child_comments");
        if (count == static_cast<std::int64_t>(previews.size()))
            return mapped(previews, answer);
        // For media 42 and comment 7 the path ends in 42/comments/7/child_comments/;
        // iphone_comments_path already closes with a slash.
        Json response = context->get_iphone_json(
            iphone_comments_path(post) + decimal_text(at_key(entry, "pk")) + "/child_comments/",
            Json{{"max_id", ""}});
        return mapped(at_key(response, "child_comments"), answer);
    });
}

// The first page is fetched here; later ones as the walk reaches them.
LazySequence<PostComment> iphone_comments(const Post& post) {
    FotowellProContext* context = &post.context();
    const std::string path = iphone_comments_path(post);
    auto query = [context, path](const std::optional<Json>& min_id) {
        Json params{{"can_support_threading", "true"}, {"permalink_enabled", "false"}};
        if (min_id)
            params["min_id"] = *min_id;
        return context->get_iphone_json(path, params);
    };
    struct Walk {
        Json page;
        std::size_t position = 0;
    };
    // Since this request goes out before any element is asked for, its failure reaches the caller
    // of get_comments. The page and position are shared because the lambda is copied along with
    // the sequence.
    auto walk = std::make_shared<Walk>(Walk{query(std::nullopt)});
    return LazySequence<PostComment>([context, post, query, walk]() -> std::optional<PostComment> {
        // Loops so that an empty page with a further cursor leads on to the next page rather than
        // ending the walk.
        for (;;) {
            const Json* comments = find_path(walk->page, {"comments"});
            if (comments != nullptr && comments->is_array() && walk->position < comments->size()) {
                // The entry lies inside the current page, but iphone_answers and the comment's
                // node keep copies, so replacing the page later leaves them intact.
                const Json& entry = (*comments)[walk->position++];
                return PostComment::from_iphone_struct(*context, entry, iphone_answers(post, entry),
                                                       post);
            }
            const Json* next_min_id = find_path(walk->page, {"next_min_id"});
            if (next_min_id == nullptr || !json_truthy(*next_min_id))
                return std::nullopt;
            // The position is reset only after the query succeeds: when it throws, the old page
            // and its cursor stay, and the next call asks for the same page again.
            walk->page = query(*next_min_id);
            walk->position = 0;
        }
    });
}

}  // namespace

// Copies of a comment share its node and its one walk of answers, so answers read through one copy
// are gone for the others.
PostComment::PostComment(FotowellProContext& context, Json node,
                         LazySequence<PostCommentAnswer> answers, Post post)
    : context_(&context),
      node_(std::make_shared<const Json>(std::move(node))),
      answers_(std::make_shared<LazySequence<PostCommentAnswer>>(std::move(answers))),
      post_(std::move(post)) {}

// Reshapes the mobile record into a web node so that the readers below work on both: pk 7 becomes
// id 7, and a comment_like_count of 4 becomes the count 4 under edge_liked_by. The whole record
// stays under "iphone_struct", where owner() needs it.
PostComment PostComment::from_iphone_struct(FotowellProContext& context, const Json& comment,
                                            LazySequence<PostCommentAnswer> answers, Post post) {
    Json node{{"id", json_int64(at_key(comment, "pk"))},
              {"created_at", at_key(comment, "created_at")},
              {"text", at_key(comment, "text")},
              {"edge_liked_by", {{"count", at_key(comment, "comment_like_count")}}},
              {"iphone_struct", comment}};
    return PostComment(context, std::move(node), std::move(answers), std::move(post));
}

const Json& PostComment::id() const {
    return at_key(*node_, "id");
}

DateTime PostComment::created_at_utc() const {
    return utc_from_timestamp(timestamp_of(at_key(*node_, "created_at")));
}

std::string PostComment::text() const {
    return json_text(at_key(*node_, "text"));
}

Profile PostComment::owner() const {
    // A node reshaped from a mobile record has no "owner", so the user comes from the kept record.
    if (const Json* record = find_path(*node_, {"iphone_struct"}))
        return Profile::from_iphone_struct(*context_, at_key(*record, "user"));
    return Profile(*context_, at_key(*node_, "owner"));
}

std::int64_t PostComment::likes_count() const {
    return count_or_zero(*node_, {"edge_liked_by", "count"});
}

LazySequence<Profile> PostComment::likes() const {
    if (likes_count() == 0)
        return LazySequence<Profile>::empty();
    // The pointer is copied so that the lambda does not capture this; the sequence may outlive the
    // comment.
    FotowellProContext* context = context_;
    return of_iterator(NodeIterator<Profile>(
        *context, "5f0b1f6281e72053cbc07909c8d154ae", extract({"data", "comment", "edge_liked_by"}),
        [context](const Json& node) { return Profile(*context, node); }, Json{{"comment_id", id()}},
        post_page(post_)));
}

std::string PostComment::repr() const {
    return "<PostComment " + decimal_text(id()) + " of " + post_.shortcode() + ">";
}

std::int64_t Post::comments() const {
    // The count in the node itself spares the metadata request.
    if (const Json* in_node = find_path(node(), {"edge_media_to_comment"});
        in_node != nullptr && in_node->is_object() && in_node->contains("count"))
        return json_int64((*in_node)["count"]);
    // The second key is tried only when the first is in neither node nor metadata; if it is
    // missing too, its MissingFieldError reaches the caller.
    try {
        return json_int64(_field({"edge_media_to_parent_comment", "count"}));
    } catch (const MissingFieldError&) {
        return json_int64(_field({"edge_media_to_comment", "count"}));
    }
}

std::string post_page(const Post& post) {
    return std::string("https://") + WEB_HOST + "/p/" + post.shortcode() + "/";
}

// Login, count and edges are settled before anything is returned, so their errors surface here,
// unlike in get_likes.
PostComments get_comments(const Post& post) {
    FotowellProContext& context = post.context();
    if (!context.is_logged_in())
        throw LoginRequiredException("Login required to access comments of a post.");
    const std::int64_t count = post.comments();
    if (count == 0)
        return PostComments(LazySequence<PostComment>::empty());

    Json edges;
    try {
        edges = post._field({"edge_media_to_parent_comment", "edges"});
    } catch (const MissingFieldError&) {
        edges = post._field({"edge_media_to_comment", "edges"});
    }
    // The count includes answers while the edges list only parent comments, so the announced
    // answers are added: 3 edges with 2, 0 and 0 answers make 5, which matches a count of 5. A
    // thread whose answers are not all here still passes, as graphql_answers fetches them when
    // walked.
    std::int64_t answers_in_hand = 0;
    for (const Json& edge : edges)
        answers_in_hand += count_or_zero(at_key(edge, "node"), {"edge_threaded_comments", "count"});

    if (count == static_cast<std::int64_t>(edges.size()) + answers_in_hand) {
        return PostComments(mapped<PostComment>(edges, [post](const Json& edge) {
            return graphql_comment(post, at_key(edge, "node"));
        }));
    }
    // The page length decides between the two sources: a count that exceeds one page goes to the
    // mobile API.
    if (count > NodeIterator<PostComment>::page_length())
        return PostComments(iphone_comments(post));
    return PostComments(NodeIterator<PostComment>(
        context, "97b41c52301f77ce508f55e66d17620e",
        extract({"data", "shortcode_media", "edge_media_to_parent_comment"}),
        [post](const Json& node) { return graphql_comment(post, node); },
        Json{{"shortcode", post.shortcode()}}, post_page(post)));
}

LazySequence<Profile> get_likes(const Post& post) {
    // Putting off the choice also puts off the login check: it throws at the first element, and a
    // later call checks afresh.
    return deferred<Profile>([post] {
        FotowellProContext* context = &post.context();
        if (!context->is_logged_in())
            throw LoginRequiredException("Login required to access likes of a post.");
        const std::int64_t likes = post.likes();
        if (likes == 0)
            return LazySequence<Profile>::empty();
        Make<Profile> profile = [context](const Json& node) { return Profile(*context, node); };
        Json edges = post._field({"edge_media_preview_like", "edges"});
        // Preview edges serve only when there are as many as likes; 4 likes with 2 edges go to the
        // paged query.
        if (likes == static_cast<std::int64_t>(edges.size())) {
            return mapped<Profile>(std::move(edges), [profile](const Json& edge) {
                return profile(at_key(edge, "node"));
            });
        }
        return of_iterator(
            NodeIterator<Profile>(*context, "1cb6ec562846122743b61e492c85999f",
                                  extract({"data", "shortcode_media", "edge_liked_by"}), profile,
                                  Json{{"shortcode", post.shortcode()}}, post_page(post)));
    });
}

}  // namespace fotowellpro
