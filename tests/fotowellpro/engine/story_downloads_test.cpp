/*
 * Runs story, highlight and post collection operations and checks the files, times, log lines and
 * requests they leave behind. Many tests compare the complete sandbox listing, so an extra file
 * fails them just as a missing one does. Stories are walked from the newest item to the oldest,
 * which decides what is already on disk when a walk ends early. Two tests replace the fake server
 * with a scripted service, because they look at the requests themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "download_test_fixture.hpp"
#include "engine_test_support.hpp"
#include "fake_instagram/fake_collections.hpp"
#include "fake_instagram/fake_instagram_server.hpp"
#include "fake_instagram/fake_media.hpp"
#include "fake_instagram/fake_stories.hpp"
#include "fotowellpro/engine/collection_downloads.hpp"
#include "fotowellpro/engine/filter_expression.hpp"
#include "fotowellpro/engine/post_collections.hpp"
#include "fotowellpro/engine/story_downloads.hpp"
#include "signed_in_download_fixture.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;
namespace {

// The story's three items have ids one to three above this, oldest first: +1 is from 03:05:05, +2,
// the only video, from 03:06:05 and +3 from 03:07:05.
constexpr std::uint64_t kStoryItem = fake::FAKE_STORY_ITEM_IDS;

// Uses the system clock because the result is compared with a stored calendar time; a steady clock
// has no fixed relation to one.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

using StoryDownloadTest = SignedInDownloadTest;

TEST_F(StoryDownloadTest, StoryItemsLandNewestFirstWithTheirBytesAndTimes) {
    settings.iphone_support = true;
    std::vector<std::uint64_t> asked;
    // The filter accepts everything and serves only to record the order in which items are
    // reached.
    download_stories(signed_in(), std::nullopt, false, ":stories", [&](const StoryItem& item) {
        asked.push_back(item.mediaid());
        return true;
    });

    EXPECT_EQ(asked, (std::vector<std::uint64_t>{kStoryItem + 3, kStoryItem + 2, kStoryItem + 1}));
    // A picture leaves two files, the image and its metadata; the video leaves three, as its
    // thumbnail is saved too.
    EXPECT_EQ(files(), (std::vector<std::string>{
                           ":stories/2024-01-02_03-05-05_UTC.jpg",
                           ":stories/2024-01-02_03-05-05_UTC.json",
                           ":stories/2024-01-02_03-06-05_UTC.jpg",
                           ":stories/2024-01-02_03-06-05_UTC.json",
                           ":stories/2024-01-02_03-06-05_UTC.mp4",
                           ":stories/2024-01-02_03-07-05_UTC.jpg",
                           ":stories/2024-01-02_03-07-05_UTC.json",
                       }));
    // Pictures come in the mobile API's larger version; a video's thumbnail
    // is the web picture.
    EXPECT_EQ(read(":stories/2024-01-02_03-05-05_UTC.jpg"),
              fake::tiny_jpeg("/fake/stories/1_hq.jpg"));
    EXPECT_EQ(read(":stories/2024-01-02_03-06-05_UTC.mp4"), fake::tiny_mp4("/fake/stories/2.mp4"));
    EXPECT_EQ(read(":stories/2024-01-02_03-06-05_UTC.jpg"), fake::tiny_jpeg("/fake/stories/2.jpg"));
    // A file takes the time of its item, not of the download. Item n lies n minutes after the base
    // time, so the video, item 2, is at +120 seconds and item 3 at +180.
    EXPECT_EQ(mtime_of(":stories/2024-01-02_03-06-05_UTC.mp4"), fake::FIRST_STORY_TIME + 120);
    EXPECT_EQ(mtime_of(":stories/2024-01-02_03-07-05_UTC.jpg"), fake::FIRST_STORY_TIME + 180);
    const Json metadata = parse_json(read(":stories/2024-01-02_03-05-05_UTC.json"));
    EXPECT_EQ(metadata["arvello"]["node_type"], "StoryItem");
    EXPECT_EQ(metadata["node"]["iphone_struct"]["pk"], kStoryItem + 1);

    EXPECT_TRUE(
        output->logged.starts_with("Retrieving all visible stories...\n"
                                   "[  1] Retrieving stories from profile fake_user.\n"
                                   "[  1/  3] "))
        << output->logged;
    EXPECT_TRUE(output->errors.empty()) << output->errors.front();
}

TEST_F(StoryDownloadTest, FilteredItemsAreNamedAndNotNumbered) {
    download_stories(signed_in(), std::vector<std::int64_t>{fake::FAKE_USER_ID}, false, "",
                     [](const StoryItem& item) { return item.mediaid() != kStoryItem + 2; });
    const std::string& log = output->logged;
    // With the owners given, their total is known and the line begins [1/1]; the walk over all
    // visible stories in the test above can only print [  1].
    EXPECT_EQ(log.find("[1/1] Retrieving stories from profile fake_user.\n[  1/  3] "), 0u) << log;
    // Item +3 takes number 1, the video is skipped without using one, and item +1 becomes number
    // 2. The total stays at 3, so the walk ends on 2/3.
    EXPECT_NE(log.find("\n<<StoryItem 3300000000000000002> skipped>\n[  2/  3] "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("[  3/  3]"), std::string::npos) << log;
    // Without a target name each owner's name is the folder.
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "fake_user/2024-01-02_03-05-05_UTC.jpg",
                           "fake_user/2024-01-02_03-05-05_UTC.json",
                           "fake_user/2024-01-02_03-07-05_UTC.jpg",
                           "fake_user/2024-01-02_03-07-05_UTC.json",
                       }));
}

// An item the filter cannot judge is reported and skipped; the story goes on.
TEST_F(StoryDownloadTest, AFilterThatCannotJudgeAnItemSkipsOnlyThatItem) {
    // For a picture "not is_video" is already true and the caption is never looked at. For the
    // video the right-hand side decides, and there the absent caption makes the evaluation fail.
    const FilterExpression filter =
        FilterExpression::parse("not is_video or 'x' in caption", FilterSubject::StoryItem);
    download_stories(signed_in(), std::vector<std::int64_t>{fake::FAKE_USER_ID}, false, "",
                     [&](const StoryItem& item) { return filter.matches(item); });
    EXPECT_EQ(output->errors,
              std::vector<std::string>{"<StoryItem 3300000000000000002> skipped. Filter evaluation "
                                       "failed: \"caption\" (an absent value) has no value to "
                                       "look in"});
    EXPECT_NE(output->logged.find("[  2/  3] "), std::string::npos) << output->logged;
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "fake_user/2024-01-02_03-05-05_UTC.jpg",
                           "fake_user/2024-01-02_03-05-05_UTC.json",
                           "fake_user/2024-01-02_03-07-05_UTC.jpg",
                           "fake_user/2024-01-02_03-07-05_UTC.json",
                       }));
}

// With fast_update, an item whose result is false ends its story: a video
// item is judged by its thumbnail when thumbnails are on.
TEST_F(StoryDownloadTest, FastUpdateStopsAtAVideoItemByTheRuleOfItsResult) {
    // Only the video's thumbnail exists beforehand. With thumbnails on, that old picture makes the
    // item's result false and the walk ends before the oldest item. With them off, the newly
    // fetched video makes the result true and the walk goes on to it.
    struct Case {
        bool thumbnails;
        bool oldest_item_downloaded;
    };
    for (const Case& check : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(check.thumbnails);
        // Each case has to start without the files of the one before, or the video would already
        // exist and change the result.
        std::filesystem::remove_all(sandbox_dir() / ":stories");
        write(":stories/2024-01-02_03-06-05_UTC.jpg");
        settings.download_video_thumbnails = check.thumbnails;
        // A new engine is built for each case, after the setting is changed, so that it works with
        // the new value.
        FotowellPro engine(settings);
        CapturedOutput captured(engine.context());
        sign_in(engine);
        download_stories(engine, std::nullopt, true);

        // The video is fetched in both cases: the thumbnail's false result ends the story only
        // after this item has been handled.
        EXPECT_EQ(read(":stories/2024-01-02_03-06-05_UTC.mp4"),
                  fake::tiny_mp4("/fake/stories/2.mp4"));
        EXPECT_EQ(read(":stories/2024-01-02_03-06-05_UTC.jpg"), "old");
        EXPECT_EQ(std::filesystem::exists(sandbox_dir() / ":stories/2024-01-02_03-05-05_UTC.jpg"),
                  check.oldest_item_downloaded);
    }
}

// Only items newer than the stamp are taken, and the stamp becomes the time
// the owner's stories were reached, not the newest item's.
TEST_F(StoryDownloadTest, StoryStampTakesNewerItemsAndBecomesTheTimeReached) {
    // The stamp equals the time of item 2, at +120 seconds. An equal time is not newer, so items 1
    // and 2 are left out and only item 3, at +180, is taken.
    LatestStamps stamps(sandbox_dir() / "stamps.ini");
    stamps.set_last_story_timestamp(fake::FAKE_USERNAME,
                                    local_from_timestamp(fake::FIRST_STORY_TIME + 120));
    // Rounded down so that a stamp kept in whole seconds still passes the lower bound.
    const double before = std::floor(now_seconds());
    download_stories(signed_in(), std::nullopt, false, ":stories", nullptr, &stamps);
    const double after = now_seconds();

    EXPECT_EQ(files(), (std::vector<std::string>{
                           ":stories/2024-01-02_03-07-05_UTC.jpg",
                           ":stories/2024-01-02_03-07-05_UTC.json",
                           "stamps.ini",
                       }));
    // Read through a second store object, which proves that the stamp reached the file and not
    // just the first object's memory.
    const double stored = to_timestamp(
        LatestStamps(sandbox_dir() / "stamps.ini").get_last_story_timestamp(fake::FAKE_USERNAME));
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, after);
}

TEST_F(StoryDownloadTest, HighlightsGoBelowTheOwnerWithTheirCoversAndFastUpdateEndsOneOnly) {
    // This file makes the Summer highlight meet something already on disk. Its walk ends there,
    // while the other highlight is still downloaded.
    write("fake_user/Summer/2024-01-01_03-05-05_UTC.jpg");
    download_highlights(signed_in(), fake_user(), true);

    // The title "Trips/2023" holds a slash, which would open another folder level. The folder name
    // has the look-alike U+2215 in its place, while the log keeps the title as it is.
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "fake_user/Summer/2023-11-14_22-13-20_UTC_cover.jpg",
                           "fake_user/Summer/2024-01-01_03-05-05_UTC.jpg",
                           "fake_user/Summer/2024-01-01_03-05-05_UTC.json",
                           "fake_user/Trips\u22152023/2023-11-14_22-13-20_UTC_cover.jpg",
                           "fake_user/Trips\u22152023/2024-01-01_03-07-05_UTC.jpg",
                           "fake_user/Trips\u22152023/2024-01-01_03-07-05_UTC.json",
                       }));
    EXPECT_EQ(read("fake_user/Trips\u22152023/2024-01-01_03-07-05_UTC.jpg"),
              fake::tiny_jpeg("/fake/highlights/3.jpg"));
    EXPECT_EQ(read("fake_user/Trips\u22152023/2023-11-14_22-13-20_UTC_cover.jpg"),
              fake::tiny_jpeg("/fake/highlights/cover_17900000000000002.jpg"));
    // Highlight items lie one day, 86400 seconds, before the story items. Item 3 is therefore from
    // 03:07:05 on the first of January, in agreement with its file name.
    EXPECT_EQ(mtime_of("fake_user/Trips\u22152023/2024-01-01_03-07-05_UTC.jpg"),
              fake::FIRST_STORY_TIME - 86400 + 180);
    EXPECT_NE(output->logged.find("Retrieving highlights \"Trips/2023\" from profile fake_user\n"),
              std::string::npos);
}

TEST_F(StoryDownloadTest, OwnersAreAskedForInChunksOfFifty) {
    // Leads requests to the scripted service, which records them; the fake server of the fixture
    // takes no part here.
    FakeHostMap hosts(service);
    settings.transport = hosts.transport();
    service.on("GET", "/graphql/query",
               Answer::json(R"({"data": {"reels_media": []}, "status": "ok"})"));
    // Consecutive ids make the first id of a chunk show where it starts.
    std::vector<std::int64_t> owners;
    for (std::int64_t id = 1; id <= 120; ++id)
        owners.push_back(id);
    FotowellPro engine(settings);
    // Setting a username is enough to pass the login check, so no session has to be loaded.
    engine.context().username = "viewer";
    // Every answer is empty, so this single next() has to go through all the chunks before it can
    // report the end.
    EXPECT_FALSE(get_stories(engine, owners).next());

    std::vector<std::size_t> chunks;
    std::vector<Json> firsts;
    for (const auto& request : service.requests_to("/graphql/query")) {
        EXPECT_EQ(request.param("query_hash"), "303a4ae99711322310f25250d988f3b7");
        const Json variables = parse_json(request.param("variables").value_or("{}"));
        chunks.push_back(variables["reel_ids"].size());
        firsts.push_back(variables["reel_ids"][0]);
        EXPECT_EQ(variables["precomposed_overlay"], false);
    }
    // 120 owners split into 50, 50 and a rest of 20, so the chunks start at ids 1, 51 and 101.
    EXPECT_EQ(chunks, (std::vector<std::size_t>{50, 50, 20}));
    EXPECT_EQ(firsts, (std::vector<Json>{1, 51, 101}));
}

TEST_F(StoryDownloadTest, LoginOnlyOperationsRefuseBeforeAnyRequest) {
    FakeHostMap hosts(service);
    settings.transport = hosts.transport();
    FotowellPro engine(settings);
    // Built from ready data, so that making the profile sends no request of its own and the final
    // check on requests stays meaningful.
    const Profile owner(engine.context(), Json{{"id", 1}, {"username", "alice"}});
    // The get_ operations return sequences, and nothing here calls next() on them. The refusal
    // must therefore come from the call itself and not wait for the first item.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"get_stories", [&] { get_stories(engine); }},
        {"download_stories", [&] { download_stories(engine); }},
        {"get_highlights", [&] { get_highlights(engine, owner); }},
        {"download_highlights", [&] { download_highlights(engine, 1); }},
        {"get_feed_posts", [&] { get_feed_posts(engine); }},
        {"get_location_posts", [&] { get_location_posts(engine, "1"); }},
        {"get_explore_posts", [&] { get_explore_posts(engine); }},
        {"download_feed_posts", [&] { download_feed_posts(engine); }},
        {"download_saved_posts", [&] { download_saved_posts(engine); }},
        {"download_location", [&] { download_location(engine, "1"); }},
        {"download_hashtag", [&] { download_hashtag(engine, "cats"); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        try {
            operation();
            // Reached only if the operation returned normally. It records a failure without
            // throwing, so the remaining operations are still tried.
            ADD_FAILURE() << "no refusal";
        } catch (const LoginRequiredException& error) {
            EXPECT_STREQ(error.what(), "Login required.");
        }
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(StoryDownloadTest, PostCollectionsWalkEveryPageOfTheirSource) {
    std::vector<std::string> profile_posts, hashtag_posts;
    // Thirty is the number of posts the fixture's server is set up with, so the expected lists
    // cover a feed to its end.
    for (int index = 0; index < 30; ++index) {
        profile_posts.push_back(server.profile_feed().post_at(index).shortcode);
        hashtag_posts.push_back(server.hashtag_feed().post_at(index).shortcode);
    }
    // Draws from a sequence until next() returns nothing. It is generic so that one helper can
    // drain whatever sequence type a collection returns.
    auto shortcodes = [](auto&& sequence) {
        std::vector<std::string> codes;
        while (auto post = sequence.next())
            codes.push_back(post->shortcode());
        return codes;
    };
    EXPECT_EQ(shortcodes(get_feed_posts(signed_in())), profile_posts);
    // The fake service answers both the location and the explore walk with the posts of its
    // hashtag feed, hence the same expected list, order included.
    EXPECT_EQ(shortcodes(get_location_posts(signed_in(), std::to_string(fake::FAKE_LOCATION_ID))),
              hashtag_posts);
    EXPECT_EQ(shortcodes(get_explore_posts(signed_in())), hashtag_posts);
}

}  // namespace
}  // namespace fotowell::testing
