#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/engine_overrides.hpp"
#include "app/job_runner.hpp"

namespace fotowell::app {

// The real body of a download job: builds an engine from the job's request,
// sends all of its output into the job log, resolves the profile or hashtag
// and walks its posts so that an interrupted run continues where it stopped.
class DownloadJobRunner : public JobRunner {
  public:
    // default_download_dir is used when the request names no folder.
    explicit DownloadJobRunner(std::filesystem::path default_download_dir,
                               EngineOverrides overrides = {});

    void run(std::shared_ptr<JobStatus> job) override;

  private:
    std::filesystem::path default_download_dir_;
    EngineOverrides overrides_;
};

// Runs the job's request to its end. Never throws: every error ends in a job
// status.
void run_download_job(JobStatus& job, const std::filesystem::path& default_download_dir,
                      const EngineOverrides& overrides = {});

// The message a download folder that climbs out with ".." fails with.
extern const std::string PARENT_FOLDER_MESSAGE;

}  // namespace fotowell::app
