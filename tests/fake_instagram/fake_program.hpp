#pragma once

// The fake-instagram program of this build, started with arguments.

#include <memory>
#include <string>
#include <vector>

#include "fake_instagram/child_process.hpp"

namespace fotowell::fake_instagram {

class FakeProgram {
  public:
    // Starts it and reads the host map it announces; throws
    // std::runtime_error when it does not announce one within 10 s.
    explicit FakeProgram(const std::vector<std::string>& arguments);

    int port() const { return port_; }
    // The FOTOWELL_HOST_MAP value that sends the service to it.
    const std::string& host_map() const { return host_map_; }
    pid_t pid() const { return process_.pid(); }

  private:
    ChildProcess process_;
    int port_ = -1;
    std::string host_map_;
};

// A fake started with `arguments` and one "--fault" flag for each of `faults`.
std::unique_ptr<FakeProgram> start_faulty_fake(const std::vector<std::string>& faults,
                                               std::vector<std::string> arguments);

}  // namespace fotowell::fake_instagram
