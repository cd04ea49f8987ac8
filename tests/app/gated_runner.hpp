#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/job_runner.hpp"

namespace fotowell::testing {

// A runner that behaves like the download runner as the scheduler sees it:
// it sets "running", then "downloads one post" that lasts until the test
// opens the gate of the job's target (lower case), tests the stop flag after
// it and ends "cancelled", "failed" (targets starting with "fail") or
// "completed". It records how many runs overlap per job and per target.
class GatedRunner : public app::JobRunner {
  public:
    void run(std::shared_ptr<app::JobStatus> job) override;

    void open(const std::string& target);
    void open_all();

    int runs_of(const std::string& job_id) const;
    int running() const;
    int most_parallel_per_job() const;
    int most_parallel_per_target() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    std::set<std::string> open_targets_;
    bool all_open_ = false;
    std::map<std::string, int> runs_, active_jobs_, active_targets_;
    int running_ = 0;
    int most_per_job_ = 0;
    int most_per_target_ = 0;
};

}  // namespace fotowell::testing
