#pragma once

// Programs the end-to-end check and the benchmarks start: the service binary
// and the fake program, each with extra environment variables.

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fotowell::fake_instagram {

// A free loopback port, found by binding port 0 and letting go of it.
int free_loopback_port();

// A started program, ended with SIGTERM (then SIGKILL after 5 s) when the
// object goes away.
class ChildProcess {
  public:
    // With an empty output_file the program's standard output is kept in a
    // pipe for read_line() and its standard error is inherited; otherwise both
    // go to the file, or standard error to error_file when one is given. Its
    // standard input is a pipe that closes with the object or close_input().
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& env,
                 const std::filesystem::path& output_file = {},
                 const std::filesystem::path& error_file = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Writes text to the program's standard input; false when it cannot.
    bool write_input(const std::string& text);
    // Ends the program's standard input.
    void close_input();
    // The next line of standard output without its line feed; nullopt at its
    // end or after the timeout.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // The exit status once the program has ended by itself within the
    // timeout (128 + the signal's number when a signal ended it); nullopt
    // while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    int stdin_fd_ = -1;
    std::string pending_;
};

// The peak resident memory of a process in KiB (VmHWM), -1 when unknown.
long peak_resident_kib(pid_t pid);
// The current resident memory of a process in KiB (VmRSS), -1 when unknown.
long resident_kib(pid_t pid);

// build/bin/<name> of this build tree.
std::filesystem::path built_program(const std::string& name);

}  // namespace fotowell::fake_instagram
