// The updater script run for real with /bin/sh and bash, the macOS tools
// replaced by stand-ins under a prefix: hdiutil mounts a folder, ditto copies.
#include "desktop/mac_updater_script.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/fakes/files.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

using namespace desktop;

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Single quotes keep spaces and dollar signs literal for the shell, which the volume name with its
// space needs. The path itself must not contain a single quote.
std::string quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// std::system returns a wait status, not an exit code: on the usual platforms, exit 1 arrives as
// 256 and is unpacked to 1. A command ended by a signal gives -1, which no expected status equals.
int run_command(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The -n option makes the shell parse the script without running it, so the real tools are not
// touched. The script is generated with default options here, so each tool must appear under its
// full system path.
TEST(MacUpdaterScript, IsValidShell) {
    // A writable array, because mkstemp overwrites the X characters with the name it has chosen.
    char name[] = "/tmp/fotowell-script-XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    std::string script = mac_updater_script();
    ASSERT_EQ(::write(fd, script.data(), script.size()), ssize_t(script.size()));
    ::close(fd);
    EXPECT_EQ(run_command(std::string("/bin/sh -n ") + name), 0);
    EXPECT_EQ(run_command(std::string("/bin/bash -n ") + name), 0);
    ::unlink(name);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u);
    for (const char* tool : {"/usr/bin/hdiutil", "/usr/bin/ditto", "/usr/bin/open", "/bin/kill",
                             "/bin/sleep", "/usr/bin/awk", "/usr/bin/find", "/bin/rm", "/bin/mv",
                             "/usr/bin/basename", "/usr/bin/dirname"})
        EXPECT_NE(script.find(std::string(tool) + " "), std::string::npos) << tool;
}

// One run of the script, with what goes wrong and what must come of it. The defaults describe a
// successful update of a given destination, so a case names only where it differs. The designated
// initializers must follow the order of the fields.
struct Scenario {
    const char* label;
    bool attach_fails = false;
    bool volume_listed = true;
    bool bundle_in_volume = true;
    // Makes a plain detach fail while one with -force succeeds.
    bool first_detach_fails = false;
    bool destination_given = true;
    bool relaunch = true;
    int status = 0;
    std::vector<std::string> messages = {};  // {placeholders} filled below
    // The detach calls expected, in order, including those that fail.
    std::vector<std::string> detaches = {};
    bool replaced = true;
};

// Lays out a prefix folder holding every tool the script calls. Harmless tools are links to the
// real ones, while hdiutil, ditto and open are small scripts. The parameter is the shell that runs
// the updater.
class MacUpdaterScriptRun : public fotowell::testing::Sandbox,
                            public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        tools = sandbox_dir() / "tools";
        volume = sandbox_dir() / "Volumes" / "Fotowell 1.2.17";
        applications = sandbox_dir() / "Applications";
        records = sandbox_dir() / "records";
        log = sandbox_dir() / "FotowellMacUpdater.log";
        for (const char* real : {"/bin/kill", "/bin/sleep", "/usr/bin/awk", "/usr/bin/find",
                                 "/bin/rm", "/bin/mv", "/usr/bin/basename", "/usr/bin/dirname"}) {
            // The paths are joined as strings because each tool path starts with a slash. The path
            // operator / would drop the prefix and yield the system path itself.
            fs::create_directories(fs::path(tools.string() + real).parent_path());
            fs::create_symlink(real, tools.string() + real);
        }
        write_file(tools / "usr/bin/ditto", "#!/bin/sh\nexec /bin/cp -R \"$1\" \"$2\"\n", true);
        write_file(tools / "usr/bin/open",
                   "#!/bin/sh\necho \"open $*\" >> " + quote(records) + "\n", true);
    }

    // hdiutil: attach prints the mount table; detach is recorded.
    void write_hdiutil(const Scenario& s, long parent_pid) {
        std::string attach_output =
            s.volume_listed
                ? "/dev/disk4\\tGUID_partition_scheme\\t\\n/dev/disk4s1\\tApple_HFS\\t" +
                      volume.string() + "\\n"
                : "/dev/disk4\\tGUID_partition_scheme\\t\\n";
        // Signal 0 delivers nothing and only reports whether the process exists. As the check runs
        // inside attach, it records a parent that is still alive at the moment the image is
        // mounted.
        std::string parent_check = "if /bin/kill -0 " + std::to_string(parent_pid) +
                                   " 2>/dev/null; then echo 'parent alive' >> " + quote(records) +
                                   "; fi\n";
        // Each call is recorded before its outcome is decided, so failed attaches and detaches
        // show up in the records too.
        write_file(
            tools / "usr/bin/hdiutil",
            "#!/bin/sh\n"
            "case \"$1\" in\n"
            "attach)\n" +
                parent_check + "  echo \"$*\" >> " + quote(records) + "\n" +
                (s.attach_fails ? "  echo 'hdiutil: attach failed - no such image' >&2\n  exit 1\n"
                                : "  printf '" + attach_output + "'\n") +
                "  ;;\n"
                "detach)\n"
                "  echo \"$*\" >> " +
                quote(records) + "\n" +
                (s.first_detach_fails ? "  case \"$*\" in *-force*) exit 0;; *) exit 1;; esac\n"
                                      : "") +
                "  ;;\nesac\n",
            true);
    }

    // Writes the script afresh with its tool and application folders pointed into the sandbox,
    // then runs it and returns its exit status.
    int run_script(const std::vector<std::string>& args) {
        fs::path script = sandbox_dir() / "update.sh";
        MacUpdaterScriptOptions options;
        options.tool_prefix = tools.string();
        options.applications_dir = applications.string();
        write_file(script, mac_updater_script(options));
        std::string command = std::string(GetParam()) + " " + quote(script);
        // Quoting also keeps an empty argument in place. Without it, a missing destination would
        // shift the relaunch flag, pid and log path one position forward.
        for (const auto& arg : args)
            command += " " + quote(arg);
        return run_command(command + " >/dev/null 2>&1");
    }

    fs::path tools, volume, applications, records, log;
};

