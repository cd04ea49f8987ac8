// A profile job that asks for more than posts: tagged posts, reels, IGTV,
// highlights and stories, each in its own part, and "only new" runs that
// remember the newest post between runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <thread>

#include "fake_instagram/downloaded_files.hpp"
#include "fake_instagram/fake_instagram_server.hpp"
#include "fake_instagram/service_program.hpp"
#include "support/sandbox.hpp"

namespace fotowell::fake_instagram {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const HIGHLIGHTS_QUERY = "7c16654f22c819fb63d1183034a5162f";

// Post `number`'s time in UTC or, as the service's clock shows it, in the
// local zone.
std::string post_time(int number, const char* pattern, bool local = false) {
    // Posts lie one hour apart and a higher number is newer: post 7 is at 05:13:20 UTC on
    // 2023-11-15, post 14 at 12:13:20.
    const std::time_t time = FIRST_POST_TIME + number * 3600;
    std::tm fields{};
    if (local)
        localtime_r(&time, &fields);
    else
        gmtime_r(&time, &fields);
    char text[32];
    std::strftime(text, sizeof text, pattern, &fields);
    return text;
}

// "2023-11-15_12-13-20_UTC", the file stem of the profile's post `number`.
std::string post_stem(int number) {
    return post_time(number, "%Y-%m-%d_%H-%M-%S_UTC");
}

// The log's "since" times are compared with this text, so the test and the service it starts must
// run in the same time zone.
std::string local_minute(int number) {
    return post_time(number, "%Y-%m-%d %H:%M", true);
}

// A missing part is reported without ending the test. The npos returned is the largest possible
// value, so in a list of positions it also breaks the ascending order unless it comes last.
std::size_t position(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << "missing: " << part;
    return at;
}

// Runs the fake inside the test process and the service as a program of its own, so a test can
// change what the fake serves between jobs or restart the service while the fake keeps its state.
// service_ is declared after fake_ and is therefore destroyed first, while the fake it was pointed
// at still exists.
class ProfilePartsTest : public testing::Sandbox {
  protected:
    // The base class goes first because the service's home and log lie in the sandbox. The virtual
    // media_delay_ms() is called here rather than in a constructor, so a derived fixture's
    // override takes effect.
    void SetUp() override {
        Sandbox::SetUp();
        FakeInstagramServer::Options options;
        options.posts = 14;
        options.delay_ms = media_delay_ms();
        options.report_unanswered = false;
        fake_ = std::make_unique<FakeInstagramServer>(options);
        fake_->start();
        start_service();
    }

    virtual int media_delay_ms() const { return 0; }

    // The old service is destroyed before the new one is built; a plain assignment would build the
    // new one first and have two of them on the same home and log for a while. The home folder is
    // kept, so what the service stored there survives the restart.
    void start_service() {
        service_.reset();
        service_ = std::make_unique<ServiceProgram>(fake_->host_map(), sandbox_dir() / "home",
                                                    sandbox_dir() / "service.log");
    }

    // A failed ASSERT leaves only this helper: the test calling it is marked as failed but runs
    // on.
    void sign_in() {
        auto [status, answer] = service_->post("/api/auth", Json{{"sessionid", FAKE_SESSION_ID}});
        ASSERT_EQ(status, 200) << answer.dump();
    }

    // Target and folder are set last and replace whatever the request holds for them, so every job
    // of these tests writes below downloads().
    std::string start(Json request) {
        request["target"] = "fake_user";
        request["download_dir"] = downloads().string();
        return service_->start_download(request);
    }

    Json download(Json request) { return service_->wait_for_job(start(request), 120s); }

    fs::path downloads() const { return sandbox_dir() / "downloads"; }
    fs::path profile_dir() const { return downloads() / "fake_user"; }

