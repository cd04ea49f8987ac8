/*
 * Checks how text is made fit for use as a single path component by swapping troublesome
 * characters for look-alike Unicode ones. The basic cases replace slashes and a leading dot; the
 * Windows rules add more characters, reserved device names and a final dot.
 */
#include "fotowellpro/format/sanitize_path.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"

#include <gtest/gtest.h>

namespace fotowellpro {
namespace {

TEST(SanitizePathTest, SlashAndLeadingDotOnEverySystem) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"a/b", "a\u2215b"},   {"/", "\u2215"}, {".hidden", "\u2024hidden"},
        {"..x.", "\u2024.x."}, {"", ""},        {"plain name.jpg", "plain name.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sanitize_path(c.text), c.expected);
    }
    // Without the force flag, device names and characters such as the colon pass unchanged on
    // systems other than Windows.
    if (!running_on_windows()) {
        EXPECT_EQ(sanitize_path("con"), "con");
        EXPECT_EQ(sanitize_path("a:b?"), "a:b?");
    }
}

TEST(SanitizePathTest, WindowsCharactersAndReservedNames) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Reserved names match in any letter case, and just the last extension is set aside: COM1.txt
    // changes, but lpt9.tar.gz has the stem lpt9.tar and stays. In prn/x the slash is replaced
    // first, so no reserved name remains. Only the final dot of "name.." is changed.
    const Case cases[] = {
        {"what?: **", "what\uFE16\uFF1A \uFF0A\uFF0A"},
        {"<a|b>\"c\\d", "\uFE64a\uFF5Cb\uFE65\uFF02c\uFE68d"},
        {"line\nbreak\r", "line break "},
        {"con", "con_"},
        {"CoN", "CoN_"},
        {"COM1.txt", "COM1_.txt"},
        {"lpt9.tar.gz", "lpt9.tar.gz"},
        {"COM10", "COM10"},
        {"COM0", "COM0"},
        {"nul.", "nul_\u2024"},
        {"name.", "name\u2024"},
        {"name..", "name.\u2024"},
        {".", "\u2024"},
        {"a/.", "a\u2215\u2024"},
        {"prn/x", "prn\u2215x"},
        {"h\xC3\xA9:ll\xC3\xB6", "h\xC3\xA9\uFF1All\xC3\xB6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sanitize_path(c.text, /*force_windows_path=*/true), c.expected);
    }
    EXPECT_EQ(PostPathFormatter::sanitize_path("aux", true), "aux_");
    // CON, PRN, AUX and NUL, plus COM1 to COM9 and LPT1 to LPT9, make 22.
    EXPECT_EQ(WINDOWS_RESERVED_NAMES.size(), 22u);
}

}  // namespace
}  // namespace fotowellpro
