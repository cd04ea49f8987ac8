/*
 * Checks how a hashtag gets its metadata and posts, against a fake service that answers scripted
 * JSON. Each test queues answers for the tag path or for a GraphQL query hash, builds a hashtag
 * from a bare name or a partial node, and calls its accessors. It then compares the results, and
 * mostly the recorded requests too, so an extra or missing fetch fails a test as surely as a wrong
 * value. Answers have to be queued before the accessor that needs them runs.
 */
#include <gtest/gtest.h>

#include "fotowellpro/structures/hashtag.hpp"
#include "model_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::ModelTest;

constexpr const char* TAG_PATH = "/api/v1/tags/web_info/";
constexpr const char* RECENT_HASH = "9b498c08113f1e09617a1703c22b2f32";

// Builds the JSON array of a connection's edges. The text starts as "[", so a size above 1 means
// an edge is already there and a comma is due: {{"D", 4}, {"C", 3}} gives two nodes with one comma
// between them, and an empty list gives "[]". Shortcodes go in unescaped, so they must not hold
// quotes or backslashes.
std::string edges(const std::vector<std::pair<std::string, int>>& posts) {
    std::string text = "[";
    for (const auto& [shortcode, date] : posts)
        text += std::string(text.size() > 1 ? "," : "") + R"({"node": {"shortcode": ")" +
                shortcode + R"(", "date": )" + std::to_string(date) + "}}";
    return text + "]";
}

// Walks the sequence to its end, so page requests the walk still needs happen in here and can be
// counted afterwards.
std::vector<std::string> shortcodes(LazySequence<Post> posts) {
    std::vector<std::string> codes;
    for (const Post& post : posts)
        codes.push_back(post.shortcode());
    return codes;
}

class HashtagTest : public ModelTest {};

TEST_F(HashtagTest, FromNameFetchesTheMetadataOfTheLowerCasedTag) {
    service.on("GET", TAG_PATH, Answer::json(R"({"graphql": {"hashtag": {"name": "cats", "id": "9",
        "media_count": 5, "allow_following": 1, "profile_pic_url": "p.jpg", "description": null}},
        "status": "ok"})"));
    // The tag is given as "Cats", yet the query recorded below carries tag_name=cats, so the name
    // is lowered before it is sent.
    Hashtag hashtag = Hashtag::from_name(context, "Cats");
    EXPECT_EQ(hashtag.name(), "cats");
    EXPECT_EQ(hashtag.hashtagid(), 9);
    EXPECT_EQ(hashtag.mediacount(), 5);
    EXPECT_TRUE(hashtag.allow_following());
    EXPECT_EQ(hashtag.description(), std::nullopt);
    EXPECT_EQ(hashtag.text(), "<Hashtag #cats>");
    // The answer has no "following" key. The accessor throws once the metadata is there, and the
    // count of one request below shows that it does not fetch again.
    EXPECT_THROW(hashtag.is_following(), MissingFieldError);
    auto requests = service.requests_to(TAG_PATH);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "__a=1&__d=dis&tag_name=cats");
    // Equality ignores the case of the name and the rest of the node: this hashtag holds nothing
    // but "CATS".
    EXPECT_EQ(Hashtag(context, Json{{"name", "CATS"}}), hashtag);
}

TEST_F(HashtagTest, MetadataWithoutGraphqlIsReadFromData) {
    service.on("GET", TAG_PATH, Answer::json(R"({"data": {"name": "dogs", "id": 3, "following": 1,
        "edge_hashtag_to_media": {"count": 8}, "edge_hashtag_to_top_posts": {}, "top": {},
        "recent": {}}, "status": "ok"})"));
    Hashtag hashtag(context, Json{{"name", "dogs"}});
    // The node starts with only a name, so this first accessor triggers the fetch. The later calls
    // reuse its result, which the final count of one confirms.
    EXPECT_TRUE(hashtag.is_following());
    EXPECT_EQ(hashtag.mediacount(), 8);
    // The export keeps the plain fields and drops the post connections along with the "top" and
    // "recent" sections.
    EXPECT_EQ(hashtag.export_node(), parse_json(R"({"name": "dogs", "id": 3, "following": 1})"));
    EXPECT_EQ(service.requests_to(TAG_PATH).size(), 1u);
}

