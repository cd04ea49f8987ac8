#include "app/job_scheduler.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace fotowell::app {

// Lock order: this mutex, then a job's own lock. Never the other way round.
struct JobScheduler::State {
    struct Run {
        std::shared_ptr<JobStatus> job;
        std::string folder_key;
    };
    std::shared_ptr<JobRunner> runner;
    std::mutex mutex;
    std::condition_variable changed;
    // Only jobs with a run under way or waiting for its folder: a job that has
    // ended holds nothing here, so removing it from the registry frees it.
    std::map<std::string, Run> runs;  // by job id
    // Per folder, the job working in it, then those waiting for it in the
    // order they asked: run threads start in no set order, and a later job
    // must not take an earlier one's turn.
    std::map<std::string, std::deque<std::string>> folder_queues;
    bool shutting_down = false;
};

namespace {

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
// resume that was queued meanwhile, unless the job was removed.
void JobScheduler::execute(std::shared_ptr<State> state, std::shared_ptr<JobStatus> job,
                           std::string folder_key) {
    // Called with the mutex held; the next job in the queue may go.
    auto leave_queue = [&] {
        std::deque<std::string>& queue = state->folder_queues[folder_key];
        queue.erase(std::find(queue.begin(), queue.end(), job->job_id()));
        if (queue.empty())
            state->folder_queues.erase(folder_key);
        state->changed.notify_all();
    };
    bool may_run = false;
    {
        std::unique_lock<std::mutex> hold(state->mutex);
        bool announced = false;
        while (state->folder_queues[folder_key].front() != job->job_id() &&
               !job->stop_requested() && !state->shutting_down) {
            if (!announced) {
                job->add_log("Waiting for another task using the same folder to finish...\n");
                announced = true;
            }
            state->changed.wait(hold);
        }
        may_run = !job->stop_requested() && !state->shutting_down;
        if (!may_run)
            leave_queue();
    }
    if (may_run)
        run_guarded(*state->runner, job);

    std::lock_guard<std::mutex> hold(state->mutex);
    if (may_run)
        leave_queue();
    if (!state->shutting_down && job->take_queued_resume()) {
        state->folder_queues[folder_key].push_back(job->job_id());
        std::thread(execute, state, job, std::move(folder_key)).detach();
    } else {
        state->runs.erase(job->job_id());
    }
    state->changed.notify_all();
}

// Called with the mutex held.
void JobScheduler::launch(const std::shared_ptr<State>& state, std::shared_ptr<JobStatus> job,
                          std::string folder_key) {
    state->runs[job->job_id()] = State::Run{job, folder_key};
    state->folder_queues[folder_key].push_back(job->job_id());
    std::thread(execute, state, std::move(job), std::move(folder_key)).detach();
}

JobScheduler::JobScheduler(std::shared_ptr<JobRunner> runner) : state_(std::make_shared<State>()) {
    state_->runner = std::move(runner);
}

JobScheduler::~JobScheduler() {
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        state_->shutting_down = true;
        for (auto& [id, run] : state_->runs)
            run.job->request_stop();
        state_->changed.notify_all();
    }
    wait_idle(std::chrono::seconds(2));
}

void JobScheduler::start(std::shared_ptr<JobStatus> job, std::string folder_key) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    launch(state_, std::move(job), std::move(folder_key));
}

void JobScheduler::cancel(const std::shared_ptr<JobStatus>& job) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    job->cancel();
    state_->changed.notify_all();
}

JobScheduler::Resume JobScheduler::resume(const std::shared_ptr<JobStatus>& job,
                                          std::string folder_key) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    const bool accepted =
        state_->runs.count(job->job_id()) ? job->queue_resume() : job->begin_resume();
    if (!accepted)
        return job->retired() ? Resume::removed : Resume::not_stopped;
    if (state_->runs.count(job->job_id()))
        return Resume::queued;
    launch(state_, job, std::move(folder_key));
    return Resume::started;
}

bool JobScheduler::cancel_all() {
    std::vector<std::shared_ptr<JobStatus>> live;
    bool active = false;
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        active = !state_->runs.empty();
        for (const auto& [id, run] : state_->runs) {
            if (!run.job->stop_requested() || run.job->resume_queued())
                live.push_back(run.job);
        }
    }
    for (const auto& job : live)
        cancel(job);
    return active;
}

bool JobScheduler::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(state_->mutex);
    return state_->changed.wait_for(hold, timeout, [&] { return state_->runs.empty(); });
}

}  // namespace fotowell::app
