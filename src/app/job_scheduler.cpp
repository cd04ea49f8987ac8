#include "app/job_scheduler.hpp"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace fotowell::app {

// Lock order: this mutex, then a job's own lock. Never the other way round.
struct JobScheduler::State {
    struct Run {
        std::shared_ptr<JobStatus> job;
        std::string folder_key;
        bool active = false;
        bool resume_waiting = false;
    };
    std::shared_ptr<JobRunner> runner;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Run> runs;  // by job id
    std::set<std::string> busy_folders;
    int active_runs = 0;
    bool shutting_down = false;
};

namespace {

void prepare_resume(JobStatus& job) {
    job.clear_stop();
    job.set_error_message(std::nullopt);
    job.set_status("pending");
    job.add_log("\n--- Resuming task ---\n");
}

void run_guarded(JobRunner& runner, const std::shared_ptr<JobStatus>& job) {
    try {
        runner.run(job);
    } catch (const std::exception& error) {
        job->fail(error.what());
        job->add_log(std::string("\nERROR: ") + error.what() + "\n");
    } catch (...) {
        job->fail("Unexpected error.");
        job->add_log("\nERROR: Unexpected error.\n");
    }
}

}  // namespace

// The body of one run thread: wait for the folder, run, then hand over to a
// resume that was queued meanwhile.
void JobScheduler::execute(std::shared_ptr<State> state, std::shared_ptr<JobStatus> job,
                           std::string folder_key) {
    bool may_run = false;
    {
        std::unique_lock<std::mutex> hold(state->mutex);
        bool announced = false;
        while (state->busy_folders.count(folder_key) && !job->stop_requested() &&
               !state->shutting_down) {
            if (!announced) {
                job->add_log("Waiting for another task using the same folder to finish...\n");
                announced = true;
            }
            state->changed.wait(hold);
        }
        may_run = !job->stop_requested() && !state->shutting_down;
        if (may_run)
            state->busy_folders.insert(folder_key);
    }
    if (may_run)
        run_guarded(*state->runner, job);

    std::lock_guard<std::mutex> hold(state->mutex);
    if (may_run)
        state->busy_folders.erase(folder_key);
    State::Run& run = state->runs[job->job_id()];
    run.active = false;
    --state->active_runs;
    if (run.resume_waiting && !state->shutting_down) {
        run.resume_waiting = false;
        prepare_resume(*job);
        launch(state, job->job_id());
    }
    state->changed.notify_all();
}

// Called with the mutex held.
void JobScheduler::launch(const std::shared_ptr<State>& state, const std::string& job_id) {
    State::Run& run = state->runs[job_id];
    run.active = true;
    ++state->active_runs;
    std::thread(execute, state, run.job, run.folder_key).detach();
}

JobScheduler::JobScheduler(std::shared_ptr<JobRunner> runner) : state_(std::make_shared<State>()) {
    state_->runner = std::move(runner);
}

JobScheduler::~JobScheduler() {
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        state_->shutting_down = true;
        for (auto& [id, run] : state_->runs)
            if (run.active)
                run.job->request_stop();
        state_->changed.notify_all();
    }
    wait_idle(std::chrono::seconds(2));
}

void JobScheduler::start(std::shared_ptr<JobStatus> job, std::string folder_key) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    const std::string job_id = job->job_id();
    State::Run& run = state_->runs[job_id];
    run.job = std::move(job);
    run.folder_key = std::move(folder_key);
    launch(state_, job_id);
}

void JobScheduler::adopt(std::shared_ptr<JobStatus> job, std::string folder_key) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    State::Run& run = state_->runs[job->job_id()];
    run.job = std::move(job);
    run.folder_key = std::move(folder_key);
}

void JobScheduler::cancel(const std::shared_ptr<JobStatus>& job) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    job->request_stop();
    job->set_status("cancelled");
    job->add_log("\nCancellation requested...\n");
    if (auto it = state_->runs.find(job->job_id()); it != state_->runs.end())
        it->second.resume_waiting = false;
    state_->changed.notify_all();
}

JobScheduler::Resume JobScheduler::resume(const std::shared_ptr<JobStatus>& job) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    const std::string status = job->status();
    if (status != "cancelled" && status != "failed")
        return Resume::not_stopped;
    State::Run& run = state_->runs[job->job_id()];
    if (!run.job)
        run.job = job;
    if (run.active) {
        if (!run.resume_waiting)
            job->add_log("\nWaiting for the current run to stop before resuming...\n");
        run.resume_waiting = true;
        return Resume::queued;
    }
    prepare_resume(*job);
    launch(state_, job->job_id());
    return Resume::started;
}

bool JobScheduler::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(state_->mutex);
    return state_->changed.wait_for(hold, timeout, [&] { return state_->active_runs == 0; });
}

}  // namespace fotowell::app
