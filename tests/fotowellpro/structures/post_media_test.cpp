/*
 * Checks what a Post answers about its pictures, videos, slides, captions, tags and location. A
 * fixture test registers canned answers by path or query, builds a Post from a Json node, and
 * compares the returned value, the messages in test.errors or the requests sent. The request lists
 * show when a Post is content with its node and when it turns to the metadata query or the mobile
 * API. Login is state of the shared context, so calling log_in() earlier or later changes the
 * results.
 */
#include <gtest/gtest.h>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/post.hpp"
#include "model_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::ModelTest;

constexpr const char* MEDIA = "https://scontent.cdninstagram.com";

// Slides are numbered from 1, so slide index 0 shows web-1.jpg. They have no video_url, so marking
// one as a video leaves it without an address.
Json carousel(int count) {
    Json edges = Json::array();
    for (int i = 1; i <= count; ++i)
        edges.push_back(Json{
            {"node", {{"is_video", false}, {"display_url", "web-" + std::to_string(i) + ".jpg"}}}});
    return Json{{"shortcode", "B"},
                {"id", "1"},
                {"__typename", "GraphSidecar"},
                {"edge_sidecar_to_children", {{"edges", edges}}}};
}

// Walks the sequence to its end, so whatever the slides had to fetch has been requested when this
// returns.
std::vector<std::string> display_urls(LazySequence<PostSidecarNode> nodes) {
    std::vector<std::string> urls;
    for (const auto& node : nodes)
        urls.push_back(node.display_url);
    return urls;
}

class PostMediaTest : public ModelTest {};

// The name must match as a whole, so use=7 stays although it ends in se=7. The separator in front
// goes too, but a leading se leaves the question mark behind.
TEST(RemoveExpiryParameter, DropsTheSignatureExpiryOnly) {
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {{"a.jpg?stp=dst&se=7&_nc_ht=y", "a.jpg?stp=dst&_nc_ht=y"},
                 {"a.jpg?a=1&se=12", "a.jpg?a=1"},
                 {"a.jpg?se=7", "a.jpg?"},
                 {"a.jpg?use=7&b=1", "a.jpg?use=7&b=1"}};
    for (const auto& c : cases)
        EXPECT_EQ(remove_expiry_parameter(c.url), c.expected) << c.url;
}

TEST_F(PostMediaTest, ImageAddressPrefersTheMobileVersionAndFallsBackWithAReport) {
    Json node = parse_json(
        R"({"shortcode": "B", "id": "1", "__typename": "GraphImage", "display_url": "web.jpg"})");
    service.on("GET", "/api/v1/media/1/info/", Answer::json(R"({"items": [{"image_versions2":
        {"candidates": [{"url": "m.jpg?stp=dst&se=7&_nc_ht=y"}]}}], "status": "ok"})"));
    service.on("GET", "/api/v1/media/2/info/", Answer::json(R"({"items": [{}], "status": "ok"})"));

    EXPECT_EQ(Post(context, node).url(), "web.jpg");
    EXPECT_TRUE(service.requests().empty());

    log_in();
    EXPECT_EQ(Post(context, node).url(), "m.jpg?stp=dst&_nc_ht=y");
    // Id 2 leads to the answer whose item lacks image_versions2, which forces the fallback. Moving
    // the address to display_src shows that this key is read when display_url is absent.
    node["id"] = "2";
    node["shortcode"] = "C";
    node["display_src"] = node["display_url"];
    node.erase("display_url");
    EXPECT_EQ(Post(context, node).url(), "web.jpg");
    EXPECT_EQ(test.errors,
              std::vector<std::string>{"Unable to fetch high quality image version of <Post C>: "
                                       "'image_versions2'"});
}

// Both ends are inclusive and -1 stands for the last slide, so 1..-1 gives the second and third of
// three. A start after the end, or past the last index as in 3..3, gives an empty sequence and no
// error.
TEST_F(PostMediaTest, SlideRangesSelectInclusiveIndexes) {
    struct Case {
        std::int64_t start;
        std::int64_t end;
        std::vector<std::string> urls;
    } cases[] = {{0, -1, {"web-1.jpg", "web-2.jpg", "web-3.jpg"}},
                 {1, 1, {"web-2.jpg"}},
                 {-1, -1, {"web-3.jpg"}},
                 {1, -1, {"web-2.jpg", "web-3.jpg"}},
                 {0, 1, {"web-1.jpg", "web-2.jpg"}},
                 {2, 1, {}},
                 {3, 3, {}}};
    Post post(context, carousel(3));
    for (const auto& c : cases)
        EXPECT_EQ(display_urls(post.get_sidecar_nodes(c.start, c.end)), c.urls)
            << c.start << ".." << c.end;
    EXPECT_EQ(post.mediacount(), 3);
    EXPECT_EQ(post.get_is_videos(), (std::vector<bool>{false, false, false}));
    Post single(context,
                parse_json(R"({"shortcode": "C", "__typename": "GraphVideo", "is_video": true})"));
    EXPECT_EQ(single.get_sidecar_nodes().to_vector().size(), 0u);
    EXPECT_EQ(single.mediacount(), 1);
    EXPECT_EQ(single.get_is_videos(), std::vector<bool>{true});
    EXPECT_TRUE(service.requests().empty());
}

