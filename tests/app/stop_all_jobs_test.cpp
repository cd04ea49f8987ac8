// The program's end stops every download as Cancel would: running runs are
// asked to stop, waiting ones give up their turn, queued resumes are dropped,
// finished jobs are left alone; and the wait for it is bounded.
#include <gtest/gtest.h>

#include <chrono>

#include "api_client.hpp"
#include "gated_runner.hpp"
#include "running_service.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using namespace std::chrono_literals;

class StopAllJobs : public Sandbox {};

TEST_F(StopAllJobs, CancelsEveryLiveRunAndTellsWhenTheyHaveEnded) {
    fs::create_directories(sandbox_dir() / "static");
    auto runner = std::make_shared<GatedRunner>();
    app::LocalService::Options opts;
    opts.startup_refresh = false;
    opts.request_log = false;
    opts.static_dir = sandbox_dir() / "static";
    opts.runtime.download_dir = sandbox_dir() / "downloads";
    opts.settings_file = sandbox_dir() / "settings.json";
    opts.runner = runner;
    RunningService running(opts);
    httplib::Client client = running.client();
    auto start = [&](const std::string& target) {
        return api_post(client, "/api/download", R"({"target": ")" + target + "\"}")
            .body.value("job_id", "");
    };
    auto status_of = [&](const std::string& id) {
        return api_get(client, "/api/jobs/" + id).body.value("status", "");
    };
    auto reaches = [&](const std::string& id, const std::string& status) {
        return eventually([&] { return status_of(id) == status; });
    };

    const std::string done = start("finished");
    runner->open("finished");
    ASSERT_TRUE(reaches(done, "completed"));
    EXPECT_FALSE(running.service().stop_all_jobs());  // nothing to stop

    const std::string active = start("natgeo");
    ASSERT_TRUE(reaches(active, "running"));
    const std::string waiting = start("natgeo");  // same folder: waits its turn
    const std::string resuming = start("nasa");
    ASSERT_TRUE(reaches(resuming, "running"));
    api_post(client, "/api/jobs/" + resuming + "/cancel");
    ASSERT_EQ(api_post(client, "/api/jobs/" + resuming + "/resume").status, 200);  // queued

    EXPECT_TRUE(running.service().stop_all_jobs());
    // The runs are still on their post: the wait runs out.
    EXPECT_FALSE(running.service().wait_jobs_idle(100ms));
    for (const auto& id : {active, waiting, resuming})
        EXPECT_EQ(status_of(id), "cancelled") << id;
    EXPECT_EQ(status_of(done), "completed");

    runner->open_all();
    EXPECT_TRUE(running.service().wait_jobs_idle(10s));
    EXPECT_EQ(runner->runs_of(active), 1);
    EXPECT_EQ(runner->runs_of(waiting), 0);
    EXPECT_EQ(runner->runs_of(resuming), 1);  // the queued resume never ran
    EXPECT_EQ(runner->runs_of(done), 1);
    for (const auto& id : {active, waiting, resuming})
        EXPECT_EQ(status_of(id), "cancelled") << id;
}

}  // namespace
}  // namespace fotowell::testing
