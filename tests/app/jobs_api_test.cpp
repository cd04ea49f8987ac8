/*
 * Drives the job endpoints over HTTP against a RunningService whose downloads are replaced by a
 * GatedRunner. A typical test starts a job by POST, waits until it is held at its gate, cancels,
 * resumes, deletes or clears it, then opens the gate and polls until the job settles. The fixture
 * shares the runner with the service, so a test can compare what the API reports with what was
 * really run. Together the tests pin down the answers' exact shape, which states allow which
 * action, and that runs of one job or one folder take turns.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "api_client.hpp"
#include "gated_runner.hpp"
#include "running_service.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

class JobsApiTest : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        fs::create_directories(sandbox_dir() / "static");
        app::LocalService::Options opts;
        opts.startup_refresh = false;  // no session migration or fetch from the real home
        opts.request_log = false;
        opts.static_dir = sandbox_dir() / "static";
        opts.runtime.download_dir = sandbox_dir() / "downloads";
        opts.settings_file = sandbox_dir() / "settings.json";
        opts.runner = runner;
        service = std::make_unique<RunningService>(opts);
        client = std::make_unique<httplib::Client>(service->client());
    }
    // The gates open before the service goes away, because a run blocked in GatedRunner::run has
    // no other way to finish; cancelling its job would not wake it.
    void TearDown() override {
        runner->open_all();
        client.reset();
        service.reset();
        Sandbox::TearDown();
    }

    std::string start(const std::string& body) {
        ApiAnswer answer = api_post(*client, "/api/download", body);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.body.value("job_id", "");
    }
    nlohmann::ordered_json job(const std::string& id) {
        return api_get(*client, "/api/jobs/" + id).body;
    }
    std::string status_of(const std::string& id) { return job(id).value("status", ""); }
    // Polls the status, so a state that passes quickly can be missed. Tests wait for "running"
    // only while the target's gate is still closed, which holds the job in that state.
    bool reaches(const std::string& id, const std::string& status) {
        return eventually([&] { return status_of(id) == status; });
    }
    std::string logs_of(const std::string& id) { return job(id).value("logs", ""); }

    // The service gets a copy of this pointer, so both sides use the same gates and counters.
    // GoogleTest builds a new fixture for each test, so the counts start at zero and all gates
    // start closed.
    std::shared_ptr<GatedRunner> runner = std::make_shared<GatedRunner>();
    std::unique_ptr<RunningService> service;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(JobsApiTest, DownloadRegistersAPendingJobAndItsObject) {
    ApiAnswer started = api_post(*client, "/api/download", R"({"target": "@NatGeo"})");
    ASSERT_EQ(started.status, 200);
    const std::string id = started.body["job_id"];
    // The pattern is that of a random UUID: the third group starts with the version digit 4 and
    // the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(started.body, nlohmann::ordered_json({{"job_id", id}, {"status", "pending"}}));

    ASSERT_TRUE(reaches(id, "running"));
    nlohmann::ordered_json listed = api_get(*client, "/api/jobs").body;
    ASSERT_EQ(listed.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& item : listed[0].items())
        keys.push_back(item.key());
    // The JSON type keeps insertion order, so this comparison fixes the order of the keys as well
    // as their names.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"job_id", "target", "target_type", "status", "logs",
                                        "error_message", "progress", "parts", "resume_queued"}));
    EXPECT_EQ(listed[0]["target"], "NatGeo");
    EXPECT_EQ(listed[0]["target_type"], "profile");
    EXPECT_EQ(listed[0]["error_message"], nullptr);
    EXPECT_EQ(listed[0]["progress"],
              nlohmann::ordered_json({{"done", 0}, {"total", nullptr}, {"part", nullptr}}));
    EXPECT_EQ(listed[0]["parts"], nlohmann::ordered_json({"posts"}));

    // The job keeps the target as "NatGeo", but the runner looks gates up in lower case. Opening
    // the gate lets the run set its progress to 1 of 1, where it was 0 of an unknown total before.
    runner->open("natgeo");
    ASSERT_TRUE(reaches(id, "completed"));
    EXPECT_EQ(job(id)["progress"],
              nlohmann::ordered_json({{"done", 1}, {"total", 1}, {"part", nullptr}}));
    EXPECT_EQ(logs_of(id), "run started\n\nDownload completed successfully!\n");
}

TEST_F(JobsApiTest, HashtagTargetsAndALoneAtSign) {
    const std::string tag = start(R"({"target": "#cats"})");
    EXPECT_EQ(job(tag)["target"], "#cats");
    EXPECT_EQ(job(tag)["target_type"], "hashtag");
    // The leading "@" is dropped from "@NatGeo", but a lone one has to stay, since dropping it
    // would leave an empty target.
    const std::string at = start(R"({"target": "@"})");
    EXPECT_EQ(job(at)["target"], "@");
    EXPECT_EQ(job(at)["target_type"], "profile");
}

TEST_F(JobsApiTest, RefusedBodiesCreateNoJob) {
    struct Case {
        const char* body;
        int status;
    };
    // A target that is a string but blank answers 400. A missing field, a wrong type, a body that
    // is not an object and text that is not JSON answer 422; "yes" is not accepted as a boolean,
    // nor null as a pattern.
    for (const Case& c :
         {Case{R"({"target": ""})", 400}, Case{R"({"target": "  "})", 400}, Case{R"({})", 422},
          Case{R"({"target": 5})", 422}, Case{R"({"target": "x", "download_videos": "yes"})", 422},
          Case{R"({"target": "x", "dirname_pattern": null})", 422},
          Case{R"({"target": "x", "username": 3})", 422}, Case{R"(["target"])", 422},
          Case{"not json", 422}, Case{"", 422}}) {
        ApiAnswer answer = api_post(*client, "/api/download", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body;
        EXPECT_TRUE(answer.body.contains("detail")) << c.body;
    }
    EXPECT_EQ(api_get(*client, "/api/jobs").body, nlohmann::ordered_json::array());
    // Unknown fields are ignored.
    EXPECT_EQ(api_post(*client, "/api/download", R"({"target": "x", "colour": "red"})").status,
              200);
}

TEST_F(JobsApiTest, UnknownJobIdsAnswer404JobNotFound) {
    const nlohmann::ordered_json not_found = {{"detail", "Job not found"}};
    const std::string id = "/api/jobs/00000000-0000-4000-8000-000000000000";
    // The last request is a GET on the path that clears the history when it is posted to. Read
    // with GET, "clear" is just another job id that does not exist.
    for (ApiAnswer answer :
         {api_get(*client, id), api_post(*client, id + "/cancel"),
          api_post(*client, id + "/resume"), api_delete(*client, id),
          api_post(*client, id + "/clear-logs"), api_get(*client, "/api/jobs/clear")}) {
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, not_found);
    }
    EXPECT_EQ(api_get(*client, "/api/jobs/").status, 404);
    EXPECT_EQ(api_post(*client, "/api/jobs").status, 405);
}

TEST_F(JobsApiTest, ActiveJobsCannotBeDeletedButCancelledOnesCanWhileTheirRunFinishes) {
    const std::string id = start(R"({"target": "natgeo"})");
    ASSERT_TRUE(reaches(id, "running"));
    ApiAnswer refused = api_delete(*client, "/api/jobs/" + id);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["detail"], "Cannot delete an active task. Please cancel it first.");

    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/cancel").body,
              nlohmann::ordered_json({{"status", "success"}}));
    // Cancelling shows in the status at once, while the run is still held at its gate. That gap
    // between status and run is what the deletion below relies on.
    EXPECT_EQ(status_of(id), "cancelled");
    EXPECT_EQ(runner->running(), 1);  // the run has not noticed yet
    ApiAnswer deleted = api_delete(*client, "/api/jobs/" + id);
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body["message"], "Task " + id + " deleted.");

    // The run now ends after its job has left the list, and its last status and log calls must not
    // bring the job back.
    runner->open("natgeo");
    EXPECT_TRUE(eventually([&] { return runner->running() == 0; }));
    EXPECT_EQ(api_get(*client, "/api/jobs").body, nlohmann::ordered_json::array());
}

TEST_F(JobsApiTest, ResumeOnlyStoppedJobsAndNeverTwoRunsOfOneJob) {
    const std::string id = start(R"({"target": "natgeo"})");
    ASSERT_TRUE(reaches(id, "running"));
    ApiAnswer early = api_post(*client, "/api/jobs/" + id + "/resume");
    EXPECT_EQ(early.status, 400);
    EXPECT_EQ(early.body["detail"], "Only stopped or failed tasks can be resumed.");

    api_post(*client, "/api/jobs/" + id + "/cancel");
    // The first run is still on its post: the resume waits for it.
    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/resume").status, 200);
    // The resume was accepted but only queued: the job stays "cancelled" and no second run is
    // counted until the first one has ended.
    EXPECT_EQ(status_of(id), "cancelled");
    EXPECT_EQ(runner->runs_of(id), 1);

    // One opening serves both runs. The first passes the gate, finds the stop request and ends
    // cancelled; the second finds the gate already open and completes, which also shows that the
    // old stop request no longer applies to it.
    runner->open("natgeo");
    ASSERT_TRUE(
        eventually([&] { return runner->runs_of(id) == 2 && status_of(id) == "completed"; }));
    EXPECT_EQ(runner->most_parallel_per_job(), 1);
    // The order tells the whole story: the waiting note is written while the first run is still
    // held, and the resuming line comes only after that run has logged its own cancellation.
    EXPECT_EQ(logs_of(id),
              "run started\n"
              "\nCancellation requested...\n"
              "\nWaiting for the current run to stop before resuming...\n"
              "\nDownload cancelled: Download cancelled by user.\n"
              "\n--- Resuming task ---\n"
              "run started\n"
              "\nDownload completed successfully!\n");
    // A completed job is not a stopped or failed one, so it cannot be resumed.
    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/resume").status, 400);
}

// A removed job leaves nothing running: neither the run that is finishing its
// post nor a resume queued behind it, and its folder is free for a new job.
TEST_F(JobsApiTest, RemovingAStoppedJobStopsItsRunAndDropsAQueuedResume) {
    struct Case {
        const char* target;
        bool resume_queued;
        bool clear_history;
    };
    // The four cases cross the two ways of removing a job, by its id or by clearing the history,
    // with having a resume queued or not. Each uses its own target, so a gate opened in one case
    // does not let the next one through.
    for (const Case& c : {Case{"del_finishing", false, false}, Case{"del_queued", true, false},
                          Case{"clear_finishing", false, true}, Case{"clear_queued", true, true}}) {
        SCOPED_TRACE(c.target);
        const std::string body = std::string(R"({"target": ")") + c.target + "\"}";
        const std::string id = start(body);
        ASSERT_TRUE(reaches(id, "running"));
        api_post(*client, "/api/jobs/" + id + "/cancel");
        if (c.resume_queued) {
            ASSERT_EQ(api_post(*client, "/api/jobs/" + id + "/resume").status, 200);
            EXPECT_EQ(job(id)["resume_queued"], true);
        }
        if (c.clear_history)
            api_post(*client, "/api/jobs/clear");
        else
            EXPECT_EQ(api_delete(*client, "/api/jobs/" + id).status, 200);
        EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/cancel").status, 404);
        EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/resume").status, 404);

        runner->open(c.target);
        // The new job has the same target and so the same folder. It can complete only if the
        // removed job has given that folder up.
        const std::string next = start(body);
        ASSERT_TRUE(reaches(next, "completed"));
        // An absence can only be watched for a while: a dropped resume must not start within 200
        // ms. Runs are counted by job id, so the new job's run does not disturb the count.
        EXPECT_FALSE(
            eventually([&] { return runner->runs_of(id) > 1; }, std::chrono::milliseconds(200)));
    }
}

TEST_F(JobsApiTest, FailedJobsResumeWithTheirMessageCleared) {
    const std::string id = start(R"({"target": "failing"})");
    runner->open("failing");
    ASSERT_TRUE(reaches(id, "failed"));
    EXPECT_EQ(job(id)["error_message"], "boom");
    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/resume").status, 200);
    // The status is still "failed" from the first run, so waiting for that alone would prove
    // nothing. The runner sets "running" before it counts a run, so once the count is 2, a
    // "failed" status can only come from the second run.
    ASSERT_TRUE(eventually([&] { return runner->runs_of(id) == 2; }));
    EXPECT_TRUE(reaches(id, "failed"));
    EXPECT_NE(logs_of(id).find("\n--- Resuming task ---\nrun started\n"), std::string::npos);
}

TEST_F(JobsApiTest, JobsOnTheSameFolderWaitForEachOther) {
    const std::string first = start(R"({"target": "natgeo"})");
    ASSERT_TRUE(reaches(first, "running"));
    // The address differs in form and letter case but leads to the same folder as the first job.
    // The job after the next has the same target with another download folder, so it may run
    // alongside: the folder decides, not the name.
    const std::string same = start(R"({"target": "https://www.instagram.com/NatGeo/"})");
    const std::string other = start(R"({"target": "nasa"})");
    const std::string elsewhere =
        start(R"({"target": "natgeo", "download_dir": ")" + (sandbox_dir() / "b").string() + "\"}");
    ASSERT_TRUE(reaches(other, "running"));
    ASSERT_TRUE(reaches(elsewhere, "running"));
    // A new job is "pending" in any case, so the test waits for the log line that shows it is
    // really queued behind the first.
    ASSERT_TRUE(eventually([&] { return logs_of(same).find("same folder") != std::string::npos; }));
    EXPECT_EQ(status_of(same), "pending");
    EXPECT_EQ(logs_of(same), "Waiting for another task using the same folder to finish...\n");
    EXPECT_EQ(runner->runs_of(same), 0);

    runner->open("natgeo");
    ASSERT_TRUE(reaches(first, "completed"));
    ASSERT_TRUE(reaches(same, "completed"));
    EXPECT_EQ(runner->runs_of(same), 1);
}

TEST_F(JobsApiTest, CancellingAWaitingJobGivesUpItsTurn) {
    const std::string first = start(R"({"target": "natgeo"})");
    ASSERT_TRUE(reaches(first, "running"));
    const std::string waiting = start(R"({"target": "natgeo"})");
    // Cancelling before this line appears could hit a job that has not yet joined the queue, which
    // would be a different case.
    ASSERT_TRUE(
        eventually([&] { return logs_of(waiting).find("same folder") != std::string::npos; }));
    api_post(*client, "/api/jobs/" + waiting + "/cancel");
    runner->open("natgeo");
    ASSERT_TRUE(reaches(first, "completed"));
    EXPECT_EQ(status_of(waiting), "cancelled");
    // The job was cancelled while it waited, so its turn passes without the runner ever being
    // called.
    EXPECT_EQ(runner->runs_of(waiting), 0);
}

TEST_F(JobsApiTest, ClearKeepsActiveJobsInOrderAndClearLogsKeepsTheRun) {
    EXPECT_EQ(api_post(*client, "/api/jobs/clear").body,
              nlohmann::ordered_json(
                  {{"status", "success"}, {"message", "Cleared completed task history."}}));
    // These gates are opened ahead of their jobs, so both runs go straight through, and the name
    // "failed" makes the second one fail. "busy" stays closed, which keeps its first job running
    // and its second one pending behind it.
    runner->open("done");
    runner->open("failed");
    const std::string done = start(R"({"target": "done"})");
    const std::string busy = start(R"({"target": "busy"})");
    const std::string failed = start(R"({"target": "failed"})");
    const std::string stopped = start(R"({"target": "stopped"})");
    const std::string waiting = start(R"({"target": "busy"})");
    ASSERT_TRUE(reaches(done, "completed"));
    ASSERT_TRUE(reaches(failed, "failed"));
    api_post(*client, "/api/jobs/" + stopped + "/cancel");
    // Its run must have written its first line, or that line would come after the clearing.
    ASSERT_TRUE(eventually([&] { return logs_of(busy) == "run started\n"; }))
        << job(busy).dump() << "\n"
        << api_get(*client, "/api/jobs").body.dump();

    ApiAnswer cleared = api_post(*client, "/api/jobs/" + busy + "/clear-logs");
    EXPECT_EQ(cleared.body["message"], "Logs for task " + busy + " cleared.");
    EXPECT_EQ(logs_of(busy), "");

    api_post(*client, "/api/jobs/clear");
    nlohmann::ordered_json listed = api_get(*client, "/api/jobs").body;
    // Of five jobs the completed, the failed and the cancelled one are gone. The running and the
    // pending one remain in the order they were started.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["job_id"], busy);
    EXPECT_EQ(listed[1]["job_id"], waiting);

    runner->open("busy");
    ASSERT_TRUE(reaches(busy, "completed"));
    // Clearing emptied the log but left the run alone: what it writes afterwards goes into the
    // emptied log, without the earlier "run started".
    EXPECT_EQ(logs_of(busy), "\nDownload completed successfully!\n");
}

TEST_F(JobsApiTest, CancelAndResumeRacingRunsNeverOverlap) {
    runner->open_all();
    for (int round = 0; round < 20; ++round) {
        const std::string id = start(R"({"target": "race"})");
        for (int i = 0; i < 5; ++i) {
            // Both threads join at the end of each pass, so the two requests race each other but
            // never those of the next pass, and the id they capture by reference outlives them.
            std::jthread canceller([&] { api_post(*client, "/api/jobs/" + id + "/cancel"); });
            std::jthread resumer([&] { api_post(*client, "/api/jobs/" + id + "/resume"); });
        }
        // All the threads have been joined by now, so no resume request can arrive after this
        // cancel.
        api_post(*client, "/api/jobs/" + id + "/cancel");
        ASSERT_TRUE(eventually([&] { return runner->running() == 0; }));
        EXPECT_EQ(status_of(id), "cancelled");
    }
    // The runner keeps its peaks over all 20 rounds, so one check at the end covers them all.
    // Every round uses the target "race", so a run left over from one job would also show as a 2
    // when it overlapped the next job's run.
    EXPECT_EQ(runner->most_parallel_per_job(), 1);
    EXPECT_EQ(runner->most_parallel_per_target(), 1);
}

}  // namespace
}  // namespace fotowell::testing
