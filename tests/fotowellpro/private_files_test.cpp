/*
 * Checks on a real file system that the user's settings stay closed to other accounts.
 * write_private_file must create folders with mode 0700 and files with mode 0600 whatever the
 * umask, and tighten_private_folder must bring an existing tree to the same modes and report how
 * many entries it changed. The helpers set up and read back exact permission bits inside a sandbox
 * directory.
 */
#include "fotowellpro/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

namespace fs = std::filesystem;

// Uses symlink_status so that a link is reported as itself, not as its target. The mask keeps the
// set-id and sticky bits, so a stray one would also fail a comparison with 0700.
fs::perms mode_of(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::mask;
}

// The mode is set explicitly after writing, because the mode a new file gets depends on the umask.
void put_file(const fs::path& path, fs::perms mode) {
    std::ofstream(path) << "x";
    fs::permissions(path, mode);
}

// Sets the umask for the test's length: what the user's shell may have.
class Umask {
  public:
    // umask returns the previous mask, which the destructor puts back; the mask belongs to the
    // whole process, so it would otherwise leak into later tests.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

class PrivateFilesTest : public fotowell::testing::Sandbox {};

TEST_F(PrivateFilesTest, AFileWrittenFirstMakesItsFoldersAndItselfTheUsersAlone) {
    // With nothing masked, default creation modes would leave group and others access, so the
    // private modes below must come from write_private_file itself.
    const Umask open_umask(0);
    const fs::path config = sandbox_dir() / "config" / "fotowellpro";
    write_private_file(config / "latest-stamps.ini", "[a]\n");
    EXPECT_EQ(mode_of(sandbox_dir() / "config"), fs::perms(0700));
    EXPECT_EQ(mode_of(config), fs::perms(0700));
    EXPECT_EQ(mode_of(config / "latest-stamps.ini"), fs::perms(0600));

    // A file an earlier release left readable is replaced by a private one.
    put_file(config / "fotowell_config.json", fs::perms(0644));
    write_private_file(config / "fotowell_config.json", "{}");
    EXPECT_EQ(mode_of(config / "fotowell_config.json"), fs::perms(0600));
}

TEST_F(PrivateFilesTest, TighteningTakesOthersAccessAwayButNeverFollowsALink) {
    const fs::path config = sandbox_dir() / "fotowellpro";
    const fs::path outside = sandbox_dir() / "outside.txt";
    fs::create_directories(config / "old-sessions");
    fs::permissions(config, fs::perms(0755));
    fs::permissions(config / "old-sessions", fs::perms(0777));
    put_file(config / "fotowell_config.json", fs::perms(0644));
    put_file(config / "old-sessions" / "session-alice", fs::perms(0666));
    // Already private, so it must not be counted: the 4 in the log are the folder itself,
    // old-sessions, fotowell_config.json and session-alice.
    put_file(config / "session-bob", fs::perms(0600));
    put_file(outside, fs::perms(0644));
    fs::create_symlink(outside, config / "link-out");

    std::ostringstream log;
    tighten_private_folder(config, log);
    EXPECT_EQ(mode_of(config), fs::perms(0700));
    EXPECT_EQ(mode_of(config / "old-sessions"), fs::perms(0700));
    EXPECT_EQ(mode_of(config / "fotowell_config.json"), fs::perms(0600));
    EXPECT_EQ(mode_of(config / "old-sessions" / "session-alice"), fs::perms(0600));
    EXPECT_EQ(mode_of(config / "session-bob"), fs::perms(0600));
    // Changing permissions through link-out would have altered this file, which lies outside the
    // folder.
    EXPECT_EQ(mode_of(outside), fs::perms(0644));
    EXPECT_EQ(log.str(), "Made " + config.string() +
                             " private to you: took others' access to 4 entries away.\n");

    std::ostringstream again;
    // A second run finds nothing to change and stays silent; a missing folder is neither reported
    // nor created.
    tighten_private_folder(config, again);
    tighten_private_folder(sandbox_dir() / "absent", again);
    EXPECT_EQ(again.str(), "");
    EXPECT_FALSE(fs::exists(sandbox_dir() / "absent"));
}

}  // namespace
}  // namespace fotowellpro
