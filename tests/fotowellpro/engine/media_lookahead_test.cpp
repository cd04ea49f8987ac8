#include "fotowellpro/engine/media_lookahead.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "download_test_fixture.hpp"
#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"

namespace fotowellpro {
namespace {

using testing::Answer;
using testing::POST_NAME;
using testing::POST_TIME;
using testing::PostFilesTest;

class MediaLookaheadTest : public PostFilesTest {
  protected:
    // A picture post an hour after POST_TIME per number.
    Json picture_node(int number) const {
        return Json{{"shortcode", "P" + std::to_string(number)},
                    {"id", std::to_string(100 + number)},
                    {"__typename", "GraphImage"},
                    {"is_video", false},
                    {"taken_at_timestamp", POST_TIME + 3600 * number},
                    {"display_url", media("/v/p" + std::to_string(number) + ".jpg?stp=1")},
                    {"caption", "Post " + std::to_string(number)}};
    }
    // Three slides, the second a video, an hour after POST_TIME per number.
    Json carousel_node(int number, bool video_address_in_record) const {
        auto slide = [&](bool video, const std::string& name) {
            Json node{{"is_video", video}, {"display_url", media("/v/" + name + ".jpg?stp=1")}};
            if (video && video_address_in_record)
                node["video_url"] = media("/v/" + name + ".mp4?efg=1");
            return Json{{"node", node}};
        };
        return Json{{"shortcode", "C" + std::to_string(number)},
                    {"id", std::to_string(200 + number)},
                    {"__typename", "GraphSidecar"},
                    {"is_video", false},
                    {"taken_at_timestamp", POST_TIME + 3600 * number},
                    {"display_url", media("/v/c1.jpg?stp=1")},
                    {"caption", "Slides"},
                    {"edge_sidecar_to_children",
                     {{"edges",
                       Json::array({slide(false, "c1"), slide(true, "c2"), slide(false, "c3")})}}}};
    }
    void wait_for_request_to(const std::string& path) {
        for (int i = 0; i < 2000 && service.requests_to(path).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(service.requests_to(path).empty()) << path;
    }
    std::string file(int hours_after) const {
        const std::string names[] = {POST_NAME, "2024-01-02_04-04-05_UTC",
                                     "2024-01-02_05-04-05_UTC", "2024-01-02_06-04-05_UTC"};
        return in_target(names[hours_after]).string();
    }
};

// The walk fetches each missing picture once, ahead of its turn, and writes
// and logs exactly what a walk without looking ahead would.
TEST_F(MediaLookaheadTest, AWalkFetchesEachMissingPictureOnce) {
    for (int number : {1, 2, 3})
        serve("/v/p" + std::to_string(number) + ".jpg", "picture " + std::to_string(number));
    write(file(3) + ".jpg", "kept");
    auto posts = walk_of({picture_node(1), picture_node(2), picture_node(3)});
    while (std::optional<Post> post = posts.next()) {
        prefetch_next_picture(engine(), posts, "alice");
        download_post(engine(), *post, "alice");
    }
    EXPECT_EQ(service.requests_to("/v/p1.jpg").size(), 1u);
    EXPECT_EQ(service.requests_to("/v/p2.jpg").size(), 1u);
    EXPECT_TRUE(service.requests_to("/v/p3.jpg").empty());
    EXPECT_EQ(read(file(1) + ".jpg"), "picture 1");
    EXPECT_EQ(read(file(2) + ".jpg"), "picture 2");
    EXPECT_EQ(read(file(3) + ".jpg"), "kept");
    EXPECT_EQ(mtime_of(file(2) + ".jpg"), POST_TIME + 7200);
    EXPECT_EQ(output->logged, file(1) + ".jpg [Post 1] \n" + file(2) + ".jpg [Post 2] \n" +
                                  file(3) + ".jpg exists [Post 3] \n");
}

// What was fetched ahead is what gets saved: the download asks no second time.
TEST_F(MediaLookaheadTest, TheDownloadTakesThePictureFetchedAhead) {
    serve("/v/p1.jpg", "fetched ahead");
    auto posts = walk_of({picture_node(0), picture_node(1)});
    const std::optional<Post> first = posts.next();
    prefetch_next_picture(engine(), posts, "alice");
    wait_for_request_to("/v/p1.jpg");
    serve("/v/p1.jpg", "asked again");
    const std::optional<Post> second = posts.next();
    ASSERT_TRUE(second);
    EXPECT_TRUE(download_post(engine(), *second, "alice"));
    EXPECT_EQ(read(file(1) + ".jpg"), "fetched ahead");
    EXPECT_EQ(service.requests_to("/v/p1.jpg").size(), 1u);
}

// A transfer fetched ahead that breaks off is retried like any other.
TEST_F(MediaLookaheadTest, ABrokenTransferFetchedAheadIsRetried) {
    settings.max_connection_attempts = 2;
    service.on("GET", "/v/p1.jpg", Answer::broken_picture());
    service.on("GET", "/v/p1.jpg", Answer::text("whole", 200, "image/jpeg"));
    auto posts = walk_of({picture_node(0), picture_node(1)});
    posts.next();
    prefetch_next_picture(engine(), posts, "alice");
    EXPECT_TRUE(download_post(engine(), *posts.next(), "alice"));
    EXPECT_EQ(read(file(1) + ".jpg"), "whole");
    EXPECT_EQ(service.requests_to("/v/p1.jpg").size(), 2u);
    ASSERT_EQ(output->errors.size(), 1u);
    EXPECT_NE(output->errors[0].find("[retrying; skip with ^C]"), std::string::npos);
}

// A carousel's first slide travels ahead only when its record holds every
// address the download takes, and only when its file is not there yet.
TEST_F(MediaLookaheadTest, ACarouselsFirstSlideIsFetchedAheadWhenItsRecordHasEveryAddress) {
    serve("/v/c1.jpg", "slide 1");
    struct Case {
        const char* name;
        bool video_address_in_record;
        bool first_slide_on_disk;
        bool fetched_ahead;
    } cases[] = {
        {"every address in the record", true, false, true},
        {"first slide on disk", true, true, false},
        {"a video without its address", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild_engine();
        service.clear_requests();
        std::filesystem::remove_all(sandbox_dir() / "alice");
        if (c.first_slide_on_disk)
            write(file(1) + "_1.jpg", "kept");
        auto posts = walk_of({picture_node(0), carousel_node(1, c.video_address_in_record)});
        posts.next();
        prefetch_next_picture(engine(), posts, "alice");
        std::optional<HttpResponse> response = engine().claim_prefetched(media("/v/c1.jpg?stp=1"));
        EXPECT_EQ(response.has_value(), c.fetched_ahead);
        EXPECT_EQ(service.requests().size(), c.fetched_ahead ? 1u : 0u);
    }
}

// Names that need more than the post's own record keep the walk strictly in
// turn: nothing is fetched ahead.
TEST_F(MediaLookaheadTest, NamesBeyondThePostsOwnRecordFetchNothingAhead) {
    settings.filename_pattern = "{date_utc}_{likes}";
    serve("/v/p1.jpg", "picture 1");
    auto posts = walk_of({picture_node(0), picture_node(1)});
    posts.next();
    prefetch_next_picture(engine(), posts, "alice");
    EXPECT_FALSE(engine().claim_prefetched(media("/v/p1.jpg?stp=1")));
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace fotowellpro
