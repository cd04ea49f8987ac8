/*
 * Runs InstallerHandoff against a launcher that records commands, and compares the exact argument
 * lists. The platform is a plain struct filled in by each test, so the silent installer, macOS
 * script and Debian package branches can all be reached on one system. Staged files are real files
 * in the sandbox, because the hand-off looks at the disk before it starts anything. The last test
 * goes further and executes the recorded command against shell stubs.
 */
#include "desktop/installer_handoff.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

using namespace desktop;

namespace fs = std::filesystem;

struct Started {
    std::vector<std::string> argv;
    bool new_session;
};

class RecordingLauncher : public ProcessLauncher {
  public:
    // Throws before recording, so started counts only launches that went through.
    void start(const std::vector<std::string>& argv, const LaunchOptions& options) override {
        if (fail)
            throw std::runtime_error("exec format error");
        started.push_back({argv, options.new_session});
    }
    std::vector<Started> started;
    bool fail = false;
};

class InstallerHandoffTest : public fotowell::testing::Sandbox {
  protected:
    // The fixed pid shows up in the updater script's name and arguments. The executable lies
    // outside any .app folder, which is why the bundle argument is empty unless a test replaces
    // this path.
    HandoffPlatform platform(bool macos) {
        HandoffPlatform p;
        p.macos = macos;
        p.temp_dir = sandbox_dir();
        p.executable = sandbox_dir() / "bin" / "fotowell";
        p.pid = 4321;
        return p;
    }
    fs::path staged_file(const char* name) {
        fs::path path = sandbox_dir() / name;
        std::ofstream(path) << "installer";
        return path;
    }
    RecordingLauncher launcher;
};

TEST_F(InstallerHandoffTest, StartsTheSilentInstallerWithNolaunchUnlessRelaunching) {
    fs::path installer = staged_file("FotowellUpdate.exe");
    InstallerHandoff handoff(launcher, platform(false));
    handoff.hand_off(installer, false);
    handoff.hand_off(installer, true);
    ASSERT_EQ(launcher.started.size(), 2u);
    EXPECT_EQ(launcher.started[0].argv,
              (std::vector<std::string>{installer.string(), "/verysilent", "/suppressmsgboxes",
                                        "/nolaunch"}));
    EXPECT_EQ(launcher.started[1].argv,
              (std::vector<std::string>{installer.string(), "/verysilent", "/suppressmsgboxes"}));
}

TEST_F(InstallerHandoffTest, StartsNothingWithoutAStagedFileAndSwallowsFailures) {
    InstallerHandoff handoff(launcher, platform(false));
    // No path and a path to a missing file are both ignored, even when a relaunch is asked for.
    handoff.hand_off(std::nullopt, true);
    handoff.hand_off(sandbox_dir() / "vanished.exe", true);
    EXPECT_TRUE(launcher.started.empty());

    // Each start now throws, and the exception must not leave hand_off in either the direct branch
    // or the macOS branch.
    launcher.fail = true;
    EXPECT_NO_THROW(handoff.hand_off(staged_file("FotowellUpdate.exe"), false));
    InstallerHandoff mac(launcher, platform(true));
    EXPECT_NO_THROW(mac.hand_off(staged_file("FotowellUpdate.dmg"), false));
}

TEST_F(InstallerHandoffTest, MacHandOffWritesThePrivateScriptAndStartsItInItsOwnSession) {
    fs::path image = staged_file("FotowellUpdate.dmg");
    fs::path script = sandbox_dir() / "fotowell_mac_update_4321.sh";
    // A stale file of someone else's at the script's path is replaced, not reused.
    std::ofstream(script) << "echo stale";
    ::chmod(script.c_str(), 0777);

    InstallerHandoff handoff(launcher, platform(true));
    handoff.hand_off(image, false);
    ASSERT_EQ(launcher.started.size(), 1u);
    // After the script come the image, the running bundle, the relaunch flag, the pid and the log
    // path. The bundle is empty here because the executable is not inside an .app folder.
    EXPECT_EQ(launcher.started[0].argv,
              (std::vector<std::string>{"/bin/sh", script.string(), image.string(), "", "0", "4321",
                                        (sandbox_dir() / "FotowellMacUpdater.log").string()}));
    EXPECT_TRUE(launcher.started[0].new_session);

    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    // Opening an existing file for writing keeps its mode, so a script merely overwritten in place
    // would still show 0777. The mask drops the file-type bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::ifstream in(script);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, mac_updater_script());
}

