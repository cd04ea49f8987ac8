/*
 * Starts a program without keeping any tie to it, and throws if the start itself fails. On Windows
 * the arguments are joined into one quoted command line for CreateProcessW. Elsewhere the program
 * is looked up first, then forked twice, and a pipe that closes on exec carries a failure's errno
 * from the grandchild back to the caller. The caller thus waits until the exec has succeeded or
 * failed, but not for the program to finish.
 */
#include "desktop/process_launch.hpp"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fotowell::desktop {

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty())
        return {};
    // The first call only measures. As the length is passed explicitly, no terminating zero is
    // counted, and the string gets exactly the converted characters.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
    return wide;
}

// Quoting that CommandLineToArgvW reads back as the same argument.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote. One backslash before a quote becomes 2
        // * 1 + 1 = 3, read back as a backslash and a literal quote; before other characters the
        // count is unchanged.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

void start_detached_process(const std::vector<std::string>& argv, const LaunchOptions&) {
    if (argv.empty())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no program");
    std::wstring line;
    for (const auto& arg : argv) {
        if (!line.empty())
            line += L' ';
        append_quoted(line, widen(arg));
    }
    std::wstring program = widen(argv[0]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // FALSE keeps our handles from being inherited.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &info))
        throw std::system_error(int(GetLastError()), std::system_category(), argv[0]);
    // Closing these handles does not end the process; it only releases our references, as nobody
    // waits for it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

#else

std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    // An unset and an empty PATH both fall back to the fixed list.
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty entry means the current directory: with PATH "/a::/b" and the name "x", the
        // tries are "/a/x", "./x" and "/b/x".
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), name);
}

namespace {

// Only async-signal-safe calls from here on: we may be one thread of many.
void close_inherited_fds(int keep) {
#ifdef SYS_close_range
    // Closes the ranges on both sides of keep: for 5, descriptors 3 to 4 and 6 upwards. For 3 the
    // first range would run from 3 to 2, which the kernel rejects, so the loop below does the
    // work.
    if (::syscall(SYS_close_range, 3u, unsigned(keep) - 1u, 0u) == 0 &&
        ::syscall(SYS_close_range, unsigned(keep) + 1u, ~0u, 0u) == 0)
        return;
#endif
    // sysconf gives -1 when there is no fixed limit; the cap keeps the loop short there and under
    // very high limits.
    long max_fd = ::sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536)
        max_fd = 65536;
    for (int fd = 3; fd < max_fd; ++fd)
        if (fd != keep)
            ::close(fd);
}

[[noreturn]] void report_and_exit(int fd) {
    // Saved first, because write may change errno itself.
    int error = errno;
    [[maybe_unused]] auto written = ::write(fd, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

void start_detached_process(const std::vector<std::string>& argv, const LaunchOptions& options) {
    if (argv.empty())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no program");
    // Everything the child needs is prepared before fork.
    std::string program = find_program(argv[0]);
    // The pointers borrow from argv, which outlives the call; the child sees the same addresses in
    // its copy of the memory. execv does not modify the strings, and it needs the null at the end.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");

    // Double fork: the grandchild is adopted by init and never becomes our zombie.
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (child == 0) {
        ::close(pipe_fds[0]);
        pid_t grandchild = ::fork();
        if (grandchild < 0)
            report_and_exit(pipe_fds[1]);
        // _exit rather than exit, so that the parent's exit handlers do not run and its buffered
        // output is not flushed twice.
        if (grandchild > 0)
            ::_exit(0);
        if (options.new_session && ::setsid() < 0)
            report_and_exit(pipe_fds[1]);
        // An ignored SIGPIPE would stay ignored across exec.
        ::signal(SIGPIPE, SIG_DFL);
        // The pipe's write end is spared, since a failed execv still has to report through it.
        close_inherited_fds(pipe_fds[1]);
        ::execv(program.c_str(), args.data());
        report_and_exit(pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    int status = 0;
    // The middle process exits right after its fork, so this wait is short; it is repeated when a
    // signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes on exec; a number in it is the errno of the failed start.
    int error = 0;
    ssize_t got;
    do {
        // Our own write end is already closed, otherwise this read would never see the end of the
        // pipe. Zero bytes mean that exec succeeded; a full int means that a step in a child
        // failed.
        got = ::read(pipe_fds[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(pipe_fds[0]);
    if (got == sizeof error)
        throw std::system_error(error, std::generic_category(), argv[0]);
}

#endif

}  // namespace fotowell::desktop
