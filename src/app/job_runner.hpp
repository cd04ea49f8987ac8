#pragma once

#include <memory>

#include "app/job_status.hpp"

namespace fotowell::app {

// The body of a download job. Called on a worker thread of its own; moves the
// job from "running" to its final status, tests `stop_requested()` before each
// post, and never lets an error escape.
class JobRunner {
  public:
    virtual ~JobRunner() = default;
    virtual void run(std::shared_ptr<JobStatus> job) = 0;
};

}  // namespace fotowell::app
