/*
 * These tests build story nodes by hand, wrap them in the model's types and compare items, ids,
 * times, patterns and requests with fixed values. One helper makes the node and another drains the
 * lazy item sequence into plain ids. A fixture on top of the shared model fixture turns mobile
 * look-ups off, so a test that wants them turns them on and logs in first. Requests go to the
 * fixture's fake service, whose answers are registered before the call that needs them and whose
 * request log is then inspected.
 */
#include <gtest/gtest.h>

#include <optional>

#include "../scoped_time_zone.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/structures/story.hpp"
#include "fotowellpro/structures/structure_files.hpp"
#include "model_fixture.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;
namespace {

// One owner (id 12) with picture items whose ids are given, in the node's order.
Json reel(const std::vector<int>& ids, std::int64_t seen = 0) {
    // Each item's time grows with its id: id 1 is taken at 03:04:06 and id 7 at 03:04:12. Highest
    // id and newest item therefore coincide. The small picture stands before the big one, and the
    // tests expect the item's URL to be the last entry.
    Json items = Json::array();
    for (int id : ids)
        items.push_back(
            Json{{"id", std::to_string(id)},
                 {"__typename", "GraphStoryImage"},
                 {"is_video", false},
                 {"taken_at_timestamp", 1704164645 + id},
                 {"expiring_at_timestamp", 1704251045},
                 {"display_resources", Json::array({Json{{"src", "https://m/small.jpg"}},
                                                    Json{{"src", "https://m/big.jpg"}}})}});
    return Json{{"items", items},
                {"user", Json{{"id", "12"}, {"username", "alice"}}},
                {"seen", seen},
                {"latest_reel_media", 1704164645}};
}

// Takes the sequence by value and reads it until next() returns nothing, so the result shows the
// order in which items are handed out.
std::vector<std::uint64_t> ids_of(LazySequence<StoryItem> items) {
    std::vector<std::uint64_t> ids;
    while (auto item = items.next())
        ids.push_back(item->mediaid());
    return ids;
}

// Mobile support is switched off after the base set-up, so items take their URLs from the node
// alone unless a test switches it back on.
class StoryTest : public ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        context.iphone_support = false;
    }
};

TEST_F(StoryTest, ItemsComeNewestFirstAndTheIdIgnoresTheirOrder) {
    Story story(context, reel({1, 2, 3}));
    EXPECT_EQ(ids_of(story.get_items()), (std::vector<std::uint64_t>{3, 2, 1}));
    EXPECT_EQ(story.itemcount(), 3);
    // The id is the owner's id followed by the item ids in ascending order: 12, 1, 2, 3 gives
    // 12123. For items 5 and 3 it is 12, 3, 5, hence 1235.
    EXPECT_EQ(story.unique_id(), "12123");
    EXPECT_EQ(Story(context, reel({5, 3})).unique_id(), "1235");

    // Equality and hash must agree for the same items in another order, or equal stories would
    // land in different places of a hash container. A reel that lacks one item is a different
    // story.
    Story shuffled(context, reel({3, 1, 2}));
    EXPECT_EQ(story, shuffled);
    EXPECT_EQ(std::hash<Story>()(story), std::hash<Story>()(shuffled));
    EXPECT_FALSE(story == Story(context, reel({1, 2})));
    EXPECT_EQ(story.text(), "<Story by alice changed 2024-01-02_03-04-05_UTC>");
    // Everything above is answered from the given node, without asking the service.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(StoryTest, TimesOfTheReelAndItsItems) {
    // In POSIX notation the sign is reversed: CET-1 lies one hour ahead of UTC, so 03:04:05 UTC
    // reads 04:04:05 locally.
    ScopedTimeZone zone("CET-1");
    // A seen value of 0 means never seen and gives no time at all, rather than the epoch.
    Story unseen(context, reel({1}));
    EXPECT_FALSE(unseen.last_seen_local());
    EXPECT_FALSE(unseen.last_seen_utc());

    Story seen(context, reel({1}, 1704164645));
    EXPECT_EQ(to_iso_text(*seen.last_seen_utc()), "2024-01-02 03:04:05");
    EXPECT_EQ(to_iso_text(*seen.last_seen_local()), "2024-01-02 04:04:05");
    EXPECT_EQ(to_iso_text(seen.latest_media_local()), "2024-01-02 04:04:05");

    StoryItem item = *seen.get_items().next();
    EXPECT_EQ(to_iso_text(item.expiring_utc()), "2024-01-03 03:04:05");
    EXPECT_EQ(to_iso_text(item.expiring_local()), "2024-01-03 04:04:05");
    // Item 1 was taken one second after the reel's base time, hence :06. This local date carries
    // its offset in the text, while the reel's and the expiry's local times print without one.
    EXPECT_EQ(to_iso_text(item.date_local()), "2024-01-02 04:04:06+01:00");
    EXPECT_EQ(to_iso_text(item.date_utc()), "2024-01-02 03:04:06");

    // A missing timestamp is reported as an error; it does not turn into an empty result like a
    // seen value of 0.
    Json node = reel({1});
    node.erase("latest_reel_media");
    EXPECT_THROW(Story(context, node).latest_media_utc(), MissingFieldError);
}

