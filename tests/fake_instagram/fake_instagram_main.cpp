// fake-instagram [--port N] [--posts N] [--delay-ms N] [--two-factor] [--fault SPEC]...
//                [--stall-ms N]
//
// Serves the fake outside service on 127.0.0.1 for browser tests and
// benchmarks. The first line on standard output is "PORT <n>"; the second is
// the FOTOWELL_HOST_MAP value to give the program under test. Serves until
// killed, or until standard input closes when it is a pipe (a parent that
// dies takes the fake with it).

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "fake_instagram/fake_instagram_server.hpp"

namespace {

const char* const USAGE =
    "usage: fake-instagram [--port N] [--posts N] [--delay-ms N] [--two-factor] [--fault SPEC]... "
    "[--stall-ms N]\n";

int usage(const char* problem) {
    std::cerr << "fake-instagram: " << problem << "\n" << USAGE;
    return 2;
}

int help() {
    std::cout << USAGE << "\n"
              << "Serves a fake of the outside service on 127.0.0.1 for tests and benchmarks.\n"
                 "  --port N      listen on port N (default: any free port)\n"
                 "  --posts N     posts of each fake profile (default 30)\n"
                 "  --delay-ms N  pause before each media answer\n"
                 "  --two-factor  a password login also asks for the two-factor code\n"
                 "  --fault KIND:MODE[:COUNT]\n"
                 "                the first COUNT (default 1) requests of KIND (media, graphql,\n"
                 "                api, page) get MODE: 500, 429, 429-retry-after, stall, or for\n"
                 "                media drop or drop-chunked (half the body, then the\n"
                 "                connection closes); with @PATH only the requests whose\n"
                 "                path ends with PATH\n"
                 "  --stall-ms N  how long a stalled request waits (default 60000)\n";
    return 0;
}

bool parse_number(const std::string& text, int& value) {
    try {
        std::size_t used = 0;
        const long number = std::stol(text, &used);
        if (used != text.size() || number < 0 || number > 1000000)
            return false;
        value = static_cast<int>(number);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A terminal or /dev/null on standard input says nothing about the parent.
bool stdin_is_pipe() {
    struct stat info {};
    return fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    fotowell::fake_instagram::FakeInstagramServer::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help")
            return help();
        if (flag == "--two-factor") {
            options.two_factor = true;
            continue;
        }
        if (flag == "--version") {
            std::cout << "fake-instagram 1.0\n";
            return 0;
        }
        if (flag == "--fault") {
            const auto fault =
                i + 1 < argc ? fotowell::fake_instagram::parse_fault(argv[++i]) : std::nullopt;
            if (!fault)
                return usage("--fault takes KIND:MODE[:COUNT][@PATH]");
            options.faults.push_back(*fault);
            continue;
        }
        int* target = flag == "--port"       ? &port
                      : flag == "--posts"    ? &options.posts
                      : flag == "--delay-ms" ? &options.delay_ms
                      : flag == "--stall-ms" ? &options.stall_ms
                                             : nullptr;
        if (!target)
            return usage(("unknown option " + flag).c_str());
        if (i + 1 >= argc || !parse_number(argv[++i], *target))
            return usage(("a number of 0 or more must follow " + flag).c_str());
    }
    if (port > 65535)
        return usage("the port must be below 65536");

    // Blocking signals before the server threads start keeps them all on the
    // main thread's sigwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    fotowell::fake_instagram::FakeInstagramServer server(options);
    try {
        server.start(port);
    } catch (const std::exception& error) {
        std::cerr << "fake-instagram: " << error.what() << std::endl;
        return 1;
    }
    std::cout << "PORT " << server.port() << "\n"
              << "HOST_MAP " << server.host_map() << std::endl;

    if (stdin_is_pipe()) {
        std::thread([] {
            char buffer[256];
            while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }
    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
    return 0;
}
