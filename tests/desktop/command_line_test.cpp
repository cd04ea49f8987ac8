// The programs' command lines: help and version print and end the program,
// anything else is refused with the usage, and nothing is started meanwhile.
// A desktop program without its UI folder ends at once with the reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "desktop/fakes/files.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome run(const fs::path& dir, const std::string& command) {
    const fs::path out = dir / "out";
    const fs::path err = dir / "err";
    const int raw = std::system(
        (command + " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
}

class CommandLine : public fotowell::testing::Sandbox {};

TEST_F(CommandLine, HelpAndVersionPrintUnknownOptionsAreRefused) {
    struct Case {
        std::string program;
        std::string arguments;
        int status;
        std::string out;  // expected within standard output
        std::string err;  // expected within standard error
    };
    const Case cases[] = {
        {"fotowell", "--help", 0, "usage: fotowell [--help] [--version]", ""},
        {"fotowell", "--version", 0, "fotowell 1.2.16\n", ""},
        {"fotowell", "--bogus", 2, "", "unknown option --bogus\nusage: fotowell"},
        {"fotowell-service", "--help", 0, "usage: fotowell-service [--help] [--version]", ""},
        {"fotowell-service", "--version", 0, "fotowell-service 1.2.16\n", ""},
        {"fotowell-service", "-x", 2, "", "unknown option -x\nusage: fotowell-service"},
        {"fotowell-service", "--help serve", 2, "", "unknown option serve\n"},
        {"fake-instagram", "--help", 0, "usage: fake-instagram [--port N]", ""},
        {"fake-instagram", "--version", 0, "fake-instagram ", ""},
        {"fake-instagram", "--bogus", 2, "", "unknown option --bogus\nusage: fake-instagram"},
    };
    // No display and a port that is taken: a program that started anyway
    // would fail or hang, never answer like this.
    for (const auto& c : cases) {
        const fs::path binary = fs::path(FOTOWELL_BINARY_DIR) / "bin" / c.program;
        const Outcome got = run(sandbox_dir(),
                                "env -u DISPLAY -u WAYLAND_DISPLAY FOTOWELL_PORT=1 "
                                "FOTOWELL_REMOTE_CONFIG_URL= timeout 10 '" +
                                    binary.string() + "' " + c.arguments);
        const std::string what = c.program + " " + c.arguments;
        EXPECT_EQ(got.status, c.status) << what << "\n" << got.err;
        EXPECT_NE(got.out.find(c.out), std::string::npos) << what << "\n" << got.out;
        EXPECT_NE(got.err.find(c.err), std::string::npos) << what << "\n" << got.err;
        // Help and version go to standard output alone, refusals to standard error alone.
        EXPECT_EQ(c.status == 0 ? got.err : got.out, "") << what;
    }
}

TEST_F(CommandLine, ServiceWithAPortThatIsNoPortEndsWithTheReason) {
    const fs::path binary = fs::path(FOTOWELL_BINARY_DIR) / "bin" / "fotowell-service";
    const Outcome got = run(sandbox_dir(),
                            "env FOTOWELL_PORT=80x FOTOWELL_REMOTE_CONFIG_URL= "
                            "timeout 10 '" +
                                binary.string() + "'");
    EXPECT_EQ(got.status, 1) << got.err;
    EXPECT_EQ(got.err, "FOTOWELL_PORT is not a port: 80x\n");
    EXPECT_EQ(got.out, "");
}

TEST_F(CommandLine, DesktopProgramWithoutItsUiFolderEndsWithStatusOne) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const fs::path app = sandbox_dir() / "app";
    fs::create_directories(app);
    fs::copy_file(fs::path(FOTOWELL_BINARY_DIR) / "bin" / "fotowell", app / "fotowell");
    fs::create_directories(sandbox_dir() / "home");
    const Outcome got =
        run(sandbox_dir(), "HOME='" + (sandbox_dir() / "home").string() + "' XDG_CONFIG_HOME='" +
                               (sandbox_dir() / "home/.config").string() +
                               "' FOTOWELL_REMOTE_CONFIG_URL= timeout 60 xvfb-run -a '" +
                               (app / "fotowell").string() + "'");
    EXPECT_EQ(got.status, 1) << got.out << got.err;
    EXPECT_NE(got.err.find((app / "static").string()), std::string::npos) << got.err;
}

}  // namespace
}  // namespace fotowell::testing
