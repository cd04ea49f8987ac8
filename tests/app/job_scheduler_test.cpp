#include "app/job_scheduler.hpp"

#include <gtest/gtest.h>

#include "api_client.hpp"
#include "app/job_registry.hpp"
#include "gated_runner.hpp"

namespace fotowell::testing {
namespace {

using app::JobStatus;
using app::TargetKind;

// Nothing outside the registry may keep a removed job, its log included,
// once its run has ended: a long session deletes thousands of jobs.
TEST(JobSchedulerMemory, RemovedJobsAreFreedOnceTheirRunEnds) {
    auto runner = std::make_shared<GatedRunner>();
    app::JobRegistry jobs;
    app::JobScheduler scheduler(runner);
    struct Case {
        const char* id;
        bool clear_history;
        bool removed_while_finishing;
    };
    const Case cases[] = {{"deleted", false, false},
                          {"cleared", true, false},
                          {"deleted_finishing", false, true},
                          {"cleared_finishing", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto job =
            std::make_shared<JobStatus>(c.id, c.id, TargetKind::profile, app::DownloadRequest{});
        const std::weak_ptr<JobStatus> watched = job;
        jobs.add(job);
        scheduler.start(job, c.id);
        ASSERT_TRUE(eventually([&] { return runner->runs_of(c.id) == 1; }));
        if (c.removed_while_finishing) {
            scheduler.cancel(job);
        } else {
            runner->open(c.id);
            ASSERT_TRUE(scheduler.wait_idle(std::chrono::seconds(5)));
        }
        job.reset();
        if (c.clear_history)
            jobs.clear_inactive();
        else
            EXPECT_EQ(jobs.remove_inactive(c.id), app::JobRegistry::Removal::removed);
        runner->open(c.id);
        // The run's thread lets go of the job as it ends.
        EXPECT_TRUE(eventually([&] { return watched.expired(); }));
    }
}

}  // namespace
}  // namespace fotowell::testing
