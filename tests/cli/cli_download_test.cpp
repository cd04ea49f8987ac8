// The program downloads what its targets and options name, into the same
// tree the engine writes, and says by its exit status whether all went well.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "cli_fixture.hpp"
#include "fake_instagram/fake_catalog.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;
using fake_instagram::shortcode_of;

class CliDownload : public CliTest {
  protected:
    // Runs arguments against a fake of five posts, removes the oldest post's
    // picture, and runs them again once the fake has two newer posts.
    CliResult run_again_after_two_new_posts(const std::vector<std::string>& arguments) {
        {
            FakeProgram fake({"--posts", "5"});
            host_map = fake.host_map();
            EXPECT_EQ(run(arguments).status, 0);
        }
        fs::remove(downloads() / "fake_user" / "2023-11-14_23-13-20_UTC.jpg");
        grown_fake_ = std::make_unique<FakeProgram>(std::vector<std::string>{"--posts", "7"});
        host_map = grown_fake_->host_map();
        return run(arguments);
    }

  private:
    std::unique_ptr<FakeProgram> grown_fake_;
};

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Post n of the fake's profile is taken at 2023-11-14 22:13:20 UTC + n hours.
const char* const POST_1 = "2023-11-14_23-13-20_UTC";
const char* const POST_2 = "2023-11-15_00-13-20_UTC";
const char* const POST_5 = "2023-11-15_03-13-20_UTC";
const char* const POST_6 = "2023-11-15_04-13-20_UTC";
const char* const POST_7 = "2023-11-15_05-13-20_UTC";

TEST_F(CliDownload, OneProfileWithStoriesHighlightsTaggedAndReelsFillsItsTree) {
    FakeProgram fake({"--posts", "5"});
    host_map = fake.host_map();
    store_session();
    std::vector<std::string> arguments = into(downloads());
    arguments.insert(arguments.end(), {"--login", "fake_user", "--stories", "--highlights",
                                       "--tagged", "--reels", "--no-compress-json", "fake_user"});
    const CliResult result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const std::vector<std::string> names = names_in(downloads());
    for (const std::string& name : std::vector<std::string>{
             // picture, metadata and id of the profile
             "fake_user/2023-11-14_22-13-20_UTC_profile_pic.jpg",
             "fake_user/fake_user_4000000001.json", "fake_user/id",
             // posts: a video post with its thumbnail and caption
             std::string("fake_user/") + POST_5 + ".mp4",
             std::string("fake_user/") + POST_5 + ".jpg",
             std::string("fake_user/") + POST_5 + ".txt",
             std::string("fake_user/") + POST_1 + ".json",
             // tagged posts below the profile
             std::string("fake_user/:tagged/") + POST_1 + ".jpg",
             // highlights by title, with covers; a "/" in a title is no folder
             "fake_user/Summer/2023-11-14_22-13-20_UTC_cover.jpg",
             "fake_user/Summer/2024-01-01_03-06-05_UTC.mp4",
             "fake_user/Trips\u22152023/2024-01-01_03-07-05_UTC.jpg",
             // stories go into the owner's folder
             "fake_user/2024-01-02_03-05-05_UTC.jpg", "fake_user/2024-01-02_03-06-05_UTC.mp4"})
        EXPECT_TRUE(has(names, name)) << name;
    // Reels are the video posts, already there: nothing new, no resume file left.
    EXPECT_TRUE(contains(result.out, "Retrieving reels videos for profile fake_user."));
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return contains(name, "iterator"); }),
              0);
}

TEST_F(CliDownload, EveryOtherTargetKindLandsInItsFolder) {
    FakeProgram fake({"--posts", "5"});
    host_map = fake.host_map();
    store_session();
    const std::string post_address =
        "https://www.instagram.com/p/" + shortcode_of(3100000000000000000 + 2) + "/";
    std::vector<std::string> arguments = into(downloads());
    arguments.insert(arguments.end(),
                     {"--login", "fake_user", "--max-count", "1", "--no-videos", "#cats",
                      "%213385402", ":feed", ":saved", ":stories", post_address});
    const CliResult result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> names = names_in(downloads());
    for (const std::string& name :
         {std::string("#cats/") + POST_5 + ".jpg", std::string("%213385402/") + POST_5 + ".jpg",
          std::string(":feed/") + POST_5 + ".jpg", std::string(":saved/") + POST_5 + ".jpg",
          std::string(":stories/2024-01-02_03-07-05_UTC.jpg"),
          // a single post joins its owner's folder
          std::string("fake_user/") + POST_2 + ".jpg"})
        EXPECT_TRUE(has(names, name)) << name << "\n" << ::testing::PrintToString(names);
    // --max-count holds for each target.
    EXPECT_FALSE(has(names, std::string("#cats/") + POST_1 + ".jpg"));
}

