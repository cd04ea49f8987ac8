/*
 * Checks how a job's log is cut into lines and served to pollers, first on slice_log_lines
 * directly and then over HTTP. The HTTP tests share a fixture that starts a RunningService with
 * SlowLogRunner, so a download request yields a log that grows in small, known steps. A poller
 * passes the line number it wants as "from" and gets the complete lines, the open rest as
 * "partial", and "next" for its following request.
 */
#include <gtest/gtest.h>

#include <thread>

#include "api_client.hpp"
#include "app/job_runner.hpp"
#include "app/log_lines.hpp"
#include "running_service.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

TEST(LogLines, SlicesCompleteLinesAndKeepsTheOpenOneApart) {
    struct Case {
        const char* log;
        std::size_t from;
        std::vector<std::string> lines;
        std::size_t next;
        const char* partial;
    };
    // "next" counts complete lines from the start of the log, not the lines returned: "a\n\nb"
    // read from 2 gives no lines but still next 2. The open "b" comes back as the partial for both
    // starting points.
    for (const Case& c : {
             Case{"", 0, {}, 0, ""},
             Case{"a\nb\n", 0, {"a", "b"}, 2, ""},
             Case{"a\nb\n", 1, {"b"}, 2, ""},
             Case{"a\nb\n", 2, {}, 2, ""},
             Case{"a\n\nb", 0, {"a", ""}, 2, "b"},
             Case{"a\n\nb", 2, {}, 2, "b"},
             Case{"[1/3] x.jpg ", 0, {}, 0, "[1/3] x.jpg "},
             // Beyond the end, as after the log was cleared: start again.
             Case{"a\n", 5, {}, 1, ""},
             Case{"", 3, {}, 0, ""},
         }) {
        const app::LogSlice slice = app::slice_log_lines(c.log, c.from);
        EXPECT_EQ(slice.lines, c.lines) << c.log << " from " << c.from;
        EXPECT_EQ(slice.next, c.next) << c.log << " from " << c.from;
        EXPECT_EQ(slice.partial, c.partial) << c.log << " from " << c.from;
    }
}

