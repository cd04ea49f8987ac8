// Real processes: what the started program receives, and what it does not inherit.
#include "desktop/process_launch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "desktop/external_opener.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

using namespace desktop;

namespace fs = std::filesystem;

// The started program reports when it is done by renaming its report into place.
std::string wait_for_report(const fs::path& path) {
    // Tries 500 times, 10 ms apart, so it gives up after about five seconds. If the report never
    // came, the stream fails to open and no text is returned, so the caller's comparison fails
    // instead of the test hanging.
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes the file at the end of its statement. That has to happen before the
// script is started, because Linux refuses to execute a file that is still open for writing.
void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

class ProcessLaunchTest : public fotowell::testing::Sandbox {
  protected:
    fs::path report() const { return sandbox_dir() / "report"; }
    std::string report_args_body() const {
        const std::string r = "'" + report().string() + "'";
        // Each argument gets its own bracketed line, so an empty one still shows as []. mv is
        // named by its full path because the browser test points PATH at a folder that holds
        // nothing but xdg-open.
        return "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + r +
               ".part\n"
               "/bin/mv " +
               r + ".part " + r + "\n";
    }
};

TEST_F(ProcessLaunchTest, PassesArgumentsVerbatimWithoutAShell) {
    fs::path program = sandbox_dir() / "program";
    write_script(program, report_args_body());
    const std::string tricky = "https://x.example/?a=1&b=$(touch pwned);rm -rf ~ `id` \"q\" 's'";
    start_detached_process({program.string(), tricky, "", "two words"});
    EXPECT_EQ(wait_for_report(report()), "[" + tricky + "]\n[]\n[two words]\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(ProcessLaunchTest, KeepsNoDescriptorsNorIgnoredSigpipeAndMayStartANewSession) {
    auto previous = ::signal(SIGPIPE, SIG_IGN);  // as the program runs
    int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC: would be inherited
    ASSERT_GE(leaked, 0);
    // Puts the descriptor at a number the script can look for. dup2 leaves close-on-exec off on
    // the copy, so 57 too would be inherited unless the launcher prevents it.
    ASSERT_EQ(::dup2(leaked, 57), 57);
    fs::path program = sandbox_dir() / "program";
    const std::string r = "'" + report().string() + "'";
    // Writes three lines: whether descriptor 57 is open, whether field 6 of stat (the session id)
    // equals the script's own pid, which is true only of a session leader, and the hexadecimal
    // mask of ignored signals.
    write_script(
        program,
        "{ [ -e /proc/$$/fd/57 ] && echo inherited || echo closed\n"
        "  [ \"$(/usr/bin/cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo leader || echo member\n"
        "  /usr/bin/awk '/^SigIgn/ { print $2 }' /proc/$$/status\n"
        "} > " +
            r + ".part\n/bin/mv " + r + ".part " + r + "\n");
    start_detached_process({program.string()}, {.new_session = true});
    std::string seen = wait_for_report(report());
    ::close(57);
    ::close(leaked);
    ::signal(SIGPIPE, previous);
    std::istringstream lines(seen);
    std::string fds, session, ignored;
    std::getline(lines, fds);
    std::getline(lines, session);
    std::getline(lines, ignored);
    EXPECT_EQ(fds, "closed");
    EXPECT_EQ(session, "leader");
    ASSERT_FALSE(ignored.empty()) << seen;
    // Bit n-1 of the mask stands for signal n: SIGPIPE is 13 on Linux, so the bit tested is
    // 0x1000.
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

TEST_F(ProcessLaunchTest, ReportsAProgramThatCannotStart) {
    fs::path not_executable = sandbox_dir() / "data.txt";
    std::ofstream(not_executable) << "text";
    const std::pair<std::string, std::errc> cases[] = {
        {"fotowell-no-such-program", std::errc::no_such_file_or_directory},
        {(sandbox_dir() / "missing").string(), std::errc::no_such_file_or_directory},
        {not_executable.string(), std::errc::permission_denied},
    };
    for (const auto& [program, error] : cases) {
        try {
            start_detached_process({program, "x"});
            ADD_FAILURE() << program << " started";
        } catch (const std::system_error& e) {
            // Error codes are equal only if their categories match too, so the launcher has to
            // throw with the generic category that make_error_code uses.
            EXPECT_EQ(e.code(), std::make_error_code(error)) << program;
        }
    }
}

TEST_F(ProcessLaunchTest, BrowserHandOffGoesThroughXdgOpenWithTheAddressAsOneArgument) {
    fs::path bin = sandbox_dir() / "bin";
    fs::create_directories(bin);
    write_script(bin / "xdg-open", report_args_body() + "exit 4\n");  // a failure it reports late
    // Copied into a string because the setenv calls below may invalidate the pointer getenv
    // returns.
    std::string saved_path = ::getenv("PATH");
    ::setenv("PATH", bin.c_str(), 1);
    open_in_browser("https://www.instagram.com/explore/tags/cats/?hl=en; echo");
    std::string seen = wait_for_report(report());
    ::setenv("PATH", (sandbox_dir() / "empty").c_str(), 1);
    // PATH now names a folder that was never created, so xdg-open cannot be found and the failure
    // must reach the caller as an exception.
    EXPECT_THROW(open_in_browser("https://x.example/"), std::system_error);
    ::setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(seen, "[https://www.instagram.com/explore/tags/cats/?hl=en; echo]\n");
}

}  // namespace
}  // namespace fotowell::testing