// Runs every scenario in one sandbox and checks four traces of each: the exit status, the stamped
// log messages, the recorded tool calls and the files left on disk.
TEST_P(MacUpdaterScriptRun, Scenarios) {
    const Scenario scenarios[] = {
        {.label = "installed and relaunched",
         .messages = {"Waiting for parent process {pid} to exit", "Attaching {image}",
                      "Copying {source} to {temporary}", "Replacing {destination}",
                      "Relaunching {destination}", "Update complete"},
         .detaches = {"detach {volume} -quiet"}},
        {.label = "no destination: into Applications, no relaunch",
         .destination_given = false,
         .relaunch = false,
         .messages = {"Waiting for parent process {pid} to exit", "Attaching {image}",
                      "Copying {source} to {temporary}", "Replacing {destination}",
                      "Update complete"},
         .detaches = {"detach {volume} -quiet"}},
        {.label = "attach fails",
         .attach_fails = true,
         .status = 1,
         .messages = {"Waiting for parent process {pid} to exit", "Attaching {image}"},
         .replaced = false},
        {.label = "no volume in the mount table",
         .volume_listed = false,
         .status = 1,
         .messages = {"Waiting for parent process {pid} to exit", "Attaching {image}",
                      "No mounted volume found"},
         .replaced = false},
        {.label = "no bundle in the image",
         .bundle_in_volume = false,
         .status = 1,
         .messages = {"Waiting for parent process {pid} to exit", "Attaching {image}",
                      "No app bundle found in mounted dmg"},
         .detaches = {"detach {volume} -quiet"},
         .replaced = false},
        {.label = "detach retried with force",
         .first_detach_fails = true,
         .messages = {"Waiting for parent process {pid} to exit", "Attaching {image}",
                      "Copying {source} to {temporary}", "Replacing {destination}",
                      "Relaunching {destination}", "Update complete"},
         .detaches = {"detach {volume} -quiet", "detach {volume} -force -quiet"}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.label);
        // All scenarios share these folders, so the remains of the previous one are cleared first.
        // A leftover bundle would spoil the case that expects none in the image.
        fs::remove_all(sandbox_dir() / "Volumes");
        fs::remove_all(applications);
        fs::remove(records);
        fs::remove(log);
        if (s.bundle_in_volume)
            write_file(volume / "Fotowell.app/Contents/version", "new");
        // Written in every case, so the volume folder exists even without a bundle, and there is
        // an entry the script must not take for one.
        write_file(volume / "README.txt", "not a bundle");
        fs::path installed = s.destination_given ? sandbox_dir() / "Programs" / "Fotowell.app"
                                                 : applications / "Fotowell.app";
        fs::remove_all(sandbox_dir() / "Programs");
        write_file(installed / "Contents/version", "old");
        // This file is absent from the new bundle. It disappears only if the old bundle is
        // replaced as a whole, and would survive a copy merged over it.
        write_file(installed / "Contents/stale", "from the old version");

        // The parent: a process that lives a little while after the script starts.
        pid_t parent = ::fork();
        // The child leaves through _exit after 0.3 s, so it does not run the test program's exit
        // handlers or flush its copied buffers.
        if (parent == 0) {
            ::usleep(300000);
            ::_exit(0);
        }
        // Reaped as soon as it ends: a zombie would still answer "kill -0".
        std::thread reaper([parent] { ::waitpid(parent, nullptr, 0); });
        write_hdiutil(s, parent);
        fs::path image = sandbox_dir() / "FotowellUpdate.dmg";
        // The positions are image, destination or empty, relaunch flag, parent pid and log path.
        int status = run_script({image.string(), s.destination_given ? installed.string() : "",
                                 s.relaunch ? "1" : "0", std::to_string(parent), log.string()});
        // Joined before the first ASSERT, which may leave the function early: destroying a thread
        // that is still joinable ends the whole program.
        reaper.join();
        EXPECT_EQ(status, s.status);

        fs::path source = volume / "Fotowell.app";
        // Puts this run's values in place of the markers, for example "Attaching {image}" becomes
        // "Attaching" and the path of FotowellUpdate.dmg. The search restarts at the beginning
        // after each replacement, so a value must not contain its own marker. {temporary} has no
        // entry and stays in the text.
        auto fill = [&](std::string text) {
            const std::pair<std::string, std::string> values[] = {
                {"{pid}", std::to_string(parent)}, {"{image}", image.string()},
                {"{source}", source.string()},     {"{destination}", installed.string()},
                {"{volume}", volume.string()},
            };
            for (const auto& [key, value] : values)
                for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
                    text.replace(at, key.size(), value);
            return text;
        };

        // Log lines: "YYYY-mm-dd HH:MM:SS message"; tool output may lie between.
        std::istringstream lines(read_file(log));
        std::vector<std::string> messages;
        // Only stamped lines are compared, and the group captures the message after the stamp.
        // Unstamped tool output is left out here.
        const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_match(line, match, stamped))
                messages.push_back(match[1]);
        }
        // Must stop on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(messages.size(), s.messages.size()) << read_file(log);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            std::string expected = fill(s.messages[i]);
            // The temporary name ends in a number not known beforehand, so this message is matched
            // by pattern. The copy has to be a hidden entry beside the destination, such as
            // .Fotowell.app.update.123.
            if (expected.find("{temporary}") != std::string::npos) {
                std::regex temporary("Copying " + source.string() + " to " +
                                     installed.parent_path().string() +
                                     R"(/\.Fotowell\.app\.update\.\d+)");
                EXPECT_TRUE(std::regex_match(messages[i], temporary)) << messages[i];
            } else {
                EXPECT_EQ(messages[i], expected);
            }
        }

        std::istringstream record_lines(read_file(records));
        std::vector<std::string> attaches, detaches, opens;
        bool parent_alive_at_attach = false;
        for (std::string line; std::getline(record_lines, line);) {
            if (line.rfind("attach", 0) == 0)
                attaches.push_back(line);
            if (line.rfind("detach", 0) == 0)
                detaches.push_back(line);
            if (line.rfind("open", 0) == 0)
                opens.push_back(line);
            if (line == "parent alive")
                parent_alive_at_attach = true;
        }
        // Shows that the script really waited for the parent's end, beyond merely logging that it
        // would.
        EXPECT_FALSE(parent_alive_at_attach);
        // Exactly one attach is expected even where it fails, since a failed mount is not tried
        // again.
        EXPECT_EQ(attaches,
                  std::vector<std::string>{fill("attach {image} -nobrowse -noverify -noautoopen")});
        std::vector<std::string> expected_detaches;
        for (const auto& d : s.detaches)
            expected_detaches.push_back(fill(d));
        EXPECT_EQ(detaches, expected_detaches);
        // The condition groups as (relaunch and replaced). The failing scenarios keep the relaunch
        // flag on, yet nothing may be opened when nothing was installed.
        EXPECT_EQ(opens, s.relaunch && s.replaced
                             ? std::vector<std::string>{"open " + installed.string()}
                             : std::vector<std::string>{});
        // The tool's own error text has to reach the log, although the script's standard output
        // and error are discarded by run_script.
        if (s.attach_fails) {
            EXPECT_NE(read_file(log).find("hdiutil: attach failed - no such image"),
                      std::string::npos);
        }

        // After a failure the old bundle must still be complete, with both its version and its
        // stale file.
        EXPECT_EQ(read_file(installed / "Contents/version"), s.replaced ? "new" : "old");
        EXPECT_EQ(fs::exists(installed / "Contents/stale"), !s.replaced);
        // Looks through the destination's folder after failures as well as successes, as no
        // temporary copy may remain in either case.
        for (const auto& entry : fs::directory_iterator(installed.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".update."), std::string::npos)
                << "left behind: " << entry.path();
    }
}

// Passes four arguments and omits the fifth, the log path. The script must fail before mounting
// anything; the absence of a records file shows that neither hdiutil nor open was called.
TEST_P(MacUpdaterScriptRun, MissingArgumentsStopTheScript) {
    write_hdiutil(Scenario{}, 1);
    EXPECT_NE(run_script({"image.dmg", "", "0", "1"}), 0);
    EXPECT_FALSE(fs::exists(records));
}

// Test names may not contain slashes, so the first five characters are cut off: "/bin/bash"
// becomes "bash" and "/bin/sh" becomes "sh".
INSTANTIATE_TEST_SUITE_P(Shells, MacUpdaterScriptRun, ::testing::Values("/bin/sh", "/bin/bash"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

}  // namespace
}  // namespace fotowell::testing