// One video slide without video_url inside the range is enough to replace the whole list by the
// metadata's, pictures included. The meta- prefix makes the source visible: web-1.jpg becomes
// meta-web-1.jpg.
TEST_F(PostMediaTest, AVideoSlideWithoutAddressTakesAllSlidesFromTheMetadata) {
    Json node = carousel(3);
    node["edge_sidecar_to_children"]["edges"][1]["node"]["is_video"] = true;
    Json metadata = carousel(3);
    metadata["__typename"] = "XDTGraphSidecar";
    for (auto& edge : metadata["edge_sidecar_to_children"]["edges"])
        edge["node"]["display_url"] = "meta-" + edge["node"]["display_url"].get<std::string>();
    metadata["edge_sidecar_to_children"]["edges"][1]["node"]["is_video"] = true;
    metadata["edge_sidecar_to_children"]["edges"][1]["node"]["video_url"] = "meta-2.mp4";
    on_graphql("8845758582119845", media_answer(metadata.dump()));

    Post post(context, node);
    // A range without the video needs no metadata.
    EXPECT_EQ(display_urls(post.get_sidecar_nodes(2, 2)), std::vector<std::string>{"web-3.jpg"});
    EXPECT_TRUE(graphql_requests().empty());
    auto nodes = post.get_sidecar_nodes().to_vector();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], PostSidecarNode(false, "meta-web-1.jpg", std::nullopt));
    EXPECT_EQ(nodes[1], PostSidecarNode(true, "meta-web-2.jpg", "meta-2.mp4"));
    EXPECT_EQ(nodes[2].display_url, "meta-web-3.jpg");
    // The second walk must reuse the metadata already held, which the count below proves.
    post.get_sidecar_nodes().to_vector();
    EXPECT_EQ(graphql_requests().size(), 1u);
}

// The mobile answer has one entry for three slides. Index 0 takes the mobile address, while
// indexes 1 and 2 each add a report and keep the node's address, so no slide is lost.
TEST_F(PostMediaTest, AShortMobileCarouselLeavesTheSurplusSlidesOnTheirWebAddresses) {
    log_in();
    service.on("GET", "/api/v1/media/1/info/", Answer::json(R"({"items": [{"carousel_media": [
        {"image_versions2": {"candidates": [{"url": "m-1.jpg?se=1&x=2"}]}}]}], "status": "ok"})"));
    Post post(context, carousel(3));
    EXPECT_EQ(display_urls(post.get_sidecar_nodes()),
              (std::vector<std::string>{"m-1.jpg?x=2", "web-2.jpg", "web-3.jpg"}));
    EXPECT_EQ(
        test.errors,
        (std::vector<std::string>{
            "Unable to fetch high quality image version of <Post B>: list index 1 out of range",
            "Unable to fetch high quality image version of <Post B>: list index 2 out of range"}));
    EXPECT_EQ(service.requests().size(), 1u);
}