TEST_F(StoryTest, ItemFieldsForPatterns) {
    Json node = reel({7})["items"][0];
    node["edge_media_to_caption"] =
        parse_json(R"({"edges": [{"node": {"text": "a/b #Sun @bob"}}]})");
    StoryItem item(context, node, Profile(context, Json{{"id", 12}, {"username", "alice"}}));
    EXPECT_EQ(item.text(), "<StoryItem 7>");
    // Media id 7 is written as the single letter H, counting from A as 0.
    EXPECT_EQ(item.shortcode(), "H");
    EXPECT_EQ(item.url(), "https://m/big.jpg");
    EXPECT_FALSE(item.video_url());
    // Tags and mentions come back without their sign, and the tag Sun in lower case.
    EXPECT_EQ(item.caption_hashtags(), std::vector<std::string>{"sun"});
    EXPECT_EQ(item.caption_mentions(), std::vector<std::string>{"bob"});
    // The slash of the caption becomes U+2215, so a caption cannot add a folder level to a path. A
    // key the item formatter does not know, here {filename}, stays in the text as it stands for a
    // later step to fill in.
    EXPECT_EQ(ArbitraryItemFormatter(item).format(
                  "{date_utc}|{profile}|{owner_id}|{mediaid}|{typename}|{pcaption}|{filename}"),
              "2024-01-02_03-04-12|alice|12|7|GraphStoryImage|a\u2215b #Sun @bob|{filename}");
    // Identity rests on the media id alone, and a numeric id equals the same id given as text.
    EXPECT_EQ(item, StoryItem(context, Json{{"id", 7}}));
    EXPECT_EQ(std::hash<StoryItem>()(item),
              std::hash<StoryItem>()(StoryItem(context, Json{{"id", "7"}})));
}

TEST_F(StoryTest, HighlightItemsKeepTheirOrderAndAreFetchedOnce) {
    // The highlight's own node has no items, so they come from this query's answer.
    on_graphql(
        "45246d3fe16ccc6577e0bd297a5db1ab",
        Json{{"data", {{"reels_media", Json::array({Json{{"items", reel({1, 2, 3})["items"]}}})}}}}
            .dump());
    Highlight highlight(context, parse_json(R"({"id": "99", "title": "Summer",
        "owner": {"id": "12", "username": "alice"},
        "cover_media": {"thumbnail_src": "https://m/cover.jpg"},
        "cover_media_cropped_thumbnail": {"url": "https://m/crop.jpg"}})"));
    EXPECT_EQ(highlight.text(), "<Highlight by alice: Summer>");
    EXPECT_EQ(highlight.cover_url(), "https://m/cover.jpg");
    EXPECT_EQ(highlight.cover_cropped_url(), "https://m/crop.jpg");
    // Items keep the order of the answer, 1, 2, 3, where a story would turn them round.
    EXPECT_EQ(ids_of(highlight.get_items()), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(highlight.itemcount(), 3);
    EXPECT_EQ(ids_of(highlight.get_items()), (std::vector<std::uint64_t>{1, 2, 3}));

    // Two passes over the items and one count must share a single fetch.
    const auto requests = graphql_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(query_of(requests[0]).second,
              R"({"reel_ids":[],"tag_names":[],"location_ids":[],"highlight_reel_ids":["99"],)"
              R"("precomposed_overlay":false})");

    Highlight same(context, Json{{"id", 99}});
    EXPECT_EQ(highlight, same);
    EXPECT_EQ(std::hash<Highlight>()(highlight), std::hash<Highlight>()(same));
    EXPECT_FALSE(highlight == Highlight(context, Json{{"id", 98}}));
}

TEST_F(StoryTest, MobileRecordsJoinTheItemsAndTheirFiles) {
    context.iphone_support = true;
    log_in();
    service.on("GET", "/api/v1/feed/reels_media/", Answer::json(R"({"reels": {"12": {"items": [
                   {"pk": 2, "image_versions2": {"candidates": [{"url": "https://m/hq2.jpg?se=7&x=1"}]}},
                   {"pk": 9}]}}, "status": "ok"})"));
    // The mobile answer covers item 2 and an item 9 that the node does not have. Item 9 adds
    // nothing to the story: the node decides which items exist.
    Story story(context, reel({1, 2}));
    std::vector<StoryItem> items = story.get_items().to_vector();
    ASSERT_EQ(items.size(), 2u);
    // The mobile picture wins over the node's, and its se parameter is dropped while x=1 is kept.
    EXPECT_EQ(items[0].url(), "https://m/hq2.jpg?x=1");
    // Item 1 is not in the reel: its own look-up asks again and falls back.
    EXPECT_EQ(items[1].url(), "https://m/big.jpg");
    // One request fetched the whole reel and the second came from item 1, whose failed look-up is
    // recorded as an error instead of being thrown.
    EXPECT_EQ(test.errors.size(), 1u);
    EXPECT_EQ(service.requests_to("/api/v1/feed/reels_media/").size(), 2u);
    EXPECT_EQ(service.requests_to("/api/v1/feed/reels_media/")[0].query, "reel_ids=12");

    // The export carries the mobile record and the owner inside the node, so a loaded item has
    // both at hand again.
    const Json document = get_json_structure(items[0]);
    EXPECT_EQ(document["arvello"]["node_type"], "StoryItem");
    EXPECT_EQ(document["node"]["iphone_struct"]["pk"], 2);
    EXPECT_EQ(document["node"]["owner"]["username"], "alice");
    auto loaded = load_structure(context, document);
    auto* item = dynamic_cast<StoryItem*>(loaded.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(*item, items[0]);
    EXPECT_EQ(item->url(), "https://m/hq2.jpg?x=1");
}

TEST_F(StoryTest, StoryItemByMediaIdFailsOnANullRecord) {
    on_graphql("2b0673e0dc4580674a88d426fe00ea90",
               R"({"data": {"shortcode_media": null}, "status": "ok"})");
    // Caught by hand because the message is part of what is checked, not just the type.
    try {
        StoryItem::from_mediaid(context, 7);
        FAIL() << "no error";
    } catch (const BadResponseException& error) {
        EXPECT_STREQ(error.what(), "Fetching StoryItem metadata failed.");
    }
    // The look-up goes by shortcode, so media id 7 is sent as H.
    EXPECT_EQ(query_of(graphql_requests().at(0)).second, R"({"shortcode":"H"})");
}

}  // namespace
}  // namespace fotowell::testing
