/*
 * Checks how a path template with {filename} tokens becomes a usable path. The address comes from
 * a callable, its last path segment without the extension is sanitised, and that text replaces the
 * tokens. prepare_filename also creates the parent directories on disk, so its tests run inside a
 * sandbox directory, while media_basename and expand_filename_token are checked on text alone.
 */
#include "fotowellpro/engine/prepare_filename.hpp"

#include "support/sandbox.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fotowellpro {
namespace {

using PrepareFilenameTest = fotowell::testing::Sandbox;

TEST_F(PrepareFilenameTest, ReplacesTokensAndCreatesTheDirectory) {
    std::string base = sandbox_dir().string();
    int calls = 0;
    auto url = [&] {
        ++calls;
        return std::string("https://cdn.example/v/t51/abc.def.jpg?stp=1/x.y#frag");
    };
    // The query holds both a slash and a dot, so it has to be cut off before the last segment is
    // sought; abc.def.jpg then loses just .jpg. Two tokens share one call of url.
    EXPECT_EQ(prepare_filename(base + "/a/b/{filename}_{filename}", url),
              base + "/a/b/abc.def_abc.def");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(std::filesystem::is_directory(sandbox_dir() / "a" / "b"));
    // Existing directories are fine; without the token the address is not asked for.
    EXPECT_EQ(prepare_filename(base + "/a/b/2024_UTC",
                               [&]() -> std::string {
                                   ADD_FAILURE() << "address asked for";
                                   return "";
                               }),
              base + "/a/b/2024_UTC");
}

TEST_F(PrepareFilenameTest, NeedsADirectoryPart) {
    EXPECT_THROW(prepare_filename("2024_UTC", [] { return std::string(); }),
                 std::filesystem::filesystem_error);
}

TEST(MediaBasenameTest, LastSegmentWithoutExtension) {
    struct Case {
        const char* url;
        const char* basename;
    };
    // Leading dots do not start an extension, so "..a.b" gives "..a" and "..." stays whole.
    // Percent escapes are not decoded, and neither a host nor a slash inside the query counts as a
    // segment.
    const Case cases[] = {
        {"https://h/p/123_456_n.jpg?_nc=1&x=a.b", "123_456_n"},
        {"https://h/p/name%20x.mp4#t=1", "name%20x"},
        {"https://h/p/.hidden", ".hidden"},
        {"https://h/p/...", "..."},
        {"https://h/p/..a.b", "..a"},
        {"https://h/p/trailing.", "trailing"},
        {"https://h/noext", "noext"},
        {"https://h/dir/", ""},
        {"https://h", ""},
        {"https://h?q=a/b.c", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(media_basename(c.url), c.basename);
    }
}

TEST(ExpandFilenameTokenTest, TheAddressGivesOnlyASafeName) {
    struct Case {
        const char* url;
        bool windows;
        const char* path;
    };
    // The name is sanitised before it is inserted: the second token's leading dot is replaced too,
    // although it lands mid-name, and the template's own slash survives.
    const Case cases[] = {
        {"https://h/p/..", false, "d/\u2024._\u2024."},
        {"https://h/p/.x.jpg", false, "d/\u2024x_\u2024x"},
        {"https://h/p/a\\b:c.jpg", false, "d/a\\b:c_a\\b:c"},
        {"https://h/p/a\\b:c.jpg", true, "d/a\uFE68b\uFF1Ac_a\uFE68b\uFF1Ac"},
        {"https://h/p/con.jpg", true, "d/con__con_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(expand_filename_token(
                      "d/{filename}_{filename}", [&] { return std::string(c.url); }, c.windows),
                  c.path);
    }
}

}  // namespace
}  // namespace fotowellpro
