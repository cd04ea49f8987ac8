#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/job_status.hpp"

namespace fotowell::app {

// The process's jobs in order of registration. One lock guards every lookup,
// insertion, removal, listing and clearing; listing takes the job locks while
// holding it, so the order is always registry lock, then job lock.
class JobRegistry {
  public:
    enum class Removal { removed, not_found, active };

    void add(std::shared_ptr<JobStatus> job);
    std::shared_ptr<JobStatus> find(const std::string& job_id) const;
    // The jobs as a compact JSON array.
    std::string list_json() const;
    // The jobs themselves, in order.
    std::vector<std::shared_ptr<JobStatus>> snapshot() const;
    // The jobs' summaries (no logs), in the same order.
    Json list_summaries() const;
    // Removes the job unless it is pending or running. A removed job's run,
    // if one is still finishing, is asked to stop, and a resume queued behind
    // it never starts.
    Removal remove_inactive(const std::string& job_id);
    // Keeps pending and running jobs, in order; removes all others as above.
    void clear_inactive();

  private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<JobStatus>> jobs_;
};

}  // namespace fotowell::app
