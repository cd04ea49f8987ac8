/*
 * Checks UTF-8 validation and encoding against python3, with inputs chosen at the edges where the
 * rules change. As in the other oracle tests, the script prints one line per case and the line
 * count is asserted before the lines are indexed. The encoding test runs each code point through
 * both utf8_encode and utf8::append, which must give the same bytes.
 */
#include "fotowellpro/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fotowellpro/format/utf8_characters.hpp"
#include "support/python_oracle.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::python_bytes_list;
using fotowell::testing::run_python_lines;
using fotowell::testing::to_hex;

// python3's strict decoder is the reference: it refuses the same overlong
// forms, surrogates and code points past U+10FFFF.
TEST(Utf8Test, ValidityAgreesWithPythonsStrictDecoder) {
    // Several cases sit right at a limit: f4 8f bf bf is U+10FFFF itself and valid, while f4 90 80
    // 80 is one past it. The last case passes its length of 10, because a plain literal would end
    // at the NUL.
    const std::vector<std::string> cases{
        "", "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
        // Overlong forms.
        "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf", "\xf0\x8f\xbf\xbf",
        // Surrogates, and past U+10FFFF.
        "\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
        // Cut, stray and invalid bytes.
        "\xc3", "a\xe2\x82", "\x80", "\xbf rest", "\xff", "\xfe\xff", "ok \xf0\x9f\x98",
        std::string("nul\0inside", 10)};
    const auto expected = run_python_lines("for case in " + python_bytes_list(cases) +
                                           ":\n"
                                           "    try:\n        case.decode('utf-8'); print('yes')\n"
                                           "    except UnicodeDecodeError:\n        print('no')\n");
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(is_valid_utf8(cases[i]) ? "yes" : "no", expected[i]) << to_hex(cases[i]);
}

// Surrogates take their three-byte form, the way python3 writes them with
// "surrogatepass".
TEST(Utf8Test, EncodesEveryLengthOfSequence) {
    // The values lie on both sides of each change in length. For example, 0x7ff is the last
    // two-byte code (df bf) and 0x800 the first three-byte one (e0 a0 80).
    const std::vector<char32_t> codes{0x0,    0x41,   0x7f,   0x80,    0x7ff,   0x800,
                                      0xd800, 0xdfff, 0xffff, 0x10000, 0x1f600, 0x10ffff};
    // Codes are written as decimal numbers, and Python accepts the comma left before the closing
    // bracket.
    std::string list = "[";
    for (char32_t code : codes)
        list += std::to_string(code) + ",";
    const auto expected =
        run_python_lines("for code in " + list +
                         "]:\n    print(chr(code).encode('utf-8', 'surrogatepass').hex())\n");
    ASSERT_EQ(expected.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(to_hex(utf8_encode(codes[i])), expected[i]) << std::hex << static_cast<std::uint32_t>(codes[i]);
        std::string appended;
        utf8::append(appended, codes[i]);
        EXPECT_EQ(to_hex(appended), expected[i]) << std::hex << static_cast<std::uint32_t>(codes[i]);
    }
}

}  // namespace
}  // namespace fotowellpro
