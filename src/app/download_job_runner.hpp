#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/job_runner.hpp"
#include "app/runtime_options.hpp"
#include "fotowellpro/engine/engine_settings.hpp"

namespace fotowell::app {

// The real body of a download job: builds an engine from the job's request,
// sends all of its output into the job log, resolves the profile or hashtag
// and walks its posts so that an interrupted run continues where it stopped.
class DownloadJobRunner : public JobRunner {
  public:
    // runtime names the default download folder and the configuration
    // folder; each job's engine starts from base_settings (see
    // engine_settings_for).
    DownloadJobRunner(RuntimeOptions runtime, fotowellpro::FotowellProSettings base_settings);

    void run(std::shared_ptr<JobStatus> job) override;

  private:
    RuntimeOptions runtime_;
    fotowellpro::FotowellProSettings base_settings_;
};

// Runs the job's request to its end. Never throws: every error ends in a job
// status.
void run_download_job(JobStatus& job, const RuntimeOptions& runtime,
                      const fotowellpro::FotowellProSettings& base_settings);

// The message a download folder that climbs out with ".." fails with.
extern const std::string PARENT_FOLDER_MESSAGE;

}  // namespace fotowell::app
