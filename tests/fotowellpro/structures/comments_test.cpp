/*
 * Checks how the comments, answers and likes of a post are fetched, against a scripted service
 * that records the requests. The helpers build JSON text for two record shapes, GraphQL nodes and
 * mobile-API records, and the fixture wraps nodes into a post with shortcode abc and id 7. The
 * tests turn on the counts in that JSON: when the items at hand reach the count they are used as
 * they are, and otherwise a request is sent. The request list is read at several points to show
 * that answers and likes are requested when walked, not before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/post_comments.hpp"
#include "model_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::ModelTest;
using fotowell::testing::RecordedRequest;

constexpr const char* COMMENTS_HASH = "97b41c52301f77ce508f55e66d17620e";
constexpr const char* ANSWERS_HASH = "51fdd02b67508306ad4484ff574a0b62";
constexpr const char* COMMENT_LIKES_HASH = "5f0b1f6281e72053cbc07909c8d154ae";
constexpr const char* POST_LIKES_HASH = "1cb6ec562846122743b61e492c85999f";
// The 7 in the path is the id that post() puts into its node.
constexpr const char* COMMENTS_PATH = "/api/v1/media/7/comments/";

std::string owner(const std::string& name, int id) {
    return R"({"id": ")" + std::to_string(id) + R"(", "username": ")" + name + R"("})";
}

// A GraphQL comment (or answer) node; extra is spliced in as further members.
std::string comment_node(const std::string& id, int created_at, const std::string& extra = "") {
    // For id 1 this gives the text "text 1" and the owner u1, so a test can tell from either which
    // node it got. extra has to start with a comma.
    return R"({"id": ")" + id + R"(", "created_at": )" + std::to_string(created_at) +
           R"(, "text": "text )" + id + R"(", "owner": )" + owner("u" + id, 100) + extra + "}";
}

std::string edges_of(const std::vector<std::string>& nodes) {
    // The text is longer than the opening bracket from the second node on, which is when a comma
    // is due; no nodes give [].
    std::string text = "[";
    for (const auto& node : nodes)
        text += (text.size() > 1 ? ", " : "") + std::string(R"({"node": )") + node + "}";
    return text + "]";
}

// A mobile-API comment record.
std::string iphone_comment(int pk, int children = 0, const std::string& previews = "[]") {
    // children is the announced number of answers and previews the list sent along; the two are
    // separate so that a test can announce more answers than it includes.
    return R"({"pk": ")" + std::to_string(pk) + R"(", "created_at": 1700000000, "text": "c)" +
           std::to_string(pk) + R"(", "comment_like_count": 3, "child_comment_count": )" +
           std::to_string(children) + R"(, "preview_child_comments": )" + previews +
           R"(, "user": {"pk": 9, "username": "mobile", "is_private": false, "full_name": "M",
           "profile_pic_url": "https://x/p.jpg"}})";
}

std::string iphone_answers(const std::vector<int>& pks) {
    // The same text serves as preview list and as reply to the child comment request. The pk is a
    // number here and a text in iphone_comment.
    std::string text = "[";
    for (int pk : pks) {
        text += (text.size() > 1 ? ", " : "") + std::string(R"({"pk": )") + std::to_string(pk) +
                R"(, "created_at": 1700000100, "text": "a", "comment_like_count": 1,
                "user": {"pk": 8, "username": "replier", "is_private": true, "full_name": "R",
                "profile_pic_url": "https://x/r.jpg"}})";
    }
    return text + "]";
}

class CommentsTest : public ModelTest {
  protected:
    // A post whose node holds count comments and the given parent-comment edges.
    Post post(int count, const std::string& edges = "[]", const std::string& extra = "") {
        // count sits in the parent-comment connection and is what get_comments weighs against the
        // edges at hand. extra follows the connection as further members of the node and has to
        // start with a comma.
        return Post(context, parse_json(R"({"shortcode": "abc", "id": "7", )"
                                        R"("edge_media_to_parent_comment": {"count": )" +
                                        std::to_string(count) + R"(, "edges": )" + edges + "}" +
                                        extra + "}"));
    }

    void expect_graphql(const RecordedRequest& request, const std::string& hash,
                        const std::string& variables) {
        EXPECT_EQ(query_of(request), std::make_pair(hash, variables));
        EXPECT_EQ(request.header("referer"), "https://www.instagram.com/p/abc/");
    }

    // Takes the walk by value and uses it up; a caller with a walk in progress moves it in and
    // gets what is left.
    static std::vector<std::string> texts(PostComments comments) {
        std::vector<std::string> found;
        while (auto comment = comments.next())
            found.push_back(comment->text());
        return found;
    }
};

TEST_F(CommentsTest, LoggedOutGetCommentsFailsAtTheCall) {
    try {
        // The call itself throws and returns no object, whereas get_likes waits for the first
        // element.
        get_comments(post(5));
        FAIL() << "no error";
    } catch (const LoginRequiredException& error) {
        EXPECT_STREQ(error.what(), "Login required to access comments of a post.");
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CommentsTest, EverythingInHandIsAListWithoutRequests) {
    log_in();
    const std::string with_answers = R"(, "edge_threaded_comments": {"count": 2, "edges": )" +
                                     edges_of({comment_node("21", 50), comment_node("22", 60)}) +
                                     "}";
    // The count 5 is met by three comments plus the two answers of comment 1, so nothing is
    // missing and no query is due.
    auto comments = get_comments(post(5, edges_of({comment_node("1", 10, with_answers),
                                                   comment_node("2", 20), comment_node("3", 30)})));
    EXPECT_EQ(comments.node_iterator(), nullptr);

    auto first = comments.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id(), Json("1"));
    EXPECT_EQ(first->repr(), "<PostComment 1 of abc>");
    EXPECT_EQ(first->created_at_utc(), utc_from_timestamp(10));
    EXPECT_EQ(first->owner().username(), "u1");
    EXPECT_EQ(first->likes_count(), 0);
    std::vector<std::int64_t> answer_ids;
    for (const auto& answer : first->answers())
        answer_ids.push_back(answer.id);
    EXPECT_EQ(answer_ids, (std::vector<std::int64_t>{21, 22}));
    // The first comment is already taken, so the moved walk holds the other two.
    EXPECT_EQ(texts(std::move(comments)), (std::vector<std::string>{"text 2", "text 3"}));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CommentsTest, TheCountChoosesBetweenGraphqlAndTheMobileApi) {
    log_in();
    service.on("GET", COMMENTS_PATH, Answer::json(R"({"comments": [], "status": "ok"})"));
    on_graphql(COMMENTS_HASH, R"({"data": {"shortcode_media": {"edge_media_to_parent_comment":
        {"edges": [], "page_info": {"has_next_page": false}}}}, "status": "ok"})");

    // 12 is the last count that goes to GraphQL and 13 the first for the mobile API. The request
    // is there before next() is called, so the first page is fetched while the object is built.
    auto twelve = get_comments(post(12));
    ASSERT_NE(twelve.node_iterator(), nullptr);
    ASSERT_EQ(service.requests().size(), 1u);
    expect_graphql(service.requests()[0], COMMENTS_HASH, R"({"shortcode":"abc","first":12})");

    service.clear_requests();
    auto thirteen = get_comments(post(13));
    EXPECT_EQ(thirteen.node_iterator(), nullptr);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].path, COMMENTS_PATH);
    // The first page goes out without min_id; later pages add it, as the mobile API test below
    // shows.
    EXPECT_EQ(service.requests()[0].query_params(),
              (fotowell::testing::Pairs{{"can_support_threading", "true"},
                                        {"permalink_enabled", "false"}}));
    EXPECT_FALSE(thirteen.next());
}

TEST_F(CommentsTest, CommentCountPrefersTheNodeAndFallsBackToParentComments) {
    struct Case {
        const char* node;
        std::int64_t expected;
    };
    // An empty edge_media_to_comment falls through to the parent comments, 3, while a count of 0
    // is taken as a real answer and not as a missing one.
    const std::vector<Case> cases = {
        {R"({"edge_media_to_comment": {"count": 4},
             "edge_media_to_parent_comment": {"count": 3}})",
         4},
        {R"({"edge_media_to_comment": {}, "edge_media_to_parent_comment": {"count": 3}})", 3},
        {R"({"edge_media_to_comment": {"count": 0}})", 0},
    };
    for (const auto& item : cases) {
        Json node = parse_json(item.node);
        node["shortcode"] = "abc";
        EXPECT_EQ(Post(context, node).comments(), item.expected) << item.node;
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CommentsTest, MobileApiPagesAndAnswersAreFetchedAsTheWalkReachesThem) {
    log_in();
    // One handler plays both pages: without the cursor it returns comments 1 and 2 and the cursor,
    // with it comment 3 and an empty next_min_id, which ends the walk. Comment 1 announces 2
    // answers and previews 2; comment 2 announces 5 and previews 2.
    service.on("GET", COMMENTS_PATH, [](const RecordedRequest& request) {
        if (request.param("min_id") == "cursor 1")
            return Answer::json(R"({"comments": [)" + iphone_comment(3) +
                                R"(], "next_min_id": "", "status": "ok"})");
        return Answer::json(R"({"comments": [)" + iphone_comment(1, 2, iphone_answers({11, 12})) +
                            ", " + iphone_comment(2, 5, iphone_answers({21, 22})) +
                            R"(], "next_min_id": "cursor 1", "status": "ok"})");
    });
    service.on("GET", "/api/v1/media/7/comments/2/child_comments/",
               Answer::json(R"({"child_comments": )" + iphone_answers({21, 22, 23, 24, 25}) +
                            R"(, "status": "ok"})"));

    auto comments = get_comments(post(20));
    auto first = comments.next();
    ASSERT_TRUE(first);
    // The pk is sent as the text "1", yet the id is a number, unlike that of a GraphQL comment,
    // which stays a text.
    EXPECT_EQ(first->id(), Json(1));
    EXPECT_EQ(first->repr(), "<PostComment 1 of abc>");
    EXPECT_EQ(first->text(), "c1");
    EXPECT_EQ(first->likes_count(), 3);
    EXPECT_EQ(first->owner().username(), "mobile");
    EXPECT_EQ(first->created_at_utc(), utc_from_timestamp(1700000000));
    auto previews = first->answers().to_vector();
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[1].id, 12);
    EXPECT_EQ(previews[1].owner.username(), "replier");
    EXPECT_EQ(previews[1].likes_count, 1);
    EXPECT_EQ(previews[1].created_at_utc, utc_from_timestamp(1700000100));

    auto second = comments.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(service.requests().size(), 1u) << "answers are requested only when walked";
    // Five and not seven: the fetched list takes the place of the two previews, which it repeats.
    EXPECT_EQ(second->answers().to_vector().size(), 5u);
    auto third = comments.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->text(), "c3");
    EXPECT_FALSE(comments.next());

    // The order shows when things are fetched: the first page, the answers of comment 2 when
    // walked, then the second page when the third comment is asked for.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/api/v1/media/7/comments/2/child_comments/");
    EXPECT_EQ(requests[1].query, "max_id=");
    EXPECT_EQ(requests[2].path, COMMENTS_PATH);
    EXPECT_EQ(requests[2].query_params(),
              (fotowell::testing::Pairs{{"can_support_threading", "true"},
                                        {"permalink_enabled", "false"},
                                        {"min_id", "cursor 1"}}));
}

TEST_F(CommentsTest, GraphqlAnswersAreInHandOrQueriedWhenWalked) {
    log_in();
    // partial announces 3 answers and holds 1, which forces a query; complete and zero hold what
    // they announce. Comment 4 has no edge_threaded_comments at all and counts as having no
    // answers.
    const std::string partial = R"(, "edge_threaded_comments": {"count": 3, "edges": )" +
                                edges_of({comment_node("31", 1)}) + "}";
    const std::string complete = R"(, "edge_threaded_comments": {"count": 1, "edges": )" +
                                 edges_of({comment_node("41", 1)}) + "}";
    const std::string zero = R"(, "edge_threaded_comments": {"count": 0, "edges": []})";
    on_graphql(COMMENTS_HASH,
               R"({"data": {"shortcode_media": {"edge_media_to_parent_comment": {"edges": )" +
                   edges_of({comment_node("1", 1, partial), comment_node("2", 2, complete),
                             comment_node("3", 3, zero), comment_node("4", 4)}) +
                   R"(, "page_info": {"has_next_page": false}}}}, "status": "ok"})");
    on_graphql(ANSWERS_HASH,
               R"({"data": {"comment": {"edge_threaded_comments": {"edges": )" +
                   edges_of({comment_node("31", 1), comment_node("32", 2), comment_node("33", 3)}) +
                   R"(, "page_info": {"has_next_page": false}}}}, "status": "ok"})");

    // A count of 8 with no edges at hand is neither complete nor above 12, so the comments come by
    // GraphQL.
    auto comments = get_comments(post(8));
    std::vector<std::vector<std::int64_t>> answers;
    while (auto comment = comments.next()) {
        std::vector<std::int64_t> ids;
        for (const auto& answer : comment->answers())
            ids.push_back(answer.id);
        answers.push_back(ids);
    }
    // 31 occurs once, as the queried answers replace the one in the node.
    EXPECT_EQ(answers, (std::vector<std::vector<std::int64_t>>{{31, 32, 33}, {41}, {}, {}}));
    const auto requests = graphql_requests();
    ASSERT_EQ(requests.size(), 2u);
    expect_graphql(requests[0], COMMENTS_HASH, R"({"shortcode":"abc","first":12})");
    expect_graphql(requests[1], ANSWERS_HASH, R"({"comment_id":"1","first":12})");
}

TEST_F(CommentsTest, CommentLikesAreQueriedOnlyWhenThereAreAny) {
    log_in();
    on_graphql(COMMENT_LIKES_HASH,
               R"({"data": {"comment": {"edge_liked_by": {"edges": )" +
                   edges_of({owner("fan", 77)}) +
                   R"(, "page_info": {"has_next_page": false}}}}, "status": "ok"})");
    const Post parent = post(1);
    // Three ways of having no likes: no edge_liked_by, one without a count, and a count of 0. Each
    // must read as 0 and end the walk without a request.
    for (const char* node : {R"({"id": "5", "created_at": 1, "text": "t"})",
                             R"({"id": "5", "created_at": 1, "text": "t", "edge_liked_by": {}})",
                             R"({"id": "5", "created_at": 1, "text": "t",
                                 "edge_liked_by": {"count": 0}})"}) {
        PostComment comment(context, parse_json(node), LazySequence<PostCommentAnswer>::empty(),
                            parent);
        EXPECT_EQ(comment.likes_count(), 0) << node;
        EXPECT_FALSE(comment.likes().next()) << node;
    }
    EXPECT_TRUE(service.requests().empty());

    PostComment liked(context, parse_json(R"({"id": "5", "created_at": 1, "text": "t",
                                              "edge_liked_by": {"count": 1}})"),
                      LazySequence<PostCommentAnswer>::empty(), parent);
    auto likes = liked.likes().to_vector();
    ASSERT_EQ(likes.size(), 1u);
    EXPECT_EQ(likes[0].username(), "fan");
    ASSERT_EQ(service.requests().size(), 1u);
    expect_graphql(service.requests()[0], COMMENT_LIKES_HASH, R"({"comment_id":"5","first":12})");
}

TEST_F(CommentsTest, PostLikesCheckTheLoginAtTheFirstElement) {
    const std::string likers = R"(, "edge_media_preview_like": {"count": 2, "edges": )" +
                               edges_of({owner("a", 1), owner("b", 2)}) + "}";
    // Logged out, but building the walk does not throw; the check runs in next(), even though both
    // likers are already at hand.
    auto logged_out = get_likes(post(0, "[]", likers));
    try {
        logged_out.next();
        FAIL() << "no error";
    } catch (const LoginRequiredException& error) {
        EXPECT_STREQ(error.what(), "Login required to access likes of a post.");
    }

    log_in();
    std::vector<std::string> names;
    for (const auto& profile : get_likes(post(0, "[]", likers)))
        names.push_back(profile.username());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(get_likes(post(0, "[]", R"(, "edge_media_preview_like": {"count": 0})")).next());
    EXPECT_TRUE(service.requests().empty());

    on_graphql(POST_LIKES_HASH,
               R"({"data": {"shortcode_media": {"edge_liked_by": {"edges": )" +
                   edges_of({owner("a", 1), owner("b", 2), owner("c", 3)}) +
                   R"(, "page_info": {"has_next_page": false}}}}, "status": "ok"})");
    // The node holds one of 3 likers, so the walk queries the whole list; the result below is 3
    // and not 4 because the liker from the node is not given twice.
    auto queried = get_likes(post(0, "[]",
                                  R"(, "edge_media_preview_like": {"count": 3, "edges": )" +
                                      edges_of({owner("a", 1)}) + "}"));
    EXPECT_TRUE(service.requests().empty()) << "nothing is sent before the first element";
    EXPECT_EQ(queried.to_vector().size(), 3u);
    ASSERT_EQ(service.requests().size(), 1u);
    expect_graphql(service.requests()[0], POST_LIKES_HASH, R"({"shortcode":"abc","first":12})");
}

}  // namespace
}  // namespace fotowellpro