    std::unique_ptr<FakeInstagramServer> fake_;
    std::unique_ptr<ServiceProgram> service_;
};

const std::set<std::string> STORY_FILES = {
    "2024-01-02_03-05-05_UTC.jpg", "2024-01-02_03-06-05_UTC.jpg", "2024-01-02_03-06-05_UTC.mp4",
    "2024-01-02_03-07-05_UTC.jpg"};

// Tests for a subset, not for equality, because stories share the profile's folder with the files
// of its posts.
bool holds_story_files(const std::set<std::string>& files) {
    for (const std::string& name : STORY_FILES)
        if (!files.contains(name))
            return false;
    return true;
}

// The request names stories first and posts not at all, yet posts must run, and run first: the
// order is the service's own and posts are on unless switched off.
TEST_F(ProfilePartsTest, EveryPartRunsInOrderIntoItsFolder) {
    sign_in();
    const Json job = download(Json{{"username", "fake_user"},
                                   {"stories", true},
                                   {"highlights", true},
                                   {"tagged", true},
                                   {"reels", true},
                                   {"igtv", true}});
    ASSERT_EQ(job["status"], "completed") << job.dump(1);
    EXPECT_EQ(job["parts"],
              Json::parse(R"(["posts", "tagged", "reels", "igtv", "highlights", "stories"])"));
    // The progress of a finished job still names the last part that ran.
    EXPECT_EQ(job["progress"]["part"], "stories");

    const std::string logs = job["logs"].get<std::string>();
    // Each part's heading must come before its own "Retrieving" line and after the previous
    // part's, so ascending positions show that the parts ran one after another without mixing.
    const std::size_t order[] = {
        position(logs, "Downloading profile posts...\n"),
        position(logs, "\nDownloading tagged posts...\n"),
        position(logs, "Retrieving tagged posts for profile fake_user."),
        position(logs, "\nDownloading reels...\n"),
        position(logs, "Retrieving reels videos for profile fake_user."),
        position(logs, "\nDownloading IGTV videos...\n"),
        position(logs, "Retrieving IGTV videos for profile fake_user."),
        position(logs, "\nDownloading highlights...\n"),
        position(logs, "Retrieving highlights \"Summer\" from profile fake_user"),
        position(logs, "\nDownloading stories...\n"),
        position(logs, "Retrieving stories from profile fake_user."),
    };
    EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order))) << logs;
    EXPECT_TRUE(logs.ends_with("\nDownload completed successfully!\n")) << logs;

    const std::set<std::string> profile_files = files_in(profile_dir());
    for (int number : {1, 5, 14})
        EXPECT_TRUE(profile_files.contains(post_stem(number) + ".txt")) << number;
    EXPECT_TRUE(holds_story_files(profile_files));
    // The fake's video holds its own path, which shows that the .mp4 carries the second story's
    // video and not some other answer.
    EXPECT_NE(read_file(profile_dir() / "2024-01-02_03-06-05_UTC.mp4").find("/fake/stories/2.mp4"),
              std::string::npos);
    // Tagged posts are the hashtag's posts, taken by others.
    const std::set<std::string> tagged = files_in(profile_dir() / ":tagged");
    EXPECT_TRUE(tagged.contains(post_stem(14) + ".txt"));
    EXPECT_EQ(read_file(profile_dir() / ":tagged" / (post_stem(14) + ".txt")),
              "Fake post 14 #cats\n");
    const std::set<std::string> summer = files_in(profile_dir() / "Summer");
    EXPECT_TRUE(summer.contains("2024-01-01_03-05-05_UTC.jpg")) << ::testing::PrintToString(summer);
    EXPECT_TRUE(summer.contains("2024-01-01_03-06-05_UTC.mp4")) << ::testing::PrintToString(summer);
}

// Three runs against one stored stamp: the first finds none and takes all 14 posts, the second
// takes the two added since post 14, the third finds nothing newer than post 16.
TEST_F(ProfilePartsTest, OnlyNewTakesThePostsAddedSinceTheLastRun) {
    const Json first = download(Json{{"only_new", true}});
    ASSERT_EQ(first["status"], "completed") << first.dump(1);
    EXPECT_NE(first["logs"].get<std::string>().find("Found 14 new posts.\n"), std::string::npos)
        << first.dump(1);
    // The stamp is kept in the service's home under a section named after the target, not in the
    // download folder.
    const std::string stamps =
        read_file(sandbox_dir() / "home/.config/fotowellpro/latest-stamps.ini");
    EXPECT_TRUE(stamps.starts_with("[fake_user]\npost-timestamp = ")) << stamps;

    // An old post's file gone: a run for new posts only must not fetch it.
    fs::remove(profile_dir() / (post_stem(1) + ".jpg"));
    // The added posts continue the numbering, so they are 15 and 16.
    fake_->add_profile_posts(2);
    const Json second = download(Json{{"only_new", true}});
    ASSERT_EQ(second["status"], "completed") << second.dump(1);
    EXPECT_NE(second["logs"].get<std::string>().find("Found 2 new posts since " + local_minute(14) +
                                                     ".\n"),
              std::string::npos)
        << second.dump(1);
    const std::set<std::string> files = files_in(profile_dir());
    EXPECT_TRUE(files.contains(post_stem(15) + ".jpg"));
    EXPECT_TRUE(files.contains(post_stem(16) + ".txt"));
    EXPECT_FALSE(files.contains(post_stem(1) + ".jpg"));

    const Json third = download(Json{{"only_new", true}});
    ASSERT_EQ(third["status"], "completed") << third.dump(1);
    EXPECT_NE(
        third["logs"].get<std::string>().find("No new posts since " + local_minute(16) + ".\n"),
        std::string::npos)
        << third.dump(1);
}