TEST_F(CliDownload, PrivateProfileNotFollowedFailsAndTheNextProfileStillDownloads) {
    FakeProgram fake({"--posts", "3"});
    host_map = fake.host_map();
    store_session();
    std::vector<std::string> arguments = into(downloads());
    arguments.insert(arguments.end(), {"--login", "fake_user", "private_user", "fake_user"});
    const CliResult result = run(arguments);

    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "private_user: Private but not followed.\n")) << result.err;
    // The summary at the end repeats it.
    EXPECT_TRUE(contains(result.err,
                         "Errors or warnings occurred:\nprivate_user: Private but "
                         "not followed.\n"))
        << result.err;
    const std::vector<std::string> names = names_in(downloads());
    EXPECT_TRUE(has(names, "private_user/2023-11-14_22-13-20_UTC_profile_pic.jpg"));
    EXPECT_TRUE(has(names, "private_user/private_user_4000000002.json.xz"));
    EXPECT_TRUE(has(names, std::string("fake_user/") + POST_1 + ".jpg"));
    EXPECT_TRUE(contains(result.out, "[2/2] Downloading profile fake_user\n"));
}

// The second run takes only the post the fake gained and stops at the first
// old post past the three that may be pinned: a file removed from an older
// post stays missing.
TEST_F(CliDownload, LatestStampsTakeOnlyNewerPostsOnTheNextRun) {
    const fs::path stamps = sandbox_dir() / "stamps.ini";
    std::vector<std::string> arguments = into(downloads());
    arguments.insert(arguments.end(), {"--latest-stamps=" + stamps.string(), "fake_user"});
    const CliResult second = run_again_after_two_new_posts(arguments);
    EXPECT_EQ(second.status, 0) << second.err;

    const std::vector<std::string> names = names_in(downloads());
    EXPECT_TRUE(has(names, std::string("fake_user/") + POST_7 + "_1.jpg"));
    EXPECT_TRUE(has(names, std::string("fake_user/") + POST_6 + ".jpg"));
    EXPECT_FALSE(has(names, std::string("fake_user/") + POST_1 + ".jpg"));
    EXPECT_TRUE(contains(second.out, "[2/7] ")) << second.out;
    EXPECT_FALSE(contains(second.out, "[3/7] ")) << second.out;
    // The newest post's time became the profile's stamp, in the local zone.
    std::ifstream file(stamps);
    const std::string text(std::istreambuf_iterator<char>(file), {});
    EXPECT_TRUE(contains(text, "[fake_user]\nprofile-id = 4000000001\n")) << text;
    EXPECT_TRUE(contains(text, "post-timestamp = ")) << text;

    // The default store lies in the configuration folder.
    std::vector<std::string> with_default = into(downloads());
    with_default.insert(with_default.end(), {"--latest-stamps", "fake_user"});
    EXPECT_EQ(run(with_default).status, 0);
    EXPECT_TRUE(fs::exists(config_dir() / "latest-stamps.ini"));
}

// With --fast-update the walk ends at the first post (past the three that
// may be pinned) whose files were all there.
TEST_F(CliDownload, FastUpdateStopsAtTheFirstPostAlreadyOnDisk) {
    std::vector<std::string> arguments = into(downloads());
    arguments.insert(arguments.end(), {"--fast-update", "fake_user"});
    const CliResult second = run_again_after_two_new_posts(arguments);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(contains(second.out, "[4/7] ")) << second.out;
    EXPECT_FALSE(contains(second.out, "[5/7] ")) << second.out;
    const std::vector<std::string> names = names_in(downloads());
    EXPECT_TRUE(has(names, std::string("fake_user/") + POST_7 + "_1.jpg"));
    EXPECT_FALSE(has(names, std::string("fake_user/") + POST_1 + ".jpg"));
}

}  // namespace
}  // namespace fotowell::testing
