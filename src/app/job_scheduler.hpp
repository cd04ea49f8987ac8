#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/job_runner.hpp"
#include "app/job_status.hpp"

namespace fotowell::app {

// Runs jobs on threads of their own, after the request that started them has
// its answer. Two rules hold at all times, and both are visible in the job
// log when they make a job wait:
// - one job never has two runs at once: a resume that arrives while the
//   cancelled run is still finishing its post is queued until that run ends,
//   and dropped if the job is removed meanwhile;
// - two jobs never work on the same target folder (and its resume file) at
//   once: the later one stays "pending" until the folder is free.
class JobScheduler {
  public:
    enum class Resume { started, queued, not_stopped, removed };

    explicit JobScheduler(std::shared_ptr<JobRunner> runner);
    // Asks running jobs to stop and waits a moment for them; runs that take
    // longer go on as daemons holding what they need.
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    void start(std::shared_ptr<JobStatus> job, std::string folder_key);
    // Cancels at once whatever the status; a waiting run gives up its turn.
    void cancel(const std::shared_ptr<JobStatus>& job);
    // Only "cancelled" and "failed" jobs resume; folder_key as for start.
    Resume resume(const std::shared_ptr<JobStatus>& job, std::string folder_key);

    // Cancels every job that has a run or a queued resume; true when some
    // run is still to end.
    bool cancel_all();

    // True once no run is active or waiting.
    bool wait_idle(std::chrono::milliseconds timeout);

  private:
    struct State;
    static void execute(std::shared_ptr<State> state, std::shared_ptr<JobStatus> job,
                        std::string folder_key);
    static void launch(const std::shared_ptr<State>& state, std::shared_ptr<JobStatus> job,
                       std::string folder_key);

    std::shared_ptr<State> state_;
};

}  // namespace fotowell::app