// The candidates come from the node and the mobile record. One that fails its HEAD request is
// reported and drops out instead of ending the comparison.
TEST_F(PostMediaTest, VideoAddressIsTheLargestCandidateByHeadRequests) {
    const std::string web = std::string(MEDIA) + "/web.mp4";
    const std::string a = std::string(MEDIA) + "/a.mp4";
    const std::string b = std::string(MEDIA) + "/b.mp4";
    service.on("GET", "/web.mp4", Answer::text("gone", 404));
    // Both bodies have 300 bytes, so size cannot decide between a.mp4 and b.mp4 and the tie rule
    // is tested.
    service.on("GET", "/a.mp4", Answer::text(std::string(300, 'a'), 200, "video/mp4"));
    service.on("GET", "/b.mp4", Answer::text(std::string(300, 'b'), 200, "video/mp4"));
    // The node's address appears here a second time. Four addresses come in, but the report counts
    // 1/3 and web.mp4 is requested once, so duplicates are merged first.
    service.on("GET", "/api/v1/media/1/info/",
               Answer::json(R"({"items": [{"video_versions": [{"url": ")" + a + R"("}, {"url": ")" +
                            web + R"("}, {"url": ")" + b + R"("}]}], "status": "ok"})"));
    Json node{{"shortcode", "B"}, {"id", "1"}, {"is_video", true}, {"video_url", web}};

    // Logged out there is one candidate and nothing to compare.
    EXPECT_EQ(Post(context, node).video_url(), web);
    EXPECT_TRUE(service.requests().empty());

    log_in();
    // Equal sizes: the address that sorts last wins; the broken one is reported.
    EXPECT_EQ(Post(context, node).video_url(), b);
    EXPECT_EQ(service.requests_to("/web.mp4").size(), 1u);
    EXPECT_EQ(service.requests_to("/web.mp4").at(0).method, "HEAD");
    ASSERT_EQ(test.errors.size(), 1u);
    // Searching from position 0 makes rfind a prefix test, so the rest of the message may vary.
    EXPECT_EQ(test.errors[0].rfind("Video URL candidate 1/3 for <Post B>: 404", 0), 0u)
        << test.errors[0];

    Post picture(context, parse_json(R"({"shortcode": "C", "is_video": false, "video_url": "x"})"));
    EXPECT_EQ(picture.video_url(), std::nullopt);
    EXPECT_EQ(picture.video_duration(), std::nullopt);
}

// Equal addresses from the node and the mobile record collapse into one candidate, which leaves no
// sizes to compare. The single request counted is the mobile record itself.
TEST_F(PostMediaTest, OneVideoAddressFromBothSourcesNeedsNoHeadRequest) {
    log_in();
    service.on(
        "GET", "/api/v1/media/1/info/",
        Answer::json(R"({"items": [{"video_versions": [{"url": "same.mp4"}]}], "status": "ok"})"));
    // This metadata has no video_url either, so the second Post below finds no web address in its
    // node or here.
    on_graphql("8845758582119845",
               media_answer(R"({"__typename": "XDTGraphVideo", "shortcode": "B"})"));
    Post post(
        context,
        parse_json(R"({"shortcode": "B", "id": "1", "is_video": true, "video_url": "same.mp4"})"));
    EXPECT_EQ(post.video_url(), "same.mp4");
    EXPECT_EQ(service.requests().size(), 1u);

    // Without a web address the mobile one is taken, with a warning.
    Post no_web(context, parse_json(R"({"shortcode": "B", "id": "1", "is_video": true})"));
    EXPECT_EQ(no_web.video_url(), "same.mp4");
    EXPECT_EQ(test.errors,
              std::vector<std::string>{
                  "Warning: Unable to fetch video from graphql of <Post B>: 'video_url'"});
}

// caption() composes characters, so e plus U+0301 becomes one letter, but it keeps outer spaces
// and line breaks. pcaption() also trims, turns the blank line into one space and replaces the
// slash by U+2215. Forty characters are cut to 30 plus an ellipsis, while 31 stay whole, as the
// cut form would be just as long.
TEST_F(PostMediaTest, CaptionTextsAreNormalisedAndShortened) {
    struct Case {
        Json node;
        std::optional<std::string> caption;
        std::string pcaption;
    } cases[] = {
        {{{"caption", "a/b\n\nc"}}, "a/b\n\nc", "a\u2215b c"},
        {{{"caption", std::string(40, 'x')}},
         std::string(40, 'x'),
         std::string(30, 'x') + "\u2026"},
        {{{"caption", std::string(31, 'x')}}, std::string(31, 'x'), std::string(31, 'x')},
        {{{"caption", "  e\u0301 "}}, "  \u00e9 ", "\u00e9"},
        {{{"caption", nullptr}}, std::nullopt, ""},
        {Json::object(), std::nullopt, ""},
        {{{"caption", "plain"},
          {"edge_media_to_caption", {{"edges", {{{"node", {{"text", "edge"}}}}}}}}},
         "edge",
         "edge"},
        {{{"caption", "plain"}, {"edge_media_to_caption", {{"edges", Json::array()}}}},
         "plain",
         "plain"},
    };
    for (auto& c : cases) {
        c.node["shortcode"] = "B";
        Post post(context, c.node);
        EXPECT_EQ(post.caption(), c.caption) << c.node;
        EXPECT_EQ(post.pcaption(), c.pcaption) << c.node;
    }
    // Results are in lower case. A hashtag may start inside a word, so x#baz gives baz, and a
    // mention ends before two dots, so @x..y gives x.
    Post tagged(context,
                Json{{"shortcode", "B"}, {"caption", "#Foo #bar_1 x#baz hi @Some.User and @x..y"}});
    EXPECT_EQ(tagged.caption_hashtags(), (std::vector<std::string>{"foo", "bar_1", "baz"}));
    EXPECT_EQ(tagged.caption_mentions(), (std::vector<std::string>{"some.user", "x"}));
    EXPECT_TRUE(service.requests().empty());
}

