/*
 * Implements a job runner whose runs block on a condition variable until a test opens their
 * target's gate. One mutex guards the gates and the counters, and run() records its overlap before
 * it blocks, so the peaks can be read at any later time. A gate is never closed again: opening one
 * before the job starts also works, and a second run of the same target passes straight through.
 */
#include "gated_runner.hpp"

#include <algorithm>
#include <cctype>

namespace fotowell::testing {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void GatedRunner::run(std::shared_ptr<app::JobStatus> job) {
    job->set_status(app::JobState::running);
    job->add_log("run started\n");
    const std::string target = lower(job->target());
    {
        std::unique_lock<std::mutex> hold(mutex_);
        ++runs_[job->job_id()];
        ++running_;
        // The raised count is compared at once, so two overlapping runs leave a peak of 2 even
        // after both have counted themselves down again.
        most_per_job_ = std::max(most_per_job_, ++active_jobs_[job->job_id()]);
        most_per_target_ = std::max(most_per_target_, ++active_targets_[target]);
        // Waiting releases the mutex, so other runs can enter and be counted. A stop request does
        // not end the wait; only an open gate does.
        opened_.wait(hold, [&] { return all_open_ || open_targets_.count(target) > 0; });
        --active_jobs_[job->job_id()];
        --active_targets_[target];
        --running_;
    }
    job->set_progress(1, 1);
    if (job->stop_requested()) {
        job->set_status(app::JobState::cancelled);
        job->add_log("\nDownload cancelled: Download cancelled by user.\n");
    } else if (target.rfind("fail", 0) == 0) {
        job->fail("boom");
        job->add_log("\nERROR: boom\n");
    } else if (job->status() != app::JobState::cancelled) {
        job->set_status(app::JobState::completed);
        job->add_log("\nDownload completed successfully!\n");
    }
}

void GatedRunner::open(const std::string& target) {
    std::lock_guard<std::mutex> hold(mutex_);
    open_targets_.insert(lower(target));
    opened_.notify_all();
}

void GatedRunner::open_all() {
    std::lock_guard<std::mutex> hold(mutex_);
    all_open_ = true;
    opened_.notify_all();
}

int GatedRunner::runs_of(const std::string& job_id) const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = runs_.find(job_id);
    return it == runs_.end() ? 0 : it->second;
}

int GatedRunner::running() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return running_;
}

int GatedRunner::most_parallel_per_job() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return most_per_job_;
}

int GatedRunner::most_parallel_per_target() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return most_per_target_;
}

}  // namespace fotowell::testing
