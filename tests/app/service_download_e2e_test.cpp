/*
 * Runs whole downloads in the real program against a fake Instagram on loopback, covering cancel
 * and resume, jobs side by side, deletion, and the saved job list across restarts. The host map in
 * the child's environment sends its requests to the fake, whose count of media requests shows what
 * was really fetched. Tests start a job, poll the API until it reaches a status, and then compare
 * the folder with the expected posts. Restarting the program within a test keeps the same home and
 * configuration folders, and the fake lives on with its counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api_client.hpp"
#include "fake_instagram.hpp"
#include "service_process.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using Json = nlohmann::ordered_json;

// The standalone program driven through its API as the UI drives it, with the
// real runner working against the outside service faked on loopback.
class ServiceDownloadTest : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        // Made once and not in launch(), so that a restarted program finds the home its
        // predecessor left.
        fs::create_directories(sandbox_dir() / "home");
        launch();
    }
    // Starts the program, ending the one before (as closing it would).
    void launch() {
        // The old client is bound to the old port, so it goes along with the process. Each start
        // takes a fresh port, but XDG_CONFIG_HOME stays the same, and that is how saved jobs come
        // back after a restart.
        client.reset();
        process.reset();
        port = free_loopback_port();
        process = std::make_unique<ServiceProcess>(
            std::map<std::string, std::string>{
                {"FOTOWELL_PORT", std::to_string(port)},
                {"HOME", (sandbox_dir() / "home").string()},
                {"XDG_CONFIG_HOME", (sandbox_dir() / "xdg").string()},
                {"FOTOWELL_HOST_MAP", instagram.hosts.value()},
                {"FOTOWELL_DISABLE_PAUSE", "1"},
                {"FOTOWELL_REMOTE_CONFIG_URL", ""}},
            sandbox_dir() / "output.txt");
        ASSERT_TRUE(process->wait_ready(port)) << read_text(sandbox_dir() / "output.txt");
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }
    void TearDown() override {
        client.reset();
        process.reset();
        Sandbox::TearDown();
    }

    fs::path downloads() const { return sandbox_dir() / "downloads"; }

    // Every post's media file answers only after seconds, so runs overlap
    // and requests reach them mid-walk.
    void slow_media(double seconds) {
        for (const auto& [path, body] : FakeInstagram::MEDIA) {
            // Each call begins from the standard answer and changes only the delay, so
            // slow_media(0) later in a test makes the files quick again.
            Answer answer = FakeInstagram::media_answer(path);
            answer.delay_seconds = seconds;
            instagram.serve_media(path, answer);
        }
    }

    // Posts a download and returns its job id. The answer comes while the job is still "pending",
    // so callers must wait with reaches() before looking at results. The parallel_downloads key is
    // left out unless given, which leaves the number to the program. The checks are EXPECT because
    // ASSERT can't be used in a function that returns a value.
    std::string start(const std::string& target, const fs::path& folder,
                      std::optional<int> parallel_downloads = std::nullopt) {
        Json body{{"target", target}, {"download_dir", folder.string()}};
        if (parallel_downloads)
            body["parallel_downloads"] = *parallel_downloads;
        ApiAnswer answer = api_post(*client, "/api/download", body.dump());
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body["status"], "pending");
        return answer.body["job_id"].get<std::string>();
    }

    // Keeps the order in which the API lists the jobs, which the test of clearing compares.
    std::vector<Json> jobs() {
        std::vector<Json> list;
        for (const Json& entry : api_get(*client, "/api/jobs").body)
            list.push_back(entry);
        return list;
    }

    // Gives JSON null for an id that isn't listed. Reading "status" from that null yields another
    // null, which equals no status text, so reaches() simply goes on polling.
    Json job(const std::string& id) {
        for (const Json& entry : jobs())
            if (entry["job_id"] == id)
                return entry;
        return nullptr;
    }

    // Waits up to 30 seconds and doesn't stop early when the job ends in some other status, which
    // is why callers print the job on failure. A status that passes between two polls is missed,
    // so tests waiting for "running" slow down the fake's answers first.
    bool reaches(const std::string& id, const std::string& status) {
        return eventually([&] { return job(id)["status"] == status; }, std::chrono::seconds(30));
    }

    // Tells when a cancelled run has really ended: the status changes as soon as the cancel is
    // answered, but the runner adds its closing line later. The is_object() check matters because
    // entry is const, and a const null can't be indexed by key.
    bool log_ends_with(const std::string& id, const std::string& tail) {
        return eventually(
            [&] {
                const Json entry = job(id);
                return entry.is_object() && entry["logs"].get<std::string>().ends_with(tail);
            },
            std::chrono::seconds(30));
    }

    // Media requests stop growing once no runner is left working.
    void wait_for_runners_to_settle() {
        std::size_t seen = instagram.media_requests();
        // Four equal readings in a row, 250 ms apart, make one second without a new request, and
        // any growth starts the count again. The tests that call this delay media by 0.3 seconds,
        // well below that second, so a runner waiting for one file isn't taken for a finished one.
        for (int quiet = 0; quiet < 4;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const std::size_t now = instagram.media_requests();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
    }

    std::string cancel_line = "\nDownload cancelled: Download cancelled by user.\n";
    // Declared before process, so it is destroyed after it and the program never outlives the
    // service it downloads from.
    FakeInstagram instagram;
    int port = 0;
    std::unique_ptr<ServiceProcess> process;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ServiceDownloadTest, ProfileAndHashtagDownloadsRunToCompletion) {
    // The target is given as a full address here, and the job must report it as plain "ann", which
    // also names the folder. A hashtag keeps its "#" in both places.
    const std::string ann = start("https://www.instagram.com/ann/", downloads());
    const std::string cats = start("#cats", downloads());
    ASSERT_TRUE(reaches(ann, "completed")) << job(ann).dump(2);
    ASSERT_TRUE(reaches(cats, "completed")) << job(cats).dump(2);

    const Json done = job(ann);
    EXPECT_EQ(done["target"], "ann");
    EXPECT_EQ(done["target_type"], "profile");
    EXPECT_EQ(done["error_message"], nullptr);
    // Progress counts posts, not files, and both numbers match the three posts in the profile line
    // of the log below.
    EXPECT_EQ(done["progress"], (Json{{"done", 3}, {"total", 3}, {"part", "posts"}}));
    EXPECT_TRUE(done["logs"].get<std::string>().starts_with(
        "Initializing download engine for job " + ann +
        "...\nNo username provided. Running anonymously.\nResolving profile: ann...\n"
        "Profile: ann | Followers: 42 | Posts: 3\nDownloading profile posts...\n"));
    EXPECT_TRUE(done["logs"].get<std::string>().ends_with("\nDownload completed successfully!\n"));
    EXPECT_EQ(job(cats)["target"], "#cats");
    expect_exactly_the_posts(downloads() / "ann");
    expect_exactly_the_posts(downloads() / "#cats");
}

TEST_F(ServiceDownloadTest, CancelDuringResolutionThenResumeFromTheResumeFile) {
    // A slow answer keeps the job resolving while the cancel comes in.
    Answer slow = Answer::json(R"({"graphql": {"hashtag": {"name": "cats", "id": "9",
        "media_count": 3}}, "status": "ok"})");
    slow.delay_seconds = 1;
    instagram.service.on("GET", TAG_INFO_PATH, [slow](const RecordedRequest&) { return slow; });

    const std::string id = start("#cats", downloads());
    ASSERT_TRUE(reaches(id, "running"));
    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/cancel").status, 200);
    ASSERT_TRUE(log_ends_with(id, cancel_line)) << job(id).dump(2);
    // No media request at all shows that the cancel took hold before the walk over the posts
    // began.
    EXPECT_EQ(instagram.media_requests(), 0u);
    EXPECT_EQ(job(id)["status"], "cancelled");

    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/resume").body, (Json{{"status", "success"}}));
    ASSERT_TRUE(reaches(id, "completed")) << job(id).dump(2);
    const std::string logs = job(id)["logs"];
    const auto requested = logs.find("\nCancellation requested...\n");
    // This position needs no check of its own: if the line were missing, npos would be greater
    // than resumed and the comparison below would fail.
    const auto cancelled = logs.find(cancel_line);
    const auto resumed = logs.find("\n--- Resuming task ---\n");
    ASSERT_NE(requested, std::string::npos) << logs;
    ASSERT_NE(resumed, std::string::npos) << logs;
    EXPECT_LT(requested, cancelled);
    EXPECT_LT(cancelled, resumed);
    // The search starts at the resume marker, so only text logged by the second run can satisfy
    // it.
    EXPECT_NE(logs.find("Resuming from ", resumed), std::string::npos) << logs;
    expect_exactly_the_posts(downloads() / "#cats");
}

TEST_F(ServiceDownloadTest, CancelRacingARunningWalkStopsAfterThePostUnderWayAndResumes) {
    slow_media(0.3);
    // One transfer at a time: the counts below are of a walk that fetches one
    // file ahead.
    const std::string id = start("ann", downloads(), 1);
    // Waiting for the first media request puts the cancel in the middle of the walk and not in the
    // resolving stage before it.
    ASSERT_TRUE(
        eventually([&] { return instagram.media_requests() >= 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/cancel").body, (Json{{"status", "success"}}));
    EXPECT_EQ(job(id)["status"], "cancelled");
    ASSERT_TRUE(log_ends_with(id, cancel_line)) << job(id).dump(2);
    wait_for_runners_to_settle();
    // Checked a second time because the runner finishes after the cancel was answered, and its
    // ending must not replace the status.
    EXPECT_EQ(job(id)["status"], "cancelled");
    EXPECT_LT(instagram.media_requests(), 5u);
    const std::set<std::string> left = files_in(downloads() / "ann");
    // This file holds the place where the walk stopped. There must be exactly one for the resume
    // to pick up.
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string& name) { return name.starts_with("iterator_"); }),
              1);

    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/resume").status, 200);
    ASSERT_TRUE(reaches(id, "completed")) << job(id).dump(2);
    expect_exactly_the_posts(downloads() / "ann");
    // The cancelled walk may have fetched the next post's picture ahead of its
    // turn, which the resumed walk fetches again; nothing else comes twice.
    std::size_t fetched_twice = 0;
    for (const auto& [path, count] : instagram.post_media_requests()) {
        EXPECT_TRUE(count == 1 || count == 2) << path << " fetched " << count << " times";
        // Adds 1 for a path fetched twice and 0 otherwise. Counts of 1, 2 and 1 give a total of 1,
        // which passes, while two paths fetched twice would fail below.
        fetched_twice += count == 2;
    }
    EXPECT_LE(fetched_twice, 1u);
    // The resumed job must end at 3 of 3, so posts finished before the cancel count as well.
    EXPECT_EQ(job(id)["progress"], (Json{{"done", 3}, {"total", 3}, {"part", "posts"}}));
}

TEST_F(ServiceDownloadTest, SecondDownloadOfTheSameTargetSkipsFilesOnDisk) {
    const std::string first = start("#cats", downloads());
    ASSERT_TRUE(reaches(first, "completed")) << job(first).dump(2);
    const std::size_t fetched = instagram.media_requests();
    const std::string second = start("#cats", downloads());
    ASSERT_TRUE(reaches(second, "completed")) << job(second).dump(2);
    // Equal counts mean the second run fetched no media at all. It still completes, and logs the
    // files it found as existing.
    EXPECT_EQ(instagram.media_requests(), fetched);
    EXPECT_NE(job(second)["logs"].get<std::string>().find(" exists"), std::string::npos);
    expect_exactly_the_posts(downloads() / "#cats");
}

TEST_F(ServiceDownloadTest, SeveralJobsRunAtOnce) {
    slow_media(0.2);
    // The two "#cats" jobs share a target but not a folder, so neither finds the other's files on
    // disk and both have to fetch them.
    const std::vector<std::string> ids = {start("ann", downloads()), start("#cats", downloads()),
                                          start("#cats", sandbox_dir() / "elsewhere")};
    bool overlapped = false;
    ASSERT_TRUE(eventually(
        [&] {
            int running = 0, completed = 0;
            for (const Json& entry : jobs()) {
                running += entry["status"] == "running";
                completed += entry["status"] == "completed";
            }
            // Overlap is a passing state, so it is noted during the polling and kept once seen. By
            // the time all three jobs are completed, nothing is running any more.
            overlapped = overlapped || running >= 2;
            return completed == 3;
        },
        std::chrono::seconds(60)))
        << Json(jobs()).dump(2);
    EXPECT_TRUE(overlapped);
    expect_exactly_the_posts(downloads() / "ann");
    expect_exactly_the_posts(downloads() / "#cats");
    expect_exactly_the_posts(sandbox_dir() / "elsewhere" / "#cats");
}

TEST_F(ServiceDownloadTest, DeleteDuringARunIsRefusedUntilCancelledAndTheRunEndsUnseen) {
    slow_media(0.3);
    // One transfer at a time: the counts below are of a walk that fetches one
    // file ahead.
    const std::string id = start("ann", downloads(), 1);
    ASSERT_TRUE(
        eventually([&] { return instagram.media_requests() >= 1; }, std::chrono::seconds(20)));
    const ApiAnswer refused = api_delete(*client, "/api/jobs/" + id);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body,
              (Json{{"detail", "Cannot delete an active task. Please cancel it first."}}));

    ASSERT_EQ(api_post(*client, "/api/jobs/" + id + "/cancel").status, 200);
    // Deleting is allowed right after the cancel, without waiting for the runner to stop.
    const ApiAnswer deleted = api_delete(*client, "/api/jobs/" + id);
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body, (Json{{"status", "success"}, {"message", "Task " + id + " deleted."}}));
    EXPECT_EQ(api_get(*client, "/api/jobs/" + id).status, 404);
    // The deleted job's runner may still be finishing a file. Only after it has gone quiet does an
    // empty list show that its last updates didn't bring the job back.
    wait_for_runners_to_settle();
    EXPECT_TRUE(jobs().empty());

    // The removed run gave the folder back: a new job on it runs to the end.
    const std::string again = start("ann", downloads());
    ASSERT_TRUE(reaches(again, "completed")) << job(again).dump(2);
    expect_exactly_the_posts(downloads() / "ann");
}

TEST_F(ServiceDownloadTest, ClearWhileJobsRunKeepsTheActiveOnes) {
    // Finished before the media are slowed, so this is the one completed job when the clear
    // arrives.
    const std::string cats = start("#cats", downloads());
    ASSERT_TRUE(reaches(cats, "completed")) << job(cats).dump(2);
    slow_media(0.3);
    const std::string ann = start("ann", downloads());
    const std::string waiting = start("#cats", sandbox_dir() / "elsewhere");
    ASSERT_TRUE(reaches(ann, "running"));

    EXPECT_EQ(api_post(*client, "/api/jobs/clear").body,
              (Json{{"status", "success"}, {"message", "Cleared completed task history."}}));
    std::vector<std::string> left;
    for (const Json& entry : jobs())
        left.push_back(entry["job_id"]);
    // The second job's status isn't waited for: whether still pending or already running, it is
    // active and must stay. The comparison also fixes the order, the earlier job first.
    EXPECT_EQ(left, (std::vector<std::string>{ann, waiting}));

    ASSERT_TRUE(reaches(ann, "completed")) << job(ann).dump(2);
    ASSERT_TRUE(reaches(waiting, "completed")) << job(waiting).dump(2);
    expect_exactly_the_posts(downloads() / "ann");
    expect_exactly_the_posts(sandbox_dir() / "elsewhere" / "#cats");
}

TEST_F(ServiceDownloadTest, ParentFolderAndMissingSessionThroughTheApi) {
    const Json climbing{{"target", "ann"}, {"download_dir", "../x"}};
    // A bad folder isn't refused by the request itself. The answer still carries a job id, and the
    // error shows up on the job once it has failed.
    const std::string refused = api_post(*client, "/api/download", climbing.dump()).body["job_id"];
    // No session for this user was ever saved in the sandbox, so the job must fall back to an
    // anonymous run instead of failing.
    const Json ghost{
        {"target", "#cats"}, {"username", "ghost"}, {"download_dir", downloads().string()}};
    const std::string anonymous = api_post(*client, "/api/download", ghost.dump()).body["job_id"];

    ASSERT_TRUE(reaches(refused, "failed")) << job(refused).dump(2);
    EXPECT_EQ(job(refused)["error_message"],
              "Invalid download directory path (parent folders '..' not permitted for security).");
    ASSERT_TRUE(reaches(anonymous, "completed")) << job(anonymous).dump(2);
    EXPECT_NE(job(anonymous)["logs"].get<std::string>().find(
                  "Attempting to load session for user: ghost...\n"
                  "Session file for 'ghost' not found. Running anonymously.\n"),
              std::string::npos);
    expect_exactly_the_posts(downloads() / "#cats");
}

TEST_F(ServiceDownloadTest, TasksOutliveTheProgramAndAStoppedOneResumes) {
    const fs::path saved = sandbox_dir() / "xdg" / "fotowellpro" / "fotowell_jobs.json";
    const std::string done = start("#cats", downloads());
    ASSERT_TRUE(reaches(done, "completed"));
    // Two seconds for each media file keep the second job running until the program is closed
    // below.
    slow_media(2.0);
    const std::string cut = start("ann", downloads());
    ASSERT_TRUE(reaches(cut, "running"));
    // Saved within about a second of the change.
    ASSERT_TRUE(eventually(
        [&] { return read_text(saved).find("\"status\":\"running\"") != std::string::npos; }));
    const Json before = job(done);

    launch();
    // The whole entry is compared, so the logs, progress and status of a finished job must all
    // come through the restart unchanged.
    EXPECT_EQ(job(done), before);
    const Json stopped = job(cut);
    EXPECT_EQ(stopped["status"], "cancelled");
    EXPECT_EQ(stopped["error_message"], "Stopped (program closed)");
    EXPECT_EQ(stopped["target"], "ann");
    EXPECT_TRUE(stopped["logs"].get<std::string>().starts_with("Initializing download engine"));
    // The log from before the restart is kept, and the stop is added as its last line.
    EXPECT_TRUE(stopped["logs"].get<std::string>().ends_with("\nStopped (program closed)\n"));

    slow_media(0);
    EXPECT_EQ(api_post(*client, "/api/jobs/" + cut + "/resume").status, 200);
    ASSERT_TRUE(reaches(cut, "completed")) << job(cut).dump(2);
    // Resuming must also clear the message left by the stop, or a completed job would still show
    // an error.
    EXPECT_EQ(job(cut)["error_message"], nullptr);
    EXPECT_TRUE(fs::exists(downloads() / "ann"));

    // Delete and clear take jobs off the saved list too.
    EXPECT_EQ(api_delete(*client, "/api/jobs/" + done).status, 200);
    ASSERT_TRUE(eventually([&] { return read_text(saved).find(done) == std::string::npos; }));
    // Started only once the id has left the file, so the new program can know of the deletion only
    // from the saved list.
    launch();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]["job_id"], cut);
    api_post(*client, "/api/jobs/clear");
    ASSERT_TRUE(eventually([&] { return read_text(saved).find(cut) == std::string::npos; }));
    launch();
    EXPECT_EQ(jobs(), std::vector<Json>{});
}

// A job the caller was told of is on disk before the answer, so a kill right
// after it still leaves the job to resume.
TEST_F(ServiceDownloadTest, AJobAnsweredSurvivesAKillRightAfterTheAnswer) {
    slow_media(2.0);
    const std::string id = start("ann", downloads());
    // Unlike the previous test, this one doesn't wait for the saved file, since the answer alone
    // has to mean that the job is stored.
    process->kill_now();
    launch();
    const Json stopped = job(id);
    ASSERT_TRUE(stopped.is_object()) << Json(jobs()).dump(2);
    EXPECT_EQ(stopped["status"], "cancelled");
    EXPECT_EQ(stopped["error_message"], "Stopped (program closed)");
    slow_media(0);
    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/resume").status, 200);
    EXPECT_TRUE(reaches(id, "completed")) << job(id).dump(2);
}

TEST_F(ServiceDownloadTest, ADamagedTaskListIsMovedAsideAndTheProgramStarts) {
    const fs::path saved = sandbox_dir() / "xdg" / "fotowellpro" / "fotowell_jobs.json";
    const std::string id = start("#cats", downloads());
    ASSERT_TRUE(reaches(id, "completed"));
    ASSERT_TRUE(eventually([&] { return read_text(saved).find(id) != std::string::npos; }));
    // Each damaged copy stays beside the earlier ones.
    struct Case {
        const char* damage;
        const char* aside;
    };
    // The three texts fail in different ways: valid JSON with a number as job_id, JSON cut off in
    // the middle, and an array in place of the object. As the loop goes on, the copies end in
    // ".damaged", ".damaged_2" and ".damaged_3".
    for (const auto& [damage, aside] :
         {Case{"{\"jobs\": [{\"job_id\": 5}]}", ".damaged"}, Case{"{\"jobs\": [", ".damaged_2"},
          Case{"[]", ".damaged_3"}}) {
        // The program has to be gone before the file is overwritten, or it could save its own list
        // over the damaged text.
        process.reset();
        write_text(saved, damage);
        launch();
        EXPECT_EQ(jobs(), std::vector<Json>{}) << damage;
        // The copy set aside must hold the damaged text unchanged, so nothing in it is lost.
        EXPECT_EQ(read_text(fs::path(saved.string() + aside)), damage);
        EXPECT_NE(read_text(sandbox_dir() / "output.txt").find("could not be read"),
                  std::string::npos)
            << damage;
        // A new job is saved again.
        const std::string next = start("#cats", downloads());
        ASSERT_TRUE(eventually([&] { return read_text(saved).find(next) != std::string::npos; }));
        api_post(*client, "/api/jobs/clear");
    }
}

}  // namespace
}  // namespace fotowell::testing