// Writes numbered lines a little at a time, each in two fragments, so that
// polls see open lines and a job that ends between them.
class SlowLogRunner : public app::JobRunner {
  public:
    void run(std::shared_ptr<app::JobStatus> job) override {
        job->set_status(app::JobState::running);
        // With a pause of 2 ms inside each of 40 lines the log takes at least 80 ms to write,
        // which leaves time for polls to catch a line without its newline.
        for (int i = 0; i < 40; ++i) {
            job->add_log("line " + std::to_string(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            job->add_log(" done\n");
        }
        job->set_status(app::JobState::completed);
        job->add_log("\nDownload completed successfully!\n");
    }
};

class JobLogTest : public Sandbox {
  protected:
    // The sandbox comes first because the service's options are built from its folder. TearDown
    // goes the other way: client, service, then sandbox.
    void SetUp() override {
        Sandbox::SetUp();
        app::LocalService::Options opts = sandboxed_options(sandbox_dir());
        opts.runner = std::make_shared<SlowLogRunner>();
        service = std::make_unique<RunningService>(opts);
        client = std::make_unique<httplib::Client>(service->client());
    }
    void TearDown() override {
        client.reset();
        service.reset();
        Sandbox::TearDown();
    }
    std::string start() {
        return api_post(*client, "/api/download", R"({"target": "natgeo"})").body["job_id"];
    }
    nlohmann::ordered_json log(const std::string& id, const std::string& query) {
        ApiAnswer answer = api_get(*client, "/api/jobs/" + id + "/log" + query);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.body;
    }

    std::unique_ptr<RunningService> service;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(JobLogTest, PollingFromTheNextLineRebuildsTheWholeLogOfAJobThatEnds) {
    const std::string id = start();
    std::string rebuilt;
    std::size_t from = 0;
    bool saw_partial = false;
    for (int polls = 0; polls < 5000; ++polls) {
        const auto answer = log(id, "?from=" + std::to_string(from));
        EXPECT_EQ(answer["from"], from);
        for (const auto& line : answer["lines"])
            rebuilt += line.get<std::string>() + "\n";
        from = answer["next"];
        // An open line is only noted, not appended to the rebuilt text: it arrives again among the
        // lines once its newline is written, and adding both would double it.
        saw_partial = saw_partial || answer["partial"] != "";
        // The status is read before the lines: a final one comes with them all.
        if (answer["status"] == "completed") {
            EXPECT_EQ(answer["partial"], "");
            break;
        }
    }
    EXPECT_TRUE(saw_partial);
    EXPECT_EQ(rebuilt, api_get(*client, "/api/jobs/" + id).body["logs"]);
    // Forty numbered lines, the empty line made by the closing message's leading newline, and the
    // message itself: 40 + 1 + 1.
    EXPECT_EQ(from, 42u);
    EXPECT_EQ(log(id, "?from=42")["lines"], nlohmann::ordered_json::array());
}

TEST_F(JobLogTest, FromZeroBeyondTheEndAndAfterClearing) {
    const std::string id = start();
    ASSERT_TRUE(eventually([&] { return log(id, "")["status"] == "completed"; }));
    const auto whole = log(id, "?from=0");
    EXPECT_EQ(whole, log(id, ""));
    EXPECT_EQ(whole["lines"][0], "line 0 done");
    EXPECT_EQ(whole["lines"][40], "");
    EXPECT_EQ(whole["lines"][41], "Download completed successfully!");
    EXPECT_EQ(whole["next"], 42);

    const auto beyond = log(id, "?from=100");
    EXPECT_EQ(beyond["lines"], nlohmann::ordered_json::array());
    EXPECT_EQ(beyond["next"], 42);

    api_post(*client, "/api/jobs/" + id + "/clear-logs");
    // 42 was the right place to go on before the clearing and now lies beyond the end; a next of 0
    // sends the poller back to the start of the emptied log.
    const auto cleared = log(id, "?from=42");
    EXPECT_EQ(cleared["next"], 0);
    EXPECT_EQ(cleared["partial"], "");
}

TEST_F(JobLogTest, RefusesBadLineNumbersAndUnknownJobs) {
    const std::string id = start();
    // Covers a sign, plain text, a fraction, trailing characters and a number too large for 64
    // bits. Each must be refused rather than clamped or cut short, so "2x" may not pass as 2.
    for (const char* from : {"-1", "x", "1.5", "2x", "99999999999999999999999"})
        EXPECT_EQ(api_get(*client, "/api/jobs/" + id + "/log?from=" + from).status, 422) << from;
    ApiAnswer unknown = api_get(*client, "/api/jobs/00000000-0000-4000-8000-000000000000/log");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body["detail"], "Job not found");
}

TEST_F(JobLogTest, ThePollersListLeavesLogsOutAndTheFullListKeepsThem) {
    const std::string id = start();
    ASSERT_TRUE(eventually([&] { return log(id, "")["status"] == "completed"; }));
    const std::string logs = api_get(*client, "/api/jobs/" + id).body["logs"];

    const auto full = api_get(*client, "/api/jobs").body;
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0]["logs"], logs);

    const auto summaries = api_get(*client, "/api/jobs?logs=0").body;
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_FALSE(summaries[0].contains("logs"));
    EXPECT_EQ(summaries[0]["job_id"], id);
    EXPECT_EQ(summaries[0]["status"], "completed");
    // The size is compared with the decoded text in bytes, so escapes in the JSON answer do not
    // count.
    EXPECT_EQ(summaries[0]["log_size"], logs.size());
    EXPECT_EQ(summaries[0]["progress"], full[0]["progress"]);
}

}  // namespace
}  // namespace fotowell::testing
