/*
 * Checks that a walk over posts can fetch the next post's picture early without changing what is
 * saved. A test builds records, takes a post from the walk, calls prefetch_next_picture for the
 * one after it and then downloads, or claims the early response directly. The fake service keeps
 * every request, which shows whether a picture was asked for once, twice or not at all. The tests
 * also cover when nothing may be fetched early: when the file is already there, when an address is
 * missing from the record, or when the name needs more than the record holds. The last test
 * compares the planned files with the saved ones over many settings.
 */
#include "fotowellpro/engine/media_lookahead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "download_test_fixture.hpp"
#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/engine/post_media_plan.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::POST_NAME;
using fotowell::testing::POST_TIME;
using fotowell::testing::PostFilesTest;

class MediaLookaheadTest : public PostFilesTest {
  protected:
    // A picture post an hour after POST_TIME per number.
    Json picture_node(int number) const {
        // Number 0 is taken at POST_TIME itself, number 2 two hours later. The record has no like
        // count, which the test with {likes} in the name relies on.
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
            // Leaving the address out gives a record that says a slide is a video but not where
            // the video is, so the post cannot be planned from the record alone.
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
    Json video_node(int number) const {
        // A video post has two files to fetch, its thumbnail under display_url and the clip under
        // video_url, and both addresses are in the record.
        return Json{{"shortcode", "V" + std::to_string(number)},
                    {"id", std::to_string(300 + number)},
                    {"__typename", "GraphVideo"},
                    {"is_video", true},
                    {"taken_at_timestamp", POST_TIME + 3600 * number},
                    {"display_url", media("/v/thumb.jpg?stp=1")},
                    {"video_url", media("/v/clip.mp4?efg=1")},
                    {"caption", "Moving"}};
    }
    void wait_for_request_to(const std::string& path) {
        // The early fetch need not have started when prefetch_next_picture returns, so this polls
        // for it, for about ten seconds at most (2000 times 5 ms).
        for (int i = 0; i < 2000 && service.requests_to(path).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A fatal assertion in a helper leaves only the helper. The calling test goes on, already
        // marked as failed.
        ASSERT_FALSE(service.requests_to(path).empty()) << path;
    }
    std::string file(int hours_after) const {
        // Names by hours after POST_TIME, so the argument must lie between 0 and 3. The result has
        // no extension, and callers add ".jpg" or a slide number.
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
    // The third picture is already on disk. The service could deliver it, so an unneeded request
    // would show up in the count below and in the changed contents.
    write(file(3) + ".jpg", "kept");
    auto posts = walk_of({picture_node(1), picture_node(2), picture_node(3)});
    while (std::optional<Post> post = posts.next()) {
        // The look-ahead comes after next() and before the download, so the following picture can
        // travel while this one is saved. In the first round post 2 is fetched early, in the
        // second post 3 is skipped because its file exists, and in the third no post follows.
        prefetch_next_picture(engine(), posts, "alice");
        download_post(engine(), *post, "alice");
    }
    EXPECT_EQ(service.requests_to("/v/p1.jpg").size(), 1u);
    EXPECT_EQ(service.requests_to("/v/p2.jpg").size(), 1u);
    EXPECT_TRUE(service.requests_to("/v/p3.jpg").empty());
    EXPECT_EQ(read(file(1) + ".jpg"), "picture 1");
    EXPECT_EQ(read(file(2) + ".jpg"), "picture 2");
    EXPECT_EQ(read(file(3) + ".jpg"), "kept");
    // An early picture still gets the time of its own post, here two hours after POST_TIME, and
    // not the time of the fetch.
    EXPECT_EQ(mtime_of(file(2) + ".jpg"), POST_TIME + 7200);
    // The log follows the order of the posts. Fetching early adds no line and moves none.
    EXPECT_EQ(output->logged, file(1) + ".jpg [Post 1] \n" + file(2) + ".jpg [Post 2] \n" +
                                  file(3) + ".jpg exists [Post 3] \n");
}

// What was fetched ahead is what gets saved: the download asks no second time.
TEST_F(MediaLookaheadTest, TheDownloadTakesThePictureFetchedAhead) {
    serve("/v/p1.jpg", "fetched ahead");
    auto posts = walk_of({picture_node(0), picture_node(1)});
    const std::optional<Post> first = posts.next();
    prefetch_next_picture(engine(), posts, "alice");
    // The request has to be in before the answer changes on the next line. Otherwise the early
    // fetch itself could receive "asked again" and the test would prove nothing.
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
    // With two attempts, the broken early transfer has to count as the first one. That leaves a
    // single retry, which gets the whole picture.
    settings.max_connection_attempts = 2;
    // Two answers are lined up for one address: the first request gets the broken picture and the
    // second the whole one.
    service.on("GET", "/v/p1.jpg", Answer::broken_picture());
    service.on("GET", "/v/p1.jpg", Answer::text("whole", 200, "image/jpeg"));
    auto posts = walk_of({picture_node(0), picture_node(1)});
    posts.next();
    // The broken transfer raises nothing here. Its failure comes out when the download takes the
    // picture, and there the usual retry and notice apply.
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
        // No value means no file at all, while an empty text means a file of zero bytes, which
        // counts as not yet downloaded.
        std::optional<std::string> first_slide_on_disk;
        bool fetched_ahead;
    } cases[] = {
        {"every address in the record", true, std::nullopt, true},
        {"first slide on disk", true, "kept", false},
        {"first slide on disk but empty", true, "", true},
        {"a video without its address", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that no response fetched in the case before can be
        // claimed in this one.
        rebuild_engine();
        service.clear_requests();
        std::filesystem::remove_all(sandbox_dir() / "alice");
        if (c.first_slide_on_disk)
            write(file(1) + "_1.jpg", *c.first_slide_on_disk);
        auto posts = walk_of({picture_node(0), carousel_node(1, c.video_address_in_record)});
        posts.next();
        prefetch_next_picture(engine(), posts, "alice");
        // The claim uses the full address with its query, just as the record gives it.
        std::optional<HttpResponse> response = engine().claim_prefetched(media("/v/c1.jpg?stp=1"));
        EXPECT_EQ(response.has_value(), c.fetched_ahead);
        // Claiming never starts a request of its own: where nothing was fetched early, the service
        // has seen nothing.
        EXPECT_EQ(service.requests().size(), c.fetched_ahead ? 1u : 0u);
    }
}

// Names that need more than the post's own record keep the walk strictly in
// turn: nothing is fetched ahead.
TEST_F(MediaLookaheadTest, NamesBeyondThePostsOwnRecordFetchNothingAhead) {
    // The like count is not in the record, so finding out the file's name would itself take a
    // request. Without the name nobody can tell whether the file is already there.
    settings.filename_pattern = "{date_utc}_{likes}";
    serve("/v/p1.jpg", "picture 1");
    auto posts = walk_of({picture_node(0), picture_node(1)});
    posts.next();
    prefetch_next_picture(engine(), posts, "alice");
    EXPECT_FALSE(engine().claim_prefetched(media("/v/p1.jpg?stp=1")));
    EXPECT_TRUE(service.requests().empty());
}

// The look-ahead plans a post's files where the download takes them from:
// every address asked for is asked once and saved, under the name planned.
TEST_F(MediaLookaheadTest, FilesPlannedAheadAreExactlyTheFilesTheDownloadSaves) {
    // Each address answers with its own path as contents, so a saved file tells which address it
    // came from.
    for (const char* path : {"/v/p1.jpg", "/v/thumb.jpg", "/v/c1.jpg", "/v/c2.jpg", "/v/c3.jpg"})
        serve(path, path);
    for (const char* path : {"/v/clip.mp4", "/v/c2.mp4"})
        serve(path, path, "video/mp4");
    using Setup = std::function<void(FotowellProSettings&)>;
    // Seven setups, three name patterns and three posts make 63 runs.
    const std::pair<const char*, Setup> setups[] = {
        {"all files", [](FotowellProSettings&) {}},
        {"slides 2-last", [](FotowellProSettings& s) { s.slide = "2-last"; }},
        {"last slide", [](FotowellProSettings& s) { s.slide = "last"; }},
        {"videos off", [](FotowellProSettings& s) { s.download_videos = false; }},
        {"thumbnails off", [](FotowellProSettings& s) { s.download_video_thumbnails = false; }},
        {"pictures off", [](FotowellProSettings& s) { s.download_pictures = false; }},
        {"post subfolders", [](FotowellProSettings& s) { s.post_subfolders = true; }},
    };
    const std::pair<const char*, Json> posts[] = {
        {"picture", picture_node(1)},
        {"video", video_node(1)},
        {"carousel with a video", carousel_node(1, true)},
    };
    // Media path of an address: what the fake service answers with.
    auto media_path = [](const std::string& url) {
        // Cuts an address down to the part between "/v/" and the query: one that ends in
        // /v/c1.jpg?stp=1 gives /v/c1.jpg. The address has to contain "/v/", or substr throws.
        const std::size_t start = url.find("/v/");
        return url.substr(start, url.find('?') - start);
    };
    const std::filesystem::path target = sandbox_dir() / "alice";
    for (const char* pattern : {"{date_utc}_UTC", "{filename}", "{shortcode}_{filename}"})
        for (const auto& [setup_name, setup] : setups)
            for (const auto& [post_name, node] : posts) {
                SCOPED_TRACE(std::string(post_name) + ", " + setup_name + ", " + pattern);
                // Starts again from the defaults, so that a setup such as videos off does not
                // carry over into the next run.
                default_settings();
                settings.filename_pattern = pattern;
                setup(settings);
                rebuild_engine();
                // Files left from the run before would count as downloaded already, and nothing
                // would be asked for.
                std::filesystem::remove_all(target);
                service.clear_requests();

                const Post post(context(), node);
                const std::optional<std::vector<PlannedFile>> planned =
                    planned_files_from_record(engine(), post, "alice");
                // No value would mean that the record is not enough to plan from. All three posts
                // carry every address and the patterns use only their own fields, so a plan is due
                // in each run.
                ASSERT_TRUE(planned);
                std::map<std::string, std::string> expected;
                // Names are taken relative to the target folder, so a wrong subfolder shows up as
                // a difference as well.
                for (const PlannedFile& file : *planned)
                    expected[std::filesystem::relative(file.name, target).string()] =
                        media_path(file.url);

                prefetch_post_picture(engine(), post, "alice");
                download_post(engine(), post, "alice");
                std::map<std::string, std::string> saved;
                // Only pictures and videos are compared, since the plan holds no other files a
                // download may write.
                for (const std::string& name : target_files())
                    if (name.ends_with(".jpg") || name.ends_with(".mp4"))
                        saved[name] = read(target / name);
                EXPECT_EQ(saved, expected);
                std::map<std::string, int> asked;
                for (const auto& request : service.requests())
                    ++asked[request.path];
                for (const auto& [path, times] : asked) {
                    // Twice would mean that the download did not find the early picture and
                    // fetched it again.
                    EXPECT_EQ(times, 1) << path;
                    const std::string& asked_path = path;  // clang 14 captures no binding
                    // Catches an early fetch that was wasted, for example the first slide when the
                    // settings ask only for the last one.
                    EXPECT_TRUE(
                        std::any_of(saved.begin(), saved.end(),
                                    [&](const auto& file) { return file.second == asked_path; }))
                        << path << " asked for but not saved";
                }
            }
}

}  // namespace
}  // namespace fotowellpro
