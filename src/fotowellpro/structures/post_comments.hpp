#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/lazy_sequence.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// One answer (reply) to a comment.
struct PostCommentAnswer {
    std::int64_t id;
    DateTime created_at_utc;
    std::string text;
    Profile owner;
    std::int64_t likes_count;
};

// One top-level comment of a post. A cheap handle: copies share the node and
// the answers, which are a one-pass sequence whose requests are sent only
// when it is walked.
class PostComment {
  public:
    PostComment(FotowellProContext& context, Json node, LazySequence<PostCommentAnswer> answers,
                Post post);

    // A mobile-API comment record in the web node's shape; needs "pk",
    // "created_at", "text" and "comment_like_count".
    static PostComment from_iphone_struct(FotowellProContext& context, const Json& comment,
                                          LazySequence<PostCommentAnswer> answers, Post post);

    const Json& node() const { return *node_; }
    // As the node holds it: a number from the mobile API, decimal text from
    // GraphQL.
    const Json& id() const;
    DateTime created_at_utc() const;
    std::string text() const;
    Profile owner() const;
    // 0 when the node has no like count.
    std::int64_t likes_count() const;
    LazySequence<PostCommentAnswer>& answers() const { return *answers_; }
    // Sends the first query at once unless likes_count is 0.
    LazySequence<Profile> likes() const;
    const Post& post() const { return post_; }

    // "<PostComment {id} of {shortcode}>"
    std::string repr() const;

  private:
    FotowellProContext* context_;
    std::shared_ptr<const Json> node_;
    std::shared_ptr<LazySequence<PostCommentAnswer>> answers_;
    Post post_;
};

// What get_comments returns: the comments in hand, a GraphQL node iterator or
// the mobile API's pages. Only the node iterator can be frozen.
class PostComments {
  public:
    explicit PostComments(LazySequence<PostComment> sequence) : sequence_(std::move(sequence)) {}
    explicit PostComments(NodeIterator<PostComment> iterator)
        : sequence_(LazySequence<PostComment>::empty()), iterator_(std::move(iterator)) {}

    std::optional<PostComment> next() { return iterator_ ? iterator_->next() : sequence_.next(); }
    // Null unless the comments come from a GraphQL node iterator.
    NodeIterator<PostComment>* node_iterator() { return iterator_ ? &*iterator_ : nullptr; }

  private:
    LazySequence<PostComment> sequence_;
    std::optional<NodeIterator<PostComment>> iterator_;
};

// Throws LoginRequiredException at once when the context is not logged in.
// A GraphQL iterator or the mobile API's first page is requested here.
PostComments get_comments(const Post& post);

// The profiles that liked the post. Nothing is checked or sent before the
// first element is asked for; the login check fails there.
LazySequence<Profile> get_likes(const Post& post);

// "https://<web host>/p/<shortcode>/", the referer of the comment queries.
std::string post_page(const Post& post);

}  // namespace fotowellpro