TEST_F(HashtagTest, ResumableWalkQueriesTheRecentPostsConnection) {
    on_graphql(RECENT_HASH, R"({"data": {"hashtag": {"edge_hashtag_to_media": {"edges": )" +
                                edges({{"B", 4}}) +
                                R"(, "page_info": {"has_next_page": false}}}}, "status": "ok"})");
    Hashtag hashtag(context, Json{{"name", "cats"}});
    auto posts = hashtag.get_posts_resumable();
    EXPECT_EQ(posts.next()->shortcode(), "B");
    // has_next_page is false, so the walk ends here without asking for a second page.
    EXPECT_FALSE(posts.next());
    auto requests = graphql_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(
        query_of(requests[0]),
        std::make_pair(std::string(RECENT_HASH), std::string(R"({"tag_name":"cats","first":12})")));
    EXPECT_EQ(requests[0].header("Referer"), "https://www.instagram.com/explore/tags/cats/");
}

TEST_F(HashtagTest, AllPostsMergeTheTopPostsByTime) {
    on_graphql(RECENT_HASH, R"({"data": {"hashtag": {"edge_hashtag_to_media": {"edges": )" +
                                edges({{"D", 4}, {"C", 3}, {"A", 1}}) +
                                R"(, "page_info": {"has_next_page": false}}}}, "status": "ok"})");
    // The top posts are already in the node, so no metadata request is needed. They are listed out
    // of time order, and C also appears among the recent posts.
    Hashtag hashtag(context,
                    parse_json(R"({"name": "cats", "edge_hashtag_to_top_posts": {"edges": )" +
                               edges({{"C", 3}, {"E", 5}}) + "}}"));
    // Merging recent D(4), C(3), A(1) with top C(3), E(5) runs from newest to oldest and yields
    // the shared C once.
    EXPECT_EQ(shortcodes(hashtag.get_all_posts()), (std::vector<std::string>{"E", "D", "C", "A"}));
    EXPECT_TRUE(service.requests_to(TAG_PATH).empty());
}

TEST_F(HashtagTest, TopPostsFallBackToSectionsOfMobileRecords) {
    // The answer has "top" sections but no edge_hashtag_to_top_posts, which makes the hashtag read
    // the mobile records and convert them: "code" becomes the shortcode and media_type 1 becomes
    // GraphImage.
    service.on("GET", TAG_PATH, Answer::json(R"({"data": {"name": "cats", "top": {"sections": [
        {"layout_content": {"medias": [{"media": {"code": "T", "pk": 1, "media_type": 1,
         "taken_at": 1, "has_liked": false, "like_count": 0}}]}}], "more_available": false}},
        "status": "ok"})"));
    Hashtag hashtag(context, Json{{"name", "cats"}});
    auto top = hashtag.get_top_posts().to_vector();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].shortcode(), "T");
    EXPECT_EQ(top[0].typename_(), "GraphImage");
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(HashtagTest, RecentPostsPageWithTheEndCursorThenSwitchToSections) {
    // Two answers are queued on one path and served in order. This first one carries both a
    // connection with cursor c1 and a "recent" block with next_max_id m1.
    service.on("GET", TAG_PATH,
               Answer::json(R"({"data": {"name": "cats", "edge_hashtag_to_media":
        {"edges": )" + edges({{"A", 2}}) +
                            R"(, "page_info": {"has_next_page": true, "end_cursor": "c1"}},
        "recent": {"sections": [], "more_available": true, "next_max_id": "m1"}}, "status": "ok"})"));
    // The second page has no connection, so the walk goes on with sections.
    service.on("GET", TAG_PATH, Answer::json(R"({"data": {"name": "cats"}, "status": "ok"})"));
    service.on("GET", "/explore/tags/cats/", Answer::json(R"({"data": {"recent": {"sections": [
        {"layout_content": {"medias": [{"media": {"code": "S", "pk": 1, "media_type": 1,
         "taken_at": 1, "has_liked": false, "like_count": 0}}]}}], "more_available": false}},
         "status": "ok"})"));
    Hashtag hashtag(context, Json{{"name", "cats"}});
    EXPECT_EQ(shortcodes(hashtag.get_posts()), (std::vector<std::string>{"A", "S"}));
    auto pages = service.requests_to(TAG_PATH);
    ASSERT_EQ(pages.size(), 2u);
    // The second page is asked for with the end cursor c1 of the first connection.
    EXPECT_EQ(pages[1].query, "__a=1&max_id=c1&tag_name=cats");
    auto sections = service.requests_to("/explore/tags/cats/");
    ASSERT_EQ(sections.size(), 1u);
    // The id m1 came with the first answer and the second has no "recent" block, so the sections
    // continue from the metadata fetched at the start.
    EXPECT_EQ(sections[0].query, "__a=1&__d=dis&max_id=m1");
}

}  // namespace
}  // namespace fotowellpro