TEST_F(InstallerHandoffTest, MacHandOffPassesTheRunningBundleAndRelaunchFlag) {
    fs::path bundle = sandbox_dir() / "Fotowell.app";
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/MacOS/fotowell") << "binary";
    HandoffPlatform p = platform(true);
    p.executable = bundle / "Contents/MacOS/fotowell";
    InstallerHandoff handoff(launcher, p);
    handoff.hand_off(staged_file("FotowellUpdate.dmg"), true);
    ASSERT_EQ(launcher.started.size(), 1u);
    const auto& argv = launcher.started[0].argv;
    ASSERT_EQ(argv.size(), 7u);
    EXPECT_EQ(argv[2], (sandbox_dir() / "FotowellUpdate.dmg").string());
    // Compared in canonical form because the bundle path is resolved through symbolic links, and
    // the sandbox path may itself contain one.
    EXPECT_EQ(argv[3], fs::canonical(bundle).string());
    EXPECT_EQ(argv[4], "1");
}

TEST_F(InstallerHandoffTest, MacHandOffIgnoresAnImageThatIsNoRegularFile) {
    // A directory at the image path exists but is not a regular file, so a bare existence check
    // would let it through. The macOS step is called directly, so this exercises its own check and
    // not one in hand_off.
    fs::create_directories(sandbox_dir() / "FotowellUpdate.dmg");
    InstallerHandoff(launcher, platform(true))
        ._install_mac_dmg(sandbox_dir() / "FotowellUpdate.dmg", true);
    EXPECT_TRUE(launcher.started.empty());
    // The check has to come before the script is written, or a stray script would be left behind.
    EXPECT_FALSE(fs::exists(sandbox_dir() / "fotowell_mac_update_4321.sh"));
}

TEST_F(InstallerHandoffTest, RunningAppBundleClimbsToTheAppDirectory) {
    fs::path bundle = sandbox_dir() / "Apps" / "Fotowell.app";
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/MacOS/fotowell") << "binary";
    fs::create_directories(sandbox_dir() / "bin");
    // A link outside the bundle must lead back to it, so the path is resolved before the climb
    // begins.
    fs::create_symlink(bundle / "Contents/MacOS/fotowell", sandbox_dir() / "bin/fotowell");
    std::ofstream(sandbox_dir() / "bin/plain") << "binary";

    const fs::path real_bundle = fs::canonical(bundle);
    EXPECT_EQ(running_app_bundle(bundle / "Contents/MacOS/fotowell"), real_bundle.string());
    EXPECT_EQ(running_app_bundle(sandbox_dir() / "bin/fotowell"), real_bundle.string());
    EXPECT_EQ(running_app_bundle(sandbox_dir() / "bin/plain"), "");
    // The climb must stop at the root, which has no parent left to try, and answer with an empty
    // string.
    EXPECT_EQ(running_app_bundle("/"), "");
}

class DebianHandoffTest : public InstallerHandoffTest {
  protected:
    HandoffPlatform debian(bool with_pkexec) {
        HandoffPlatform p = platform(false);
        p.debian = true;
        if (with_pkexec)
            p.pkexec = sandbox_dir() / "bin" / "pkexec";
        return p;
    }
};

