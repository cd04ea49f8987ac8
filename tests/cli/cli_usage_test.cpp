// Command lines that cannot run are refused with status 2 before any
// request; the help names every option.
#include <gtest/gtest.h>

#include "cli/command_options.hpp"
#include "cli/command_targets.hpp"
#include "cli_fixture.hpp"

namespace fotowell::testing {
namespace {

using namespace cli;
using CliUsage = CliTest;

// Each row is a whole command line and a piece of the message expected on standard error. No fake
// is started, so host_map stays empty and a request would only reach a closed port.
TEST_F(CliUsage, RefusedCommandLinesExitWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* reported;
    };
    // The rows cover unknown options, missing, unwanted or bad values, options that need another
    // one, and bad targets. For --max-count, 0 lies just below the lowest accepted value, 1. In
    // {"fake_user", "#"} the first target is good, yet the bad second one refuses the whole
    // command.
    const Case cases[] = {
        {{"--bogus", "fake_user"}, "unknown option --bogus"},
        {{}, "no target given"},
        {{"--max-count", "0", "fake_user"}, "--max-count needs a whole number of 1 or more"},
        {{"--max-count"}, "--max-count needs a value"},
        {{"--no-posts=yes", "fake_user"}, "--no-posts takes no value"},
        {{"--password-stdin", "fake_user"}, "--password-stdin needs --login NAME"},
        {{"--login", "../x", "fake_user"}, "--login needs a user name without"},
        {{"%abc"}, "a location is % and its numeric id"},
        {{"https://www.instagram.com/stories/fake_user/1/"}, "cannot download"},
        {{"fake_user", "#"}, "cannot download \"#\""},
        {{"--slide", "x", "fake_user"}, "slide"},
        {{"--dirname-pattern", "{target", "fake_user"}, "fotowellpro: "},
    };
    for (const Case& c : cases) {
        // The trace prints the whole list because one row has no arguments at all, so there is no
        // first element to name it by.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CliResult result = run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, c.reported)) << result.err;
        // The refusal goes to standard error alone.
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CliUsage, HelpListsEveryOptionAndVersionNamesTheRelease) {
    const CliResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // This list is kept by hand: an option missing from the help fails the test, but an option
    // added to the help and not here goes unnoticed. Entries include the value's name, as in
    // "--max-count N", so renaming that fails too. The match starts at a new line with two spaces
    // and ends with a space, so a mention inside a description or a longer option with the same
    // beginning does not count.
    for (const char* option : {"--no-posts",
                               "--no-profile-pic",
                               "--profile-pic-only",
                               "--stories",
                               "--highlights",
                               "--tagged",
                               "--reels",
                               "--igtv",
                               "--max-count N",
                               "--fast-update",
                               "--latest-stamps[=FILE]",
                               "--no-pictures",
                               "--no-videos",
                               "--no-video-thumbnails",
                               "--no-captions",
                               "--geotags",
                               "--comments",
                               "--no-metadata-json",
                               "--no-compress-json",
                               "--slide RANGE",
                               "--dirname-pattern P",
                               "--filename-pattern P",
                               "--title-pattern P",
                               "--no-resume",
                               "--resume-prefix P",
                               "--post-filter EXPR",
                               "--storyitem-filter EXPR",
                               "--login NAME",
                               "--password-stdin",
                               "--sessionfile PATH",
                               "--quiet",
                               "--help",
                               "--version"})
        EXPECT_TRUE(contains(help.out, std::string("\n  ") + option + " ")) << option;
    const CliResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, so this number has to change together with the program's
    // version.
    EXPECT_EQ(version.out, "fotowellpro 1.2.16\n");
}

// Calls the classifier directly, without a process or a sandbox, and compares both the kind and
// the text it extracts.
TEST(CommandTargets, EachTargetKindIsRecognised) {
    struct Case {
        const char* text;
        CommandTarget expected;
    };
    const Case cases[] = {
        {"fake_user", {TargetKind::profile, "fake_user"}},
        {"@fake_user", {TargetKind::profile, "fake_user"}},
        {"https://www.instagram.com/fake_user/?hl=en", {TargetKind::profile, "fake_user"}},
        {"#cats", {TargetKind::hashtag, "cats"}},
        {"https://www.instagram.com/explore/tags/cats/", {TargetKind::hashtag, "cats"}},
        {"%213385402", {TargetKind::location, "213385402"}},
        {":feed", {TargetKind::feed, ""}},
        {":saved", {TargetKind::saved, ""}},
        {":stories", {TargetKind::stories, ""}},
        {"https://www.instagram.com/p/CxYz12_-/", {TargetKind::post, "CxYz12_-"}},
        {"instagram.com/reel/CxYz12/?igsh=1", {TargetKind::post, "CxYz12"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_command_target(c.text), c.expected) << c.text;
    // Refused are a colon word that is not a target, a location sign without an id, a link to a
    // single story and an empty string. All must throw UsageError rather than fall back to a
    // profile name.
    for (const char* refused : {":tagged", "%", "https://www.instagram.com/stories/a/1/", ""})
        EXPECT_THROW(classify_command_target(refused), UsageError) << refused;
}

}  // namespace
}  // namespace fotowell::testing