// One failing part does not fail the job: the status stays "completed" and error_message null, so
// the log is where the failure shows, once when it happens and again in the closing summary.
TEST_F(ProfilePartsTest, AFailingPartIsNamedAndTheOthersStillRun) {
    fake_->fail_query(HIGHLIGHTS_QUERY);
    sign_in();
    const Json job = download(Json{{"username", "fake_user"},
                                   {"posts", false},
                                   {"highlights", true},
                                   {"stories", true},
                                   {"tagged", true}});
    ASSERT_EQ(job["status"], "completed") << job.dump(1);
    EXPECT_TRUE(job["error_message"].is_null());
    const std::string logs = job["logs"].get<std::string>();
    EXPECT_EQ(logs.find("Downloading profile posts..."), std::string::npos);
    EXPECT_NE(logs.find("ERROR: Downloading highlights failed: "), std::string::npos) << logs;
    EXPECT_TRUE(
        logs.ends_with(logs.substr(logs.rfind("\nDownload completed, but some parts "
                                              "failed:\n  highlights: "))))
        << logs;
    EXPECT_EQ(logs.find("Download completed successfully!"), std::string::npos);
    EXPECT_TRUE(holds_story_files(files_in(profile_dir())));
    EXPECT_TRUE(files_in(profile_dir() / ":tagged").contains(post_stem(3) + ".txt"));
    // The highlights fail before any of them is stored, so not even the folder of "Summer" may
    // appear.
    EXPECT_FALSE(fs::exists(profile_dir() / "Summer"));
}

// There is no sign_in() here. A part skipped for want of a session does not count as failed, so
// the log still ends with the plain success message.
TEST_F(ProfilePartsTest, StoriesAndHighlightsWithoutSessionAreSkipped) {
    const Json job = download(Json{{"posts", false}, {"stories", true}, {"highlights", true}});
    ASSERT_EQ(job["status"], "completed") << job.dump(1);
    const std::string logs = job["logs"].get<std::string>();
    EXPECT_NE(logs.find("\nDownloading highlights...\nSkipping highlights: needs a session.\n"),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find("\nDownloading stories...\nSkipping stories: needs a session.\n"),
              std::string::npos)
        << logs;
    EXPECT_TRUE(logs.ends_with("\nDownload completed successfully!\n")) << logs;
    EXPECT_TRUE(files_in(profile_dir()).empty());
}

// Media answers slow enough to cancel in the middle of the stories.
class SlowProfilePartsTest : public ProfilePartsTest {
  protected:
    // With four story files at 400 ms each, fetched one after another, the stories take about 1.6
    // s, which leaves room for the 20 ms polling to see them begin and for the cancel to land
    // before they end.
    int media_delay_ms() const override { return 400; }
};

// Tagged posts run before stories, so at the cancel one part is finished and one is half done. The
// resume, by a newly started service, must take up the second without repeating the first.
TEST_F(SlowProfilePartsTest, CancelDuringStoriesResumesWithTheStoriesAfterARestart) {
    sign_in();
    const std::string id = start(
        Json{{"username", "fake_user"}, {"posts", false}, {"tagged", true}, {"stories", true}});
    // Both waiting loops below share this one deadline.
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    Json job;
    // Also ends when the job stops running, so a job that fails early is reported by the assertion
    // below at once instead of after two minutes.
    do {
        std::this_thread::sleep_for(20ms);
        job = service_->get("/api/jobs/" + id).second;
    } while (job["progress"]["part"] != "stories" && job["status"] == "running" &&
             std::chrono::steady_clock::now() < give_up);
    ASSERT_EQ(job["progress"]["part"], "stories") << job.dump(1);
    ASSERT_EQ(service_->post("/api/jobs/" + id + "/cancel", Json::object()).first, 200);
    // The runner stops before the next item, with the task list saved.
    do {
        std::this_thread::sleep_for(50ms);
        // The log line is awaited because the answer to the cancel request does not by itself show
        // that the runner has stopped.
        job = service_->get("/api/jobs/" + id).second;
    } while (job["logs"].get<std::string>().find("Download cancelled: ") == std::string::npos &&
             std::chrono::steady_clock::now() < give_up);
    ASSERT_EQ(job["status"], "cancelled") << job.dump(1);
    // Guards the test itself: had all stories arrived already, the resume would have nothing left
    // to prove.
    EXPECT_FALSE(holds_story_files(files_in(profile_dir())))
        << "the stories ended before the cancel";
    std::this_thread::sleep_for(1500ms);

    // The job id stays valid although the process is new, so the job must have been read back from
    // the home folder.
    start_service();
    ASSERT_EQ(service_->post("/api/jobs/" + id + "/resume", Json::object()).first, 200);
    job = service_->wait_for_job(id, 120s);
    ASSERT_EQ(job["status"], "completed") << job.dump(1);
    const std::string logs = job["logs"].get<std::string>();
    // Only the log after the last resume marker is searched, as the first run's part also holds
    // the tagged posts' heading.
    const std::string resumed = logs.substr(logs.rfind("\n--- Resuming task ---\n"));
    EXPECT_NE(resumed.find("Continuing with the stories.\n\nDownloading stories...\n"),
              std::string::npos)
        << resumed;
    EXPECT_EQ(resumed.find("Downloading tagged posts"), std::string::npos) << resumed;
    EXPECT_TRUE(holds_story_files(files_in(profile_dir())));
}

}  // namespace
}  // namespace fotowell::fake_instagram
