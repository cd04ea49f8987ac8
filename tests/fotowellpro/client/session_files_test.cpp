/*
 * Checks where session files are kept, how they are saved and loaded, and what happens when they
 * are missing or damaged. The fixture points the home, configuration and temporary folder
 * variables into a sandbox, because the default and legacy paths are worked out from the
 * environment. Loading without a path tries the default file first and falls back to the legacy
 * one. A load that fails leaves the engine anonymous.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "../engine/engine_test_support.hpp"
#include "fotowellpro/engine/config_dir.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/session_files.hpp"
#include "fotowellpro/exceptions.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;

namespace fotowellpro {
namespace {

using fotowell::testing::CapturedOutput;
using fotowell::testing::ScopedEnv;

// The mask drops the file type and keeps the permission bits together with the set-id and sticky
// bits. If stat fails, the check is recorded and the zeroed structure yields 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class SessionFilesTest : public fotowell::testing::Sandbox {
  protected:
    ScopedEnv env;
    fs::path config;
    fs::path tmp;

    // The base class goes first because the paths are built from its folder. Tmp is created here
    // but Config is not, so saving has to make that folder itself. The capital letters in "Tmp"
    // and "Bob" make the lower-casing of the legacy path visible.
    void SetUp() override {
        Sandbox::SetUp();
        config = sandbox_dir() / "Config";
        tmp = sandbox_dir() / "Tmp";
        fs::create_directories(tmp);
        env.set("XDG_CONFIG_HOME", config.string())
            .set("HOME", (sandbox_dir() / "home").string())
            .set("TMPDIR", tmp.string())
            .set("LOGNAME", "Bob");
    }

    // Writes a session file with the given csrftoken at path.
    static void write_session(const fs::path& path, const std::string& token) {
        // The user name given here does not matter to the readers, who pass their own when
        // loading; the token is what tells one file from another.
        FotowellPro writer;
        writer.load_session("someone", {{"sessionid", "s"}, {"csrftoken", token}});
        CapturedOutput quiet(writer.context());
        writer.save_session_to_file(path);
    }
};

TEST_F(SessionFilesTest, ConfigDirAndFileNames) {
    EXPECT_EQ(_get_config_dir(), config / "fotowellpro");
    EXPECT_EQ(get_default_session_filename("Alice"), config / "fotowellpro" / "session-Alice");
    // An empty XDG_CONFIG_HOME and an unset one must both lead to .config under HOME.
    for (std::optional<std::string> xdg :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        env.set("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(get_default_session_filename("Alice"),
                  sandbox_dir() / "home" / ".config" / "fotowellpro" / "session-Alice");
    }
    std::string legacy = get_legacy_session_filename("Alice").string();
    std::string expected = (tmp.string() + "/.arvello-Bob/session-Alice");
    // The whole path is lower-cased, including the folders above the session file. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (char& c : expected)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(legacy, expected);
}

TEST_F(SessionFilesTest, LoginNameTakesTheFirstNonEmptyVariable) {
    // Empty variables are skipped as if unset, and LNAME wins over USERNAME. Setting USER
    // afterwards shows that it goes before LNAME.
    env.set("LOGNAME", "").set("USER", "").set("LNAME", "lname").set("USERNAME", "uname");
    EXPECT_EQ(login_name(), "lname");
    env.set("USER", "user");
    EXPECT_EQ(login_name(), "user");
    env.set("LOGNAME", std::nullopt).set("USER", std::nullopt).set("LNAME", std::nullopt);
    env.set("USERNAME", std::nullopt);
    // With none of the variables set, the name depends on the machine, so the test can ask no more
    // than that there is one.
    EXPECT_FALSE(login_name().empty());
}

TEST_F(SessionFilesTest, SaveAndLoadRoundTripWithPrivateModes) {
    FotowellPro saver;
    saver.load_session("Alice", {{"sessionid", "s1"}, {"csrftoken", "tok"}, {"ds_user_id", "9"}});
    CapturedOutput saved(saver.context());
    // Without a path the file goes to the default place, and both folders on the way must be
    // created private, not just the inner one.
    saver.save_session_to_file();

    fs::path file = config / "fotowellpro" / "session-Alice";
    EXPECT_EQ(saved.logged, "Saved session to " + file.string() + ".\n");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(config / "fotowellpro"), 0700u);
    EXPECT_EQ(mode_of(config), 0700u);

    FotowellPro loader;
    CapturedOutput loaded(loader.context());
    loader.load_session_from_file("Alice");
    EXPECT_EQ(loaded.logged, "Loaded session from " + file.string() + ".\n");
    EXPECT_EQ(loader.context().username, "Alice");
    EXPECT_EQ(loader.save_session(), saver.save_session());

    // Saving again replaces the file and keeps it private.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // The file was just opened up to mode 0604, so a save that kept the existing mode would fail
    // the next check.
    saver.save_session_to_file();
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(SessionFilesTest, LegacyFileIsReadOnlyWhenTheDefaultIsMissing) {
    fs::path legacy = get_legacy_session_filename("Alice");
    // On a case-sensitive file system the lower-cased path is not inside the Tmp folder from
    // SetUp, so its folders have to be made here.
    fs::create_directories(legacy.parent_path());
    write_session(legacy, "legacy");

    FotowellPro first;
    CapturedOutput output(first.context());
    first.load_session_from_file("Alice");
    EXPECT_EQ(first.context().session().headers.get("X-CSRFToken"), "legacy");
    EXPECT_EQ(output.logged, "Loaded session from " + legacy.string() + ".\n");

    // Now both files exist, and the token "default" shows which of them was read.
    write_session(get_default_session_filename("Alice"), "default");
    FotowellPro second;
    CapturedOutput quiet(second.context());
    second.load_session_from_file("Alice");
    EXPECT_EQ(second.context().session().headers.get("X-CSRFToken"), "default");
}

// A stale TMPDIR is passed over as the earlier release did, and never turns a
// missing session file into a failure.
TEST_F(SessionFilesTest, LegacyFolderPassesOverUnusableTemporaryFolders) {
    const std::string missing = (sandbox_dir() / "gone").string();
    const std::string not_a_folder = (sandbox_dir() / "file").string();
    std::ofstream(not_a_folder) << "x";
    struct Case {
        std::optional<std::string> tmpdir, temp, tmp;
        fs::path folder;
    };
    // The variables are tried in the order TMPDIR, TEMP, TMP, and a value that is not an existing
    // folder is passed over. In the third case two missing folders lead on to TMP; in the first
    // two nothing usable is left and /tmp is taken.
    const Case cases[] = {
        {missing, std::nullopt, std::nullopt, "/tmp"},
        {not_a_folder, std::nullopt, std::nullopt, "/tmp"},
        {missing, missing, tmp.string(), tmp},
        {std::nullopt, tmp.string(), std::nullopt, tmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        env.set("TMPDIR", c.tmpdir).set("TEMP", c.temp).set("TMP", c.tmp);
        // The whole legacy name is in lower case.
        std::string expected = (c.folder / ".arvello-bob" / "session-alice").string();
        std::transform(expected.begin(), expected.end(), expected.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        EXPECT_EQ(get_legacy_session_filename("Alice").string(), expected);
        FotowellPro engine;
        CapturedOutput output(engine.context());
        // Neither file exists in these cases, and the error must be the not-found one rather than
        // a complaint about the temporary folder.
        EXPECT_THROW(engine.load_session_from_file("Alice"), SessionFileNotFoundError);
    }
}

TEST_F(SessionFilesTest, MissingOrDamagedFileLeavesTheContextAnonymous) {
    FotowellPro engine;
    CapturedOutput output(engine.context());
    EXPECT_THROW(engine.load_session_from_file("Nobody"), SessionFileNotFoundError);
    // A path given explicitly that does not exist raises the same error as a missing default file.
    EXPECT_THROW(engine.load_session_from_file("Nobody", sandbox_dir() / "none"),
                 SessionFileNotFoundError);

    fs::path damaged = sandbox_dir() / "damaged";
    std::ofstream(damaged, std::ios::binary) << "not a session";
    EXPECT_THROW(engine.load_session_from_file("Nobody", damaged), SessionFileError);
    EXPECT_FALSE(engine.context().is_logged_in());
    // The success message must not be written before the content has been accepted, so after three
    // failed loads the log is still empty.
    EXPECT_EQ(output.logged, "");
}

}  // namespace
}  // namespace fotowellpro
