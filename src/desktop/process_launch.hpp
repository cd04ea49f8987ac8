#pragma once
// Starting programs that outlive the call: the browser hand-off, the update
// installer, the macOS updater script. Arguments go to the program as they
// are, never through a shell; the new process keeps only standard input,
// output and error of ours and is never waited for.

#include <string>
#include <vector>

namespace fotowell::desktop {

struct LaunchOptions {
    // A session of its own, so that it survives our exit and our terminal.
    bool new_session = false;
};

// argv[0] without a slash is looked up on PATH. Throws std::system_error when
// the program cannot be started (not found, not executable, ...).
void start_detached_process(const std::vector<std::string>& argv,
                            const LaunchOptions& options = {});

#ifndef _WIN32
// name as it is when it holds a slash, else its first executable on PATH.
// Throws std::system_error when there is none.
std::string find_program(const std::string& name);
#endif

// The seam the update hand-off uses, so tests can see what would start.
class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    virtual void start(const std::vector<std::string>& argv, const LaunchOptions& options) = 0;
};

class SystemProcessLauncher : public ProcessLauncher {
  public:
    void start(const std::vector<std::string>& argv, const LaunchOptions& options) override {
        start_detached_process(argv, options);
    }
};

}  // namespace fotowell::desktop
