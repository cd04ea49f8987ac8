/*
 * Answers the job endpoints by combining registry lookups, scheduler calls and the job's own JSON.
 * Refusals leave as ApiError: 404 for a job that is not there, 400 for a request its state or
 * target does not allow. A new job is registered, saved and only then started, so it can be found
 * by id before its run begins. The registry and the scheduler are held by reference and must
 * outlive the controller.
 */
#include "app/jobs_controller.hpp"

#include "app/api_error.hpp"
#include "app/target_classification.hpp"
#include "app/target_folder.hpp"
#include "fotowellpro/random.hpp"

namespace fotowell::app {

namespace {

const char* const JOB_NOT_FOUND = "Job not found";

}  // namespace

JobsController::JobsController(JobRegistry& jobs, JobScheduler& scheduler,
                               std::filesystem::path default_download_dir,
                               std::function<void()> saved)
    : jobs_(jobs),
      scheduler_(scheduler),
      default_download_dir_(std::move(default_download_dir)),
      saved_(std::move(saved)) {}

// The shared pointer keeps the job alive for the handler even if another request removes it from
// the registry meanwhile.
std::shared_ptr<JobStatus> JobsController::require(const std::string& job_id) const {
    auto job = jobs_.find(job_id);
    if (!job)
        throw ApiError(404, JOB_NOT_FOUND);
    return job;
}

Json JobsController::start_download(const DownloadRequest& request) {
    const TargetClassification target = classify_target(request.target);
    if (target.kind == TargetKind::unsupported)
        throw ApiError(400, UNSUPPORTED_MESSAGE);
    // A hashtag with value "sunset" is shown as "#sunset". The fallback below serves the other
    // kinds, whose value may be empty; a hashtag always has at least its "#".
    std::string shown = target.kind == TargetKind::hashtag ? "#" + target.value : target.value;
    if (shown.empty())
        shown = request.target;
    auto job = std::make_shared<JobStatus>(fotowellpro::uuid4(), shown, target.kind, request);
    jobs_.add(job);
    // Called without a test, so the constructor must be given a callable; an empty std::function
    // would throw here, while the default does nothing.
    saved_();
    scheduler_.start(job, target_folder_key(request, target, default_download_dir_));
    // Says pending rather than reading the status, since the run may already have begun and the
    // answer should not depend on that.
    return Json{{"job_id", job->job_id()}, {"status", to_text(JobState::pending)}};
}

std::string JobsController::list_jobs() const {
    return jobs_.list_json();
}

Json JobsController::list_job_summaries() const {
    return jobs_.list_summaries();
}

Json JobsController::job_log(const std::string& job_id, const std::string& from) const {
    const std::size_t line = query_whole_number(from, "from", 0);
    const auto job = require(job_id);
    // Status first: a final status then comes with every line written before it.
    const JobState status = job->status();
    // When `from` lies past the end, as after the log was cleared, `next` comes back as the
    // current line count. A poller that uses `next` for its following request therefore finds its
    // place again.
    LogSlice slice = job->log_from(line);
    return Json{{"job_id", job_id},
                {"status", to_text(status)},
                {"from", line},
                {"next", slice.next},
                {"lines", std::move(slice.lines)},
                {"partial", std::move(slice.partial)}};
}

std::string JobsController::get_job(const std::string& job_id) const {
    return require(job_id)->to_json_text();
}

Json JobsController::cancel_job(const std::string& job_id) {
    scheduler_.cancel(require(job_id));
    return Json{{"status", "success"}};
}

Json JobsController::resume_job(const std::string& job_id) {
    auto job = require(job_id);
    const DownloadRequest& request = job->request();
    // The job does not store its folder key, so it is worked out again from the same request and
    // default folder as at the start. The scheduler needs it to keep two jobs out of one folder.
    const std::string folder_key =
        target_folder_key(request, classify_target(request.target), default_download_dir_);
    switch (scheduler_.resume(job, folder_key)) {
        // The job can be removed between the lookup above and this call; the caller gets the same
        // 404 as for an unknown id.
        case JobScheduler::Resume::removed:
            throw ApiError(404, JOB_NOT_FOUND);
        case JobScheduler::Resume::not_stopped:
            throw ApiError(400, "Only stopped or failed tasks can be resumed.");
        case JobScheduler::Resume::started:
        // A queued resume counts as success too; the job's "resume_queued" field tells the two
        // apart.
        case JobScheduler::Resume::queued:
            break;
    }
    return Json{{"status", "success"}};
}

Json JobsController::delete_job(const std::string& job_id) {
    // Leaves the state check to the registry instead of reading the status first, since a resume
    // could make the job active between two separate steps.
    switch (jobs_.remove_inactive(job_id)) {
        case JobRegistry::Removal::not_found:
            throw ApiError(404, JOB_NOT_FOUND);
        case JobRegistry::Removal::active:
            throw ApiError(400, "Cannot delete an active task. Please cancel it first.");
        case JobRegistry::Removal::removed:
            break;
    }
    return Json{{"status", "success"}, {"message", "Task " + job_id + " deleted."}};
}

Json JobsController::clear_job_logs(const std::string& job_id) {
    // Works in any status; lines written afterwards are numbered from 0.
    require(job_id)->clear_logs();
    return Json{{"status", "success"}, {"message", "Logs for task " + job_id + " cleared."}};
}

Json JobsController::clear_jobs() {
    jobs_.clear_inactive();
    return Json{{"status", "success"}, {"message", "Cleared completed task history."}};
}

}  // namespace fotowell::app
