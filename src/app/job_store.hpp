#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/job_registry.hpp"

namespace fotowell::app {

// The job list kept on disk, so that tasks outlive the program: each job's
// request, status, progress, error and the last lines of its log. Written
// atomically, and at most once a second while something changed.
class JobStore {
  public:
    static constexpr std::size_t KEPT_LOG_LINES = 200;
    static constexpr const char* STOPPED_MESSAGE = "Stopped (program closed)";

    explicit JobStore(std::filesystem::path file);
    ~JobStore();  // stops saving, after one last write
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    // The jobs of the last run; those that were pending or running come back
    // stopped, to be resumed. A file that cannot be read is moved aside with
    // a line on standard output, and no job comes back.
    std::vector<std::shared_ptr<JobStatus>> load();

    // Writes the registry's jobs when they changed since the last write.
    void save_if_changed(const JobRegistry& jobs);
    // Saves about once a second on a thread of its own until destruction.
    void start_saving(const JobRegistry& jobs);

  private:
    std::filesystem::path file_;
    std::mutex save_mutex_;
    // The summaries the file was last written from; none before the first
    // write, so that even an empty list replaces what the file held.
    std::optional<std::string> last_saved_;

    std::mutex stop_mutex_;
    std::condition_variable stop_changed_;
    bool stopping_ = false;
    std::thread saver_;
};

// "fotowell_jobs.json" beside the settings file.
std::filesystem::path job_store_path(const std::filesystem::path& settings_file);

}  // namespace fotowell::app
