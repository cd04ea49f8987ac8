/*
 * Checks lexical path functions against Python's posixpath and ntpath, and the user folder
 * functions against chosen environment values. Each path test sends a whole list of inputs through
 * reference() and compares answer i with the C++ result for input i, so inputs and answers must
 * keep the same order. A leading "//" in POSIX style, where the wanted result differs from
 * Python's, is checked with literals instead. The folder tests change the environment of the whole
 * test process, so they go through a fixture that records old values and restores them after each
 * test.
 */
#include "fotowellpro/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/python_oracle.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::run_python_each;

// The reference answers for a list of paths in one python run; `module` is
// posixpath or ntpath, `call` a python expression over `d` (text).
std::vector<std::string> reference(const char* module, const std::string& call,
                                   const std::vector<std::string>& inputs) {
    // The expression is pasted into a python function that decodes the input bytes to text d and
    // encodes the result again, so it must evaluate to a str.
    return run_python_each(std::string("import ") + module +
                               "\ndef oracle(b):\n    d = b.decode()\n    return (" + call +
                               ").encode()\n",
                           inputs);
}

// The module and the style must describe the same platform: posixpath with PathStyle::posix,
// ntpath with PathStyle::windows.
void expect_normalised_like_reference(const char* module, PathStyle style,
                                      const std::vector<std::string>& cases) {
    std::vector<std::string> expected =
        reference(module, std::string(module) + ".normpath(d)", cases);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(normalize_path_lexically(cases[i], style), expected[i])
            << module << " '" << cases[i] << "'";
}

TEST(PathsTest, NormalisesLikeReferenceExceptLeadingDoubleSlash) {
    // Covers ".." that cancels a name ("a/b/.." gives "a"), that outruns the names ("a/../.."
    // gives ".."), and that stops at the root ("/../x" gives "/x"). An empty path becomes ".".
    // Three leading slashes may stay in this list because Python merges those to one; it keeps
    // exactly two.
    const std::vector<std::string> cases = {"",
                                            ".",
                                            "./",
                                            "..",
                                            "../x",
                                            "a/../..",
                                            "/..",
                                            "/../x",
                                            "///x",
                                            "a//b/./c/",
                                            "a/b/..",
                                            "x/..",
                                            "..foo/bar",
                                            "./../a",
                                            "a/b/../../../c",
                                            "/a/../b",
                                            "a/./b/../../..",
                                            "/",
                                            "a/b/",
                                            "../../a/../b"};
    expect_normalised_like_reference("posixpath", PathStyle::posix, cases);

    // POSIX leaves a leading "//" to the system; here it means "/", so it is
    // merged like every other repeat instead of kept.
    EXPECT_EQ(normalize_path_lexically("//x", PathStyle::posix), "/x");
    EXPECT_EQ(normalize_path_lexically("//x/../y", PathStyle::posix), "/y");
}

TEST(PathsTest, WindowsStyleNormalisesLikeReference) {
    // Mixes both separators and the drive forms. "C:" without a slash is relative to that drive's
    // current folder, so ".." must survive there: "C:a/b/../../.." gives "C:..", while the rooted
    // "C:\..\..\x" gives "C:\x".
    const std::vector<std::string> cases = {"C:/a/../b",
                                            "C:",
                                            "C:..\\x",
                                            "\\\\server\\share\\..",
                                            "//server/share/a/./b/",
                                            "a\\..\\..",
                                            "\\..",
                                            "",
                                            "c:/",
                                            "C:a/b/../../..",
                                            "a/b\\c",
                                            "..\\x/../y",
                                            "C:\\..\\..\\x"};
    expect_normalised_like_reference("ntpath", PathStyle::windows, cases);
}

