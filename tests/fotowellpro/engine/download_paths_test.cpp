/*
 * Checks how the file name and folder patterns in the settings turn into paths. The tests set a
 * pattern before using engine(), and the table tests rebuild the engine for each case, then
 * compare the formatted text with a literal. Values put into a pattern are made fit for a path,
 * while slashes written in the pattern itself remain folder separators.
 */
#include <gtest/gtest.h>

#include "download_test_fixture.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/engine/target_paths.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::DownloadTest;
using fotowell::testing::POST_TIME;

class TargetPathsTest : public DownloadTest {
  protected:
    // The username has a capital and a slash, so Al/ice must come out lowercased and with the
    // slash replaced.
    Post post() {
        return Post(context(), Json{{"shortcode", "Sc"},
                                    {"id", "1"},
                                    {"__typename", "GraphImage"},
                                    {"taken_at_timestamp", POST_TIME},
                                    {"owner", {{"id", "5"}, {"username", "Al/ice"}}}});
    }
};

TEST_F(TargetPathsTest, FormatFilenameFormatsTheFilePatternForAPath) {
    // A slash in a value becomes U+2215 and a leading dot U+2024, so neither acts as path syntax.
    // An absent target formats as nothing, and {filename} has no value here and stays literal.
    struct Case {
        const char* pattern;
        std::optional<std::string> target;
        const char* name;
    } cases[] = {
        {"{date_utc}_UTC", "alice", "2024-01-02_03-04-05_UTC"},
        {"{date_utc:%Y}/{shortcode}", "alice", "2024/Sc"},
        {"{target}_{shortcode}", "a/b", "a\u2215b_Sc"},
        {"{target}_{shortcode}", ".hidden", "\u2024hidden_Sc"},
        {"{target}{shortcode}", std::nullopt, "Sc"},
        {"{owner_username}", "alice", "al\u2215ice"},
        {"{owner_profile.username}", "alice", "al\u2215ice"},
        {"{filename}_{shortcode}", "alice", "{filename}_Sc"},
    };
    for (const auto& c : cases) {
        settings.filename_pattern = c.pattern;
        rebuild_engine();
        EXPECT_EQ(format_filename(engine(), post(), c.target), c.name) << c.pattern;
    }
}

TEST_F(TargetPathsTest, FilesWithinTheTargetPath) {
    const std::string root = sandbox_dir().string();
    // With {target} or {profile} in the folder pattern the name stands alone; a fixed folder gets
    // the target as a prefix, #cats_iterator_MAGIC. {profile} takes the given owner, alice, and
    // falls back to the target, bob, without one.
    struct Case {
        std::string dirname;
        std::string target;
        bool with_owner;
        std::string path;
    } cases[] = {
        {root + "/{target}", "#cats", false, root + "/#cats/iterator_MAGIC.json.xz"},
        {root + "/fixed/{target}", "#cats", false, root + "/fixed/#cats/iterator_MAGIC.json.xz"},
        {root + "/fixed", "#cats", false, root + "/fixed/#cats_iterator_MAGIC.json.xz"},
        {root + "/{profile}", "bob", false, root + "/bob/iterator_MAGIC.json.xz"},
        {root + "/{profile}", "bob", true, root + "/alice/iterator_MAGIC.json.xz"},
        {root + "/{profile}/{target}", "bob", true, root + "/alice/bob/iterator_MAGIC.json.xz"},
    };
    for (const auto& c : cases) {
        settings.dirname_pattern = c.dirname;
        rebuild_engine();
        const Profile alice(context(), Json{{"username", "Alice"}, {"id", 5}});
        EXPECT_EQ(
            format_filename_within_target_path(
                engine(), c.target, c.with_owner ? std::optional<Profile>(alice) : std::nullopt,
                "iterator", "MAGIC", "json.xz"),
            c.path)
            << c.dirname;
    }
}

TEST_F(TargetPathsTest, DirectoryPatternWithOtherFieldsFailsForTargetFiles) {
    // {shortcode} cannot be filled without a post, so the call throws instead of leaving the field
    // literal.
    settings.dirname_pattern = sandbox_dir().string() + "/{target}/{shortcode}";
    EXPECT_THROW(format_filename_within_target_path(engine(), "alice", std::nullopt, "iterator",
                                                    "MAGIC", "json.xz"),
                 PatternError);
}

}  // namespace
}  // namespace fotowellpro
