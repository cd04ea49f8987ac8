#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "fake_instagram/child_process.hpp"

namespace fotowell::testing {

using fake_instagram::free_loopback_port;

// build/bin/fotowell-service started with extra environment variables, its
// output going to a file; ended with SIGTERM when the object goes away.
class ServiceProcess {
  public:
    ServiceProcess(const std::map<std::string, std::string>& env,
                   const std::filesystem::path& output_file);

    // True once the root page answers.
    bool wait_ready(int port) const;
    // Ends the program at once, as a crash or kill -9 would, and waits for it.
    void kill_now();

  private:
    fake_instagram::ChildProcess process_;
};

}  // namespace fotowell::testing
