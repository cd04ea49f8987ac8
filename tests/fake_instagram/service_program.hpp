#pragma once

// The service program started against the fake, with a home folder of its
// own, and the few API calls a download needs.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "fake_instagram/child_process.hpp"
#include "fake_instagram/fake_catalog.hpp"

namespace httplib {
class Client;
}

namespace fotowell::fake_instagram {

class ServiceProgram {
  public:
    // Starts build/bin/fotowell-service on a free port with FOTOWELL_HOST_MAP
    // set to host_map, HOME and XDG_CONFIG_HOME in home, no pause and no
    // configuration fetch, and the variables of extra_env; its output goes
    // to log_file. Waits until it answers; throws std::runtime_error when it
    // does not within 20 s.
    ServiceProgram(const std::string& host_map, const std::filesystem::path& home,
                   const std::filesystem::path& log_file,
                   const std::map<std::string, std::string>& extra_env = {});
    ~ServiceProgram();

    int port() const { return port_; }
    pid_t pid() const { return process_->pid(); }

    // Status and parsed body (null when the body is no JSON); status -1 when
    // the request failed.
    std::pair<int, Json> get(const std::string& path);
    std::pair<int, Json> post(const std::string& path, const Json& body);
    // The status of a DELETE, -1 when the request failed.
    int del(const std::string& path);

    // POST /api/download; returns the job id, throws when refused.
    std::string start_download(const Json& request);
    // Polls /api/jobs/{id} every poll_interval until its status is neither
    // "pending" nor "running"; returns the job's record. Throws after the
    // timeout. Each poll costs the service a copy of the whole job log.
    Json wait_for_job(const std::string& job_id, std::chrono::seconds timeout,
                      std::chrono::milliseconds poll_interval = std::chrono::milliseconds(50));

  private:
    int port_;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace fotowell::fake_instagram
