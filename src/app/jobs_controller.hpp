#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/download_request.hpp"
#include "app/http_json.hpp"
#include "app/job_registry.hpp"
#include "app/job_scheduler.hpp"

namespace fotowell::app {

// The job endpoints: start and resume hand the job to the scheduler, the
// others read, cancel and remove jobs in the registry.
class JobsController {
  public:
    // `saved` runs once a new job is in the registry, before it starts or is
    // answered: a job the caller was told of must survive the process.
    JobsController(
        JobRegistry& jobs, JobScheduler& scheduler, std::filesystem::path default_download_dir,
        std::function<void()> saved = [] {});

    Json start_download(const DownloadRequest& request);
    // JSON text: job logs grow long, and are escaped once as they grow.
    std::string list_jobs() const;
    // The list for pollers: no logs, which they fetch by line with job_log.
    Json list_job_summaries() const;
    std::string get_job(const std::string& job_id) const;
    // Log lines from `from` on; `from` is the query's text, "" meaning 0.
    Json job_log(const std::string& job_id, const std::string& from) const;
    Json cancel_job(const std::string& job_id);
    Json resume_job(const std::string& job_id);
    Json delete_job(const std::string& job_id);
    Json clear_job_logs(const std::string& job_id);
    Json clear_jobs();

  private:
    std::shared_ptr<JobStatus> require(const std::string& job_id) const;

    JobRegistry& jobs_;
    JobScheduler& scheduler_;
    std::filesystem::path default_download_dir_;
    std::function<void()> saved_;
};

}  // namespace fotowell::app