// The same Post is asked before and after log_in(), so the unknown answer must not be remembered.
// The flag inside likes wins over the top-level one, which is read when likes is absent.
TEST_F(PostMediaTest, ViewerLikeIsUnknownWhenLoggedOut) {
    Post post(context, parse_json(R"({"shortcode": "B", "likes": {"viewer_has_liked": true},
        "viewer_has_liked": false})"));
    EXPECT_EQ(post.viewer_has_liked(), std::nullopt);
    log_in();
    EXPECT_EQ(post.viewer_has_liked(), true);
    EXPECT_EQ(Post(context, parse_json(R"({"shortcode": "B", "viewer_has_liked": false})"))
                  .viewer_has_liked(),
              false);
}

TEST_F(PostMediaTest, TagsSponsorsAndPinning) {
    Post post(context, parse_json(R"({"shortcode": "B",
        "edge_media_to_tagged_user": {"edges": [{"node": {"user": {"username": "Ann"}}}]},
        "edge_media_to_sponsor_user": {"edges": [{"node": {"sponsor": {"id": "9", "username": "brand"}}}]},
        "pinned_for_users": [{"id": "1"}]})"));
    EXPECT_EQ(post.tagged_users(), std::vector<std::string>{"ann"});
    EXPECT_TRUE(post.is_sponsored());
    ASSERT_EQ(post.sponsor_users().size(), 1u);
    EXPECT_EQ(post.sponsor_users()[0].userid(), 9);
    EXPECT_TRUE(post.is_pinned());

    Post plain(context, parse_json(R"({"shortcode": "C", "edge_media_to_tagged_user":
        {"edges": [{"node": {}}]}, "edge_media_to_sponsor_user": {"edges": []}, "pinned_for_users": []})"));
    EXPECT_TRUE(plain.tagged_users().empty());
    EXPECT_FALSE(plain.is_sponsored());
    EXPECT_TRUE(plain.sponsor_users().empty());
    EXPECT_FALSE(plain.is_pinned());
}

// The node's location holds id and name; the other fields come from the location's page, which is
// asked for when logged in.
TEST_F(PostMediaTest, LocationIsCompletedOnceAndExported) {
    service.on("GET", "/explore/locations/7/", Answer::json(R"({"native_location_data":
        {"location_info": {"slug": "n", "has_public_page": true, "lat": 1.5, "lng": 2.5,
         "extra": 1}}, "status": "ok"})"));
    Json node = parse_json(R"({"shortcode": "B", "location": {"id": "7", "name": "N"}})");
    EXPECT_EQ(Post(context, node).location(), std::nullopt);
    EXPECT_TRUE(service.requests().empty());

    log_in();
    Post post(context, node);
    // The text id becomes a number and the name stays the node's, since the page gives none. The
    // next read must come from the held value.
    EXPECT_EQ(post.location(), PostLocation(7, "N", "n", true, 1.5, 2.5));
    EXPECT_EQ(post.location()->name, "N");
    auto requests = service.requests_to("/explore/locations/7/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "__a=1&__d=dis");
    // The export carries the completed location in place of the node's short one, without the
    // page's extra key.
    EXPECT_EQ(post.export_node()["location"],
              parse_json(R"({"id": 7, "name": "N", "slug": "n", "has_public_page": true,
                             "lat": 1.5, "lng": 2.5})"));

    // Without a location in the node the metadata tells that there is none.
    on_graphql(
        "8845758582119845",
        media_answer(R"({"__typename": "XDTGraphImage", "shortcode": "C", "location": null})"));
    EXPECT_EQ(Post(context, Json{{"shortcode", "C"}}).location(), std::nullopt);
    EXPECT_EQ(graphql_requests().size(), 1u);
}

}  // namespace
}  // namespace fotowellpro
