#include "fotowellpro/engine/posts_download_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "download_test_fixture.hpp"
#include "fotowellpro/engine/filter_expression.hpp"
#include "fotowellpro/engine/latest_stamps.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::POST_TIME;
using fotowell::testing::PostFilesTest;

class PostsDownloadLoopTest : public PostFilesTest {
  protected:
    void default_settings() override {
        PostFilesTest::default_settings();
        settings.filename_pattern = "{shortcode}";
        settings.post_metadata_txt_pattern = "";
    }
    // Picture post P<number>, taken <hours> hours after POST_TIME, its
    // picture served as "picture <number>".
    Json picture(int number, int hours = 0) {
        const std::string path = "/v/p" + std::to_string(number) + ".jpg";
        serve(path, "picture " + std::to_string(number));
        return Json{{"shortcode", "P" + std::to_string(number)},
                    {"id", std::to_string(100 + number)},
                    {"__typename", "GraphImage"},
                    {"is_video", false},
                    {"taken_at_timestamp", POST_TIME + 3600 * hours},
                    {"display_url", media(path + "?stp=1")},
                    {"caption", "Post " + std::to_string(number)}};
    }
    std::vector<Json> pictures(int count) {
        std::vector<Json> nodes;
        for (int number = 1; number <= count; ++number)
            nodes.push_back(picture(number));
        return nodes;
    }
    void run(const std::vector<Json>& nodes, const PostsLoopOptions& options) {
        auto posts = walk_of(nodes);
        posts_download_loop(engine(), posts, "alice", options);
    }
    std::string saved_line(int number) const {
        return in_target("P" + std::to_string(number)).string() + ".jpg \n";
    }
};

const PostPredicate REFUSE_ALL = [](const Post&) { return false; };

// Numbers are right-aligned to the width of the total shown; a filter that
// answers false logs the post as skipped and fetches nothing for it.
TEST_F(PostsDownloadLoopTest, NumbersPostsUpToTheDisplayedTotal) {
    struct Case {
        int posts;
        std::optional<std::int64_t> total, max;
        std::string first, last;
        int last_number;
    } cases[] = {
        {42, 42, std::nullopt, "[ 1/42] ", "[42/42] ", 42},
        {12, 42, 5, "[1/5] ", "[5/5] ", 5},
        {7, 3, 100, "[1/3] ", "[7/3] ", 7},
        {3, std::nullopt, 2, "[1/2] ", "[2/2] ", 2},
        {3, std::nullopt, std::nullopt, "[  1] ", "[  3] ", 3},
    };
    for (const Case& test : cases) {
        clear_log();
        PostsLoopOptions options;
        options.post_filter = REFUSE_ALL;
        options.total_count = test.total;
        options.max_count = test.max;
        run(pictures(test.posts), options);
        const std::string last = std::to_string(test.last_number);
        const std::string head = test.first + "<Post P1> skipped\n";
        EXPECT_EQ(output->logged.substr(0, head.size()), head);
        const std::string tail = test.last + "<Post P" + last + "> skipped\n";
        ASSERT_GE(output->logged.size(), tail.size());
        EXPECT_EQ(output->logged.substr(output->logged.size() - tail.size()), tail);
    }
    EXPECT_EQ(media_requests(), 0u);
    EXPECT_TRUE(target_files().empty());
}

// Nothing past the maximum is fetched ahead, one transfer at a time or
// several: the walk would throw it away.
TEST_F(PostsDownloadLoopTest, LookAheadStopsAtTheMaximum) {
    for (const int transfers : {1, 4}) {
        SCOPED_TRACE(transfers);
        settings.parallel_downloads = transfers;
        settings.parallel_wait_threshold = std::chrono::milliseconds(0);
        rebuild_engine();
        std::filesystem::remove_all(in_target(""));
        service.clear_requests();
        PostsLoopOptions options;
        options.max_count = 3;
        run(pictures(12), options);
        // Time for a transfer started ahead to reach the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(target_files(), (std::vector<std::string>{"P1.jpg", "P2.jpg", "P3.jpg"}));
        EXPECT_EQ(media_requests(), 3u);
    }
}

// A failing filter or download is reported with its post and the walk goes on.
TEST_F(PostsDownloadLoopTest, OnePostsFailureDoesNotEndTheWalk) {
    std::vector<Json> nodes = pictures(3);
    serve("/v/p2.jpg", Answer::text("gone", 404));
    PostsLoopOptions options;
    options.post_filter = [](const Post& post) {
        if (post.shortcode() == "P1")
            throw MissingFieldError::key("likes");
        return true;
    };
    run(nodes, options);
    EXPECT_EQ(target_files(), std::vector<std::string>{"P3.jpg"});
    ASSERT_EQ(output->errors.size(), 2u);
    EXPECT_EQ(output->errors[0], "<Post P1> skipped. Filter evaluation failed: 'likes'");
    EXPECT_EQ(output->errors[1].rfind("Download <Post P2> of alice: ", 0), 0u) << output->errors[1];
    EXPECT_EQ(context().error_log, output->errors);
    EXPECT_NE(output->logged.find("[  3] " + saved_line(3)), std::string::npos) << output->logged;

    // A cancel is not a post's failure: it ends the walk and passes up.
    options.post_filter = [](const Post&) -> bool { throw AbortDownloadException("stop"); };
    EXPECT_THROW(run(pictures(2), options), AbortDownloadException);
}