TEST(PathsTest, JoinLetsAnAbsoluteRightSideStandAlone) {
    // Pairs joined by a NUL for the reference.
    const std::vector<std::pair<std::string, std::string>> posix = {{"a", "b"},
                                                                    {"a/", "b"},
                                                                    {"", "b"},
                                                                    {"a", ""},
                                                                    {"/x", "{target}"},
                                                                    {"a", "/b"},
                                                                    {"/base", "/abs/{target}"}};
    // A right side with a root but no drive keeps the left drive ("C:\a" and "\b" give "C:\b"),
    // another drive replaces everything, and a bare "C:" takes no separator ("C:x").
    const std::vector<std::pair<std::string, std::string>> windows = {
        {"C:\\a", "b"}, {"C:\\a", "\\b"}, {"C:", "x"}, {"a", "D:\\x"}, {"a/", "b"}, {"", "b"}};
    auto joined_inputs = [](const auto& pairs) {
        std::vector<std::string> inputs;
        // The '\0' must stay a char: as a string literal it would be an empty C string and add
        // nothing. Python splits at that NUL into exactly two parts, even if one side is empty,
        // and passes them to join as two arguments.
        for (const auto& [left, right] : pairs)
            inputs.push_back(left + '\0' + right);
        return inputs;
    };
    std::vector<std::string> expected_posix =
        reference("posixpath", "posixpath.join(*d.split('\\0'))", joined_inputs(posix));
    std::vector<std::string> expected_windows =
        reference("ntpath", "ntpath.join(*d.split('\\0'))", joined_inputs(windows));
    for (std::size_t i = 0; i < posix.size(); ++i)
        EXPECT_EQ(join_paths(posix[i].first, posix[i].second, PathStyle::posix), expected_posix[i])
            << posix[i].first << " + " << posix[i].second;
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(join_paths(windows[i].first, windows[i].second, PathStyle::windows),
                  expected_windows[i])
            << windows[i].first << " + " << windows[i].second;
}

// Sets environment variables for one test and puts the old values back.
class UserFoldersTest : public ::testing::Test {
  protected:
    // GoogleTest calls this after each test body, also when an assertion ended the body early. A
    // name without a saved value did not exist before, so it is removed rather than set to an
    // empty string.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // Tests must change variables through this method, since TearDown restores only names recorded
    // here. A null value unsets the variable, which differs from setting it to "".
    void set(const std::string& name, const char* value) {
        // Only the first change of a name records the old value. Without this check a second
        // set("HOME", ...) in the same test would save the test's own value and restore that.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // The text is copied because the pointer from getenv may stop being valid once setenv
            // changes the variable.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

  private:
    // Holds nullopt for a variable that was not set at all. GoogleTest builds a new fixture object
    // per test, so the map starts empty each time.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(UserFoldersTest, HomeFollowsHomeVariableThenAccountDatabase) {
    set("HOME", "/home/somebody");
    EXPECT_EQ(home_dir(), "/home/somebody");
    EXPECT_EQ(documents_dir(), "/home/somebody/Documents");

    // Python reads the home folder from the password database by user id, so the HOME value set
    // above does not influence the answer. The single empty input only makes the oracle run once.
    std::string account_home = run_python_each(
        "import os, pwd\ndef oracle(d): return pwd.getpwuid(os.getuid()).pw_dir.encode()\n",
        {""})[0];
    // The cast gives both list elements the type const char*; a plain nullptr next to "" would
    // leave the loop without a common element type. Unset and empty must both fall back to the
    // account's folder.
    for (const char* unset_or_empty : {static_cast<const char*>(nullptr), ""}) {
        set("HOME", unset_or_empty);
        EXPECT_EQ(home_dir(), account_home);
    }
}

// HOME is fixed first so that the fallback "/home/somebody/.config" is known on any machine. An
// empty XDG_CONFIG_HOME counts as unset.
TEST_F(UserFoldersTest, ConfigBaseUsesXdgOnlyWhenNotEmpty) {
    set("HOME", "/home/somebody");
    set("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(user_config_base(), std::filesystem::path("/xdg"));
    set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(user_config_base(), std::filesystem::path("/home/somebody/.config"));
    set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(user_config_base(), std::filesystem::path("/home/somebody/.config"));
}

// Without TMPDIR the fallback is "/tmp".
TEST_F(UserFoldersTest, TempFolderFollowsTmpdir) {
    set("TMPDIR", "/var/tmp");
    EXPECT_EQ(temp_dir(), "/var/tmp");
    set("TMPDIR", nullptr);
    EXPECT_EQ(temp_dir(), "/tmp");
}

}  // namespace
}  // namespace fotowellpro