TEST_F(DebianHandoffTest, HandsThePackageToAptThroughPkexecOrElseToTheSoftwareInstaller) {
    const fs::path package = staged_file("FotowellUpdate.deb");
    const std::string pkexec = (sandbox_dir() / "bin" / "pkexec").string();
    const std::string exe = (sandbox_dir() / "bin" / "fotowell").string();
    struct Case {
        bool with_pkexec;
        bool relaunch;
        std::vector<std::string> argv;
    };
    // With sh -c, the first argument after the command text becomes $0, so here $0 is pkexec, $1
    // the package and $2 the program. Passing paths as parameters keeps those with spaces whole,
    // and && holds back the relaunch until apt-get succeeds. Without pkexec the relaunch flag
    // changes nothing.
    const Case cases[] = {
        {true, false, {pkexec, "/usr/bin/apt-get", "install", "-y", package.string()}},
        {true,
         true,
         {"/bin/sh", "-c", R"("$0" /usr/bin/apt-get install -y "$1" && exec "$2")", pkexec,
          package.string(), exe}},
        {false, false, {"xdg-open", package.string()}},
        {false, true, {"xdg-open", package.string()}},
    };
    for (const Case& c : cases) {
        RecordingLauncher recorder;
        InstallerHandoff(recorder, debian(c.with_pkexec)).hand_off(package, c.relaunch);
        ASSERT_EQ(recorder.started.size(), 1u);
        EXPECT_EQ(recorder.started[0].argv, c.argv);
        EXPECT_TRUE(recorder.started[0].new_session);
    }
}

// Runs argv as the launcher would, but waits for it.
int run(const std::vector<std::string>& argv) {
    // Holds pointers into the strings of argv, which must stay alive until execv. The list has to
    // end with a null pointer.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // If execv fails, the child leaves through _exit with 127, so it does not run the test
    // process's exit handlers or flush its copied buffers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which cannot be mistaken for either status used below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DebianHandoffTest, TheRelaunchStartsTheNewVersionOnlyOnceAptHasInstalledIt) {
    fs::create_directories(sandbox_dir() / "bin");
    // The space in the folder name is deliberate: an unquoted $1 would split the path and show up
    // as two bracketed arguments.
    fs::create_directories(sandbox_dir() / "my updates");
    const fs::path package = sandbox_dir() / "my updates" / "FotowellUpdate.deb";
    std::ofstream(package) << "package";
    const fs::path calls = sandbox_dir() / "calls";
    const auto script = [&](const char* name, const std::string& body) {
        const fs::path path = sandbox_dir() / "bin" / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
    };
    // Each records its arguments in brackets, so that a split path shows.
    const auto recording = [&](const char* name) {
        // A for loop without a list walks the script's own arguments. A call with install and -y
        // is logged as "name [install] [-y]", and one without arguments as the bare name.
        return std::string("{ printf ") + name +
               "; for a; do printf ' [%s]' \"$a\"; done; echo; } >>'" + calls.string() + "'\n";
    };
    script("fotowell", recording("fotowell"));

    // One success and one failure; 100 is the code apt-get gives on an error.
    for (const int apt_status : {0, 100}) {
        // The stubs append, so the log of the previous round has to go first.
        fs::remove(calls);
        script("pkexec", recording("pkexec") + "exit " + std::to_string(apt_status) + "\n");
        RecordingLauncher recorder;
        InstallerHandoff(recorder, debian(true)).hand_off(package, true);
        ASSERT_EQ(recorder.started.size(), 1u);
        // On failure && stops and the shell returns pkexec's 100. On success exec replaces the
        // shell with the fotowell stub, whose own status is 0.
        EXPECT_EQ(run(recorder.started[0].argv), apt_status);
        std::string expected =
            "pkexec [/usr/bin/apt-get] [install] [-y] [" + package.string() + "]\n";
        if (apt_status == 0)
            expected += "fotowell\n";
        std::ifstream in(calls);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected) << apt_status;
    }
}

}  // namespace
}  // namespace fotowell::testing
