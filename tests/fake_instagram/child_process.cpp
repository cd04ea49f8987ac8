/*
 * Starts a program with a chosen environment and redirected standard streams, and lets a test feed
 * it, read its output by lines, wait for it and end it. The constructor spawns the child and keeps
 * its pid and the parent's ends of the pipes, which the other methods work on. A pid_ of -1 means
 * there is no child left to collect; wait_for_exit sets it, and the destructor relies on it to
 * avoid signalling a process that is already gone. The free functions find a loopback port, read
 * memory figures from /proc and locate programs built beside the running one.
 */
#include "fake_instagram/child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fotowell::fake_instagram {

// The address is bound with port 0, which makes the kernel pick a free port, and getsockname then
// tells which. Nothing holds the port once the socket is closed, so the caller should put it to
// use soon.
int free_loopback_port() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        throw std::runtime_error("cannot open a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool found = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(sock);
    if (!found)
        throw std::runtime_error("cannot find a free port");
    return ntohs(address.sin_port);
}

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& env,
                           const std::filesystem::path& output_file,
                           const std::filesystem::path& error_file) {
    // Inherited variables that env also names are left out first, so each override appears once.
    // With HOME in env, an inherited "HOME=/root" is cut at the equals sign, found and skipped.
    std::vector<std::string> entries;
    for (char** item = environ; *item; ++item) {
        const std::string entry = *item;
        if (!env.contains(entry.substr(0, entry.find('='))))
            entries.push_back(entry);
    }
    for (const auto& [name, value] : env)
        entries.push_back(name + "=" + value);
    // These pointers lead into the strings of entries, which must not change or grow until the
    // spawn is done; words and argv below are tied in the same way. Both arrays have to end with a
    // null pointer.
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int input[2];
    int output[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the child. If it inherited the write end
    // of its own input, it would never see the end of that input after close_input. The copies
    // that dup2 makes as 0 and 1 stay open.
    if (::pipe2(input, O_CLOEXEC) != 0 || (output_file.empty() && ::pipe2(output, O_CLOEXEC) != 0))
        throw std::runtime_error("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    if (output_file.empty()) {
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Without an error file, stderr shares the open output file and its write position, so
        // neither stream overwrites the other. When output goes to a pipe, error_file is not used
        // and stderr stays the parent's.
        if (error_file.empty())
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const int failed =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    stdin_fd_ = input[1];
    // While the parent held this write end, read_line could never see the end of the output after
    // the child exits.
    if (output[1] >= 0)
        ::close(output[1]);
    stdout_fd_ = output[0];
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program.string());
    }
}

bool ChildProcess::write_input(const std::string& text) {
    // A pipe may accept only part of the text at once, so the rest is offered again from where the
    // last write stopped.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(stdin_fd_, text.data() + done, text.size() - done);
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

void ChildProcess::close_input() {
    if (stdin_fd_ >= 0)
        ::close(stdin_fd_);
    // Makes a second call harmless and keeps the destructor from closing the number again.
    stdin_fd_ = -1;
}

// Gives nothing both on a timeout and when there is no child left to collect, as on a second call
// after success. The child is polled before the clock is checked, so even a zero timeout collects
// one that has already ended.
std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ <= 0)
        return std::nullopt;
    pid_ = -1;  // reaped: nothing left to end
    // Follows the shell's convention: an end by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Asks the child to end and allows it five seconds before killing it. The wait after SIGKILL
// blocks, so that no zombie is left behind.
ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    for (int fd : {stdin_fd_, stdout_fd_})
        if (fd >= 0)
            ::close(fd);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (stdout_fd_ >= 0) {
        // Buffered lines are served before the deadline is looked at. One read may bring several:
        // "a\nb" gives "a" now, and "b" stays in pending_ until its newline arrives, so an
        // unfinished last line is never returned.
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{stdout_fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[512];
        const ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
    return std::nullopt;
}

namespace {

// A "Vm...:" line of the process's status, in KiB.
long status_kib(pid_t pid, const std::string& field) {
    // stol skips the blanks after the field name and stops at the unit, so "VmRSS:    5120 kB"
    // gives 5120. A process that is gone, or a status without the field, gives -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stol(line.substr(field.size()));
    return -1;
}

}  // namespace

long peak_resident_kib(pid_t pid) {
    // The kernel's high-water mark, which stays up when memory is given back; resident_kib reads
    // the current size instead.
    return status_kib(pid, "VmHWM:");
}

long resident_kib(pid_t pid) {
    return status_kib(pid, "VmRSS:");
}

std::filesystem::path built_program(const std::string& name) {
    // Every target's executable lands in build/bin, beside this one.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::runtime_error("cannot find the running program");
    return self.parent_path() / name;
}

}  // namespace fotowell::fake_instagram
