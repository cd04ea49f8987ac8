/*
 * Checks when a Post fetches its metadata or its mobile record, and how what it fetched is kept,
 * shared by copies, merged and exported. The pattern is to register canned answers, read fields
 * and then count the requests, as a repeated read must not cause a second one. Answers registered
 * for one query are served in order and the last one stays in use, so a test with several answers
 * depends on their order.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/post.hpp"
#include "model_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::ModelTest;

constexpr const char* POST_QUERY = "8845758582119845";

class PostMetadataTest : public ModelTest {};

TEST_F(PostMetadataTest, FieldsMissingFromTheNodeComeFromOneMetadataFetch) {
    on_graphql(POST_QUERY, media_answer(R"({"__typename": "XDTGraphVideo", "shortcode": "B",
        "title": "T", "edge_media_preview_like": {"count": 3}, "taken_at_timestamp": 5})"));
    Post post(context, parse_json(R"({"shortcode": "B", "id": "1", "date": 1700000000})"));
    // The copy is made before anything is fetched, and the fetch through it also serves the
    // original, so copies share what they load.
    Post copy = post;
    EXPECT_EQ(copy.title(), "T");
    EXPECT_EQ(post.typename_(), "GraphVideo");
    EXPECT_EQ(post.likes(), 3);
    EXPECT_EQ(post.accessibility_caption(), std::nullopt);
    EXPECT_THROW(post._field({"edge_media_to_comment"}), MissingFieldError);
    // The node's own time wins over the metadata's.
    EXPECT_EQ(to_iso_text(post.date_utc()), "2023-11-14 22:13:20");
    // The local time depends on the machine's time zone, so it is compared with a conversion and
    // not with fixed text.
    EXPECT_EQ(post.date_local(), local_from_timestamp(1700000000));

    auto requests = graphql_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(query_of(requests[0]),
              std::make_pair(std::string(POST_QUERY), std::string(R"({"shortcode":"B"})")));
}

TEST_F(PostMetadataTest, FromShortcodeMakesTheMetadataItsNode) {
    on_graphql(POST_QUERY, media_answer(R"({"__typename": "XDTGraphImage", "shortcode": "BA",
        "id": "64", "taken_at_timestamp": 1700000000, "owner": {"id": "5", "username": "Ann"}})"));
    // Id 64 is the shortcode BA, because B is digit 1 and A digit 0 in base 64. The fetched
    // metadata becomes the node, with the XDT prefix removed from __typename, so the later reads
    // need no second request.
    Post post = Post::from_mediaid(context, 64);
    EXPECT_EQ(post.node()["__typename"], "GraphImage");
    EXPECT_EQ(post.mediaid(), 64u);
    EXPECT_EQ(to_iso_text(post.date_utc()), "2023-11-14 22:13:20");
    EXPECT_EQ(post.owner_username(), "ann");
    EXPECT_EQ(post.text(), "<Post BA>");
    EXPECT_EQ(query_of(graphql_requests().at(0)).second, R"({"shortcode":"BA"})");
    EXPECT_EQ(graphql_requests().size(), 1u);
}

TEST_F(PostMetadataTest, AChangedShortcodeIsMergedIntoTheNodeAndReported) {
    on_graphql(POST_QUERY, media_answer(R"({"__typename": "XDTGraphImage", "shortcode": "C",
        "title": "new"})"));
    Post post(context, parse_json(R"({"shortcode": "B", "id": "1", "likes": 1})"));
    // The merge happens before the exception leaves title(). A second read therefore succeeds
    // under the new shortcode C without another request, and likes from the old node is still
    // there.
    EXPECT_THROW(post.title(), PostChangedException);
    EXPECT_EQ(post.shortcode(), "C");
    EXPECT_EQ(post.node()["likes"], 1);
    EXPECT_EQ(post.title(), "new");
    EXPECT_EQ(graphql_requests().size(), 1u);
    EXPECT_THROW(Post::from_shortcode(context, "B"), PostChangedException);
}

TEST_F(PostMetadataTest, UnusableMetadataIsABadResponse) {
    on_graphql(POST_QUERY, media_answer("null"));
    on_graphql(POST_QUERY, media_answer(R"({"__typename": "XDTGraphStory", "shortcode": "B"})"));
    struct Case {
        const char* message;
    } cases[] = {{"Fetching Post metadata failed."},
                 {"Unknown __typename in metadata: XDTGraphStory."}};
    for (const auto& c : cases) {
        // A new Post per case makes each one fetch, which takes the next registered answer: first
        // null, then the unknown type.
        Post post(context, Json{{"shortcode", "B"}});
        try {
            post.typename_();
            ADD_FAILURE() << c.message;
        } catch (const BadResponseException& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(PostMetadataTest, OwnerComesFromTheNodeWhenItNamesTheUser) {
    on_graphql(POST_QUERY, media_answer(R"({"__typename": "XDTGraphImage", "shortcode": "B",
        "owner": {"id": "5", "username": "From_Meta"}})"));
    Post named(context,
               parse_json(R"({"shortcode": "A", "owner": {"id": 7, "username": "Node"}})"));
    EXPECT_EQ(named.owner_username(), "node");
    EXPECT_TRUE(graphql_requests().empty());

    // An owner with just an id answers owner_id() from the node; the name is what forces the
    // metadata fetch.
    Post bare(context, parse_json(R"({"shortcode": "B", "owner": {"id": "5"}})"));
    EXPECT_EQ(bare.owner_id(), 5);
    EXPECT_TRUE(graphql_requests().empty());
    EXPECT_EQ(bare.owner_username(), "from_meta");
    EXPECT_EQ(bare.profile(), "from_meta");
    EXPECT_EQ(graphql_requests().size(), 1u);

    EXPECT_THROW(Post(context, Json{{"shortcode", "C"}}).owner_profile(), MissingFieldError);
    EXPECT_THROW(Post(context, Json{{"id", "1"}}), std::invalid_argument);
}

TEST_F(PostMetadataTest, PostsWithOneShortcodeAreEqual) {
    Post first(context, parse_json(R"({"shortcode": "B", "id": "1"})"));
    Post second(context, parse_json(R"({"code": "B", "caption": "other"})"));
    Post third(context, parse_json(R"({"shortcode": "C"})"));
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first == third);
    // The hash has to agree with equality: first and second differ in their other keys but share
    // B, so three posts leave two entries.
    std::unordered_set<Post> set{first, second, third};
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(PostMetadataTest, MobileRecordNeedsSupportAndLoginAndIsFetchedOnce) {
    service.on("GET", "/api/v1/media/1/info/",
               Answer::json(R"({"items": [{"pk": 1, "code": "B"}], "status": "ok"})"));
    Post post(context, parse_json(R"({"shortcode": "B", "id": "1"})"));
    try {
        post._iphone_struct();
        ADD_FAILURE();
    } catch (const LoginRequiredException& error) {
        EXPECT_STREQ(error.what(), "Login required to access iPhone media info endpoint.");
    }
    // Login comes before support is switched off, so the next exception can have one cause.
    // Neither refused call sends a request, as the count of one at the end shows.
    log_in();
    context.iphone_support = false;
    try {
        post._iphone_struct();
        ADD_FAILURE();
    } catch (const IPhoneSupportDisabledException& error) {
        EXPECT_STREQ(error.what(), "iPhone support is disabled.");
    }
    context.iphone_support = true;
    EXPECT_EQ(post._iphone_struct()["code"], "B");
    EXPECT_EQ(post._iphone_struct()["pk"], 1);
    EXPECT_EQ(service.requests_to("/api/v1/media/1/info/").size(), 1u);
    EXPECT_TRUE(service.requests_to("/graphql/query").empty());
}

TEST_F(PostMetadataTest, ExportMergesWhatIsHeldIntoTheNode) {
    on_graphql(POST_QUERY, media_answer(R"({"__typename": "XDTGraphImage", "shortcode": "B",
        "title": "T"})"));
    Post bare(context, Json{{"shortcode", "B"}});
    // Exporting does not fetch: the registered answer would have added a title.
    EXPECT_EQ(bare.export_node(), Json({{"shortcode", "B"}}));

    Post post(context, parse_json(R"({"shortcode": "B", "owner": {"id": "5", "username": "Ann",
        "edge_owner_to_timeline_media": {"count": 1}}})"));
    // These two reads fill the owner and the metadata that the export then merges.
    post.owner_profile();
    post.title();
    Json exported = post.export_node();
    EXPECT_EQ(exported["__typename"], "GraphImage");
    EXPECT_EQ(exported["title"], "T");
    // The owner goes out as its own export node.
    EXPECT_EQ(exported["owner"], parse_json(R"({"id": "5", "username": "Ann"})"));
    EXPECT_EQ(post.export_node(), exported);
}

}  // namespace
}  // namespace fotowellpro