// A filter expression that cannot judge one post reports that post and lets
// the others be judged and downloaded.
TEST_F(PostsDownloadLoopTest, AFilterThatCannotJudgeAPostSkipsOnlyThatPost) {
    std::vector<Json> nodes = pictures(4);
    nodes[1].erase("caption");
    PostsLoopOptions options;
    options.post_filter = [filter = FilterExpression::parse(
                               "'Post' in caption and not '4' in caption", FilterSubject::Post)](
                              const Post& post) { return filter.matches(post); };
    run(nodes, options);
    EXPECT_EQ(target_files(), (std::vector<std::string>{"P1.jpg", "P3.jpg"}));
    EXPECT_EQ(output->errors,
              std::vector<std::string>{"<Post P2> skipped. Filter evaluation failed: \"caption\" "
                                       "(an absent value) has no value to look in"});
    EXPECT_NE(output->logged.find("[  4] <Post P4> skipped\n"), std::string::npos)
        << output->logged;
}

// Older pinned posts at the top are passed over silently; the walk ends at
// the first later post that is not newer than the stamp.
TEST_F(PostsDownloadLoopTest, PinnedOldPostsDoNotEndAnIncrementalWalk) {
    LatestStamps stamps(sandbox_dir() / "stamps.ini");
    stamps.set_last_post_timestamp("alice", utc_aware_from_timestamp(POST_TIME + 3600 * 10));
    const std::int64_t stamp = epoch_microseconds(stamps.get_last_post_timestamp("alice"));
    PostsLoopOptions options;
    options.possibly_pinned = 3;
    options.takewhile = [stamp](const Post& post) {
        return epoch_microseconds(post.date_local()) > stamp;
    };
    run({picture(1, 2), picture(2, 5), picture(3, 13), picture(4, 12), picture(5, 10),
         picture(6, 11)},
        options);
    EXPECT_EQ(output->logged, "[  3] " + saved_line(3) + "[  4] " + saved_line(4));
    EXPECT_EQ(target_files(), (std::vector<std::string>{"P3.jpg", "P4.jpg"}));
    // Nothing was fetched ahead for the posts the walk did not take.
    EXPECT_EQ(media_requests(), 2u);
}

// fast_update ends the walk at the first post past the pinned ones whose
// files were all there.
TEST_F(PostsDownloadLoopTest, FastUpdateEndsAtTheFirstPostAlreadyOnDisk) {
    struct Case {
        std::int64_t possibly_pinned;
        std::vector<int> on_disk;
        std::vector<std::string> new_files;
    } cases[] = {
        {0, {1}, {}},
        {1, {1, 3}, {"P2.jpg"}},
        {0, {2}, {"P1.jpg"}},
        {0, {}, {"P1.jpg", "P2.jpg", "P3.jpg", "P4.jpg"}},
    };
    for (const Case& test : cases) {
        std::filesystem::remove_all(sandbox_dir() / "alice");
        for (int number : test.on_disk)
            write(in_target("P" + std::to_string(number) + ".jpg"), "kept");
        PostsLoopOptions options;
        options.fast_update = true;
        options.possibly_pinned = test.possibly_pinned;
        run(pictures(4), options);
        std::vector<std::string> expected = test.new_files;
        for (int number : test.on_disk)
            expected.push_back("P" + std::to_string(number) + ".jpg");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(target_files(), expected) << test.possibly_pinned;
    }
}

// A post whose full record names another shortcode is taken again from that
// record: its file is fetched once, from the new address, under the new name,
// and the walk goes on with the next post.
TEST_F(PostsDownloadLoopTest, AChangedPostIsTakenAgainFromItsNewRecord) {
    Json listed = picture(1);
    listed.erase("__typename");  // asking for it fetches the full record
    const Json record{{"__typename", "XDTGraphImage"},
                      {"shortcode", "N1"},
                      {"id", "101"},
                      {"taken_at_timestamp", POST_TIME},
                      {"display_url", media("/v/new.jpg?stp=1")}};
    service.on("POST", "/graphql/query",
               Answer::json(R"({"data": {"xdt_shortcode_media": )" + record.dump() +
                            R"(}, "status": "ok"})"));
    serve("/v/new.jpg", "new picture");
    PostsLoopOptions options;
    options.fast_update = true;
    run({listed, picture(2)}, options);
    EXPECT_EQ(target_files(), (std::vector<std::string>{"N1.jpg", "P2.jpg"}));
    EXPECT_EQ(read(in_target("N1.jpg")), "new picture");
    EXPECT_EQ(service.requests_to("/v/new.jpg").size(), 1u);
    EXPECT_TRUE(service.requests_to("/v/p1.jpg").empty());
    EXPECT_EQ(service.requests_to("/graphql/query").size(), 1u);
    EXPECT_TRUE(output->errors.empty());
}

}  // namespace
}  // namespace fotowellpro
