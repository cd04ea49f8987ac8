/*
 * The text functions must behave exactly as Python's do, so most tests send the same cases to a
 * Python process and compare its output line by line with the C++ results. The remaining tests use
 * fixed expectations for invalid bytes, trimming and first words. The last one runs in a process
 * of its own and lets several threads use the Unicode functions for the first time together.
 */
#include "fotowellpro/text.hpp"

#include "fotowellpro/python_regex.hpp"
#include "support/python_oracle.hpp"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <thread>

namespace fotowellpro {
namespace {

using fotowell::testing::hex_items;
using fotowell::testing::python_bytes_list;
using fotowell::testing::run_python_lines;

// Four bytes are the longest UTF-8 sequence, so the buffer is always large enough and is cut to
// the length written: U+3000 takes three. The macro checks nothing, so the argument must be a
// valid code point.
std::string utf8(char32_t c) {
    std::string out(4, '\0');
    int32_t length = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(out.data()), length, UChar32(c));
    out.resize(size_t(length));
    return out;
}

TEST(TextTest, SplitlinesBreaksWherePythonDoes) {
    // CR LF counts as one break but LF CR as two, so "\n\r" gives two empty lines. U+001E still
    // breaks a line, U+001F no longer does.
    const std::vector<std::string> cases{
        "",
        "one line",
        "a\nb\r\nc\rd\ve\ff\x1cg\x1dh\x1ei",
        "trailing\n",
        "\n",
        "\r\n\r\n",
        "\n\r",
        "x\r\r\ny",
        "next line \u0085 line sep \u2028 para sep \u2029end",
        "\x1f unit separator and \u00a0 are not breaks",
        "caption\r\nwith CR LF\r\n",
    };
    // Python prints two lines per case, first without and then with the line ends kept, so case i
    // is found at 2i and 2i + 1.
    const auto expected = run_python_lines(std::string(fotowell::testing::PY_ITEMS) +
                                           "for case in " + python_bytes_list(cases) +
                                           ":\n"
                                           "    text = case.decode()\n"
                                           "    print(items(text.splitlines()))\n"
                                           "    print(items(text.splitlines(True)))\n");
    ASSERT_EQ(expected.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(hex_items(splitlines(cases[i])), expected[2 * i]) << cases[i];
        EXPECT_EQ(hex_items(splitlines(cases[i], true)), expected[2 * i + 1]) << cases[i];
    }
}

TEST(TextTest, SplitlinesKeepsInvalidBytesAndFindsNoBreakInsideThem) {
    // 0x85 and 0xA8 on their own are continuation bytes, not breaks.
    EXPECT_EQ(splitlines("a\x85"
                         "b\xa8\xff\nc"),
              (std::vector<std::string>{"a\x85"
                                        "b\xa8\xff",
                                        "c"}));
}

TEST(TextTest, NormalisationAndLowerCaseMatchPython) {
    const std::vector<std::string> cases{
        "plain ascii",
        "Cafe\u0301 \u212b \u1e9b\u0323",  // combining accent, angstrom sign, long s with dots
        "\u0130stanbul I\u0131",           // dotted capital I, dotless i
        "\u039f\u0394\u039f\u03a3 \u03a3\u0391",  // final and non-final sigma
        "STRASSE \u00df \u01c5 \uff21\uff22 \U00010400",
        "\ufb01 ligature \u2460 circled",
    };
    // Three lines per case, in the order NFC, NFKC, lower case. Hex keeps the output plain ASCII
    // whatever the terminal encoding is.
    const auto expected =
        run_python_lines("import unicodedata\nfor case in " + python_bytes_list(cases) +
                         ":\n"
                         "    text = case.decode()\n"
                         "    for form in ('NFC', 'NFKC'):\n"
                         "        print(unicodedata.normalize(form, text).encode().hex())\n"
                         "    print(text.lower().encode().hex())\n");
    ASSERT_EQ(expected.size(), 3 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(fotowell::testing::to_hex(nfc(cases[i])), expected[3 * i]) << cases[i];
        EXPECT_EQ(fotowell::testing::to_hex(nfkc(cases[i])), expected[3 * i + 1]) << cases[i];
        EXPECT_EQ(fotowell::testing::to_hex(unicode_lower(cases[i])), expected[3 * i + 2])
            << cases[i];
    }
    // No text stays no text and does not become an empty string.
    EXPECT_EQ(optional_normalize(std::nullopt), std::nullopt);
    EXPECT_EQ(optional_normalize("e\u0301"), "\u00e9");
}

TEST(TextTest, InvalidUtf8IsReplacedAsPythonDecodesIt) {
    // What matters is how many replacement characters appear. The cut-off sequence e2 82 becomes
    // one, whereas the encoded surrogate ed a0 80 becomes three, one for each byte. The literal
    // before "a" is split because a would be read as a hex digit.
    const std::vector<std::string> cases{
        "ok \xc3\xa9",
        "\xff",
        "\xc3",
        "\xe2\x82",
        "\xe2\x82x",
        "\xed\xa0\x80",
        "\xf0\x9f\x98",
        "\xf4\x90\x80\x80",
        "\xc0\xaf",
        "\x80\x80"
        "a",
        "\xf0\x9f\x98\x80",
    };
    const auto expected =
        run_python_lines("for case in " + python_bytes_list(cases) +
                         ":\n"
                         "    print(case.decode('utf-8', 'replace').encode().hex())\n");
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(fotowell::testing::to_hex(to_valid_utf8(cases[i])), expected[i]) << i;
        // Lower-casing repairs invalid bytes as well. The valid parts of the cases have no
        // capitals, so the same expected text serves both functions.
        EXPECT_EQ(fotowell::testing::to_hex(unicode_lower(cases[i])), expected[i]) << i;
    }
}

TEST(TextTest, WhiteSpaceIsWhatPythonStrIsspaceSays) {
    // Goes through every code point, surrogates included, and compares the complete lists, so both
    // a missing and an extra space character are found.
    const auto expected =
        run_python_lines("print(' '.join(str(c) for c in range(0x110000) if chr(c).isspace()))\n");
    ASSERT_EQ(expected.size(), 1u);
    std::string mine;
    for (char32_t c = 0; c < 0x110000; ++c)
        if (is_python_space(c))
            mine += (mine.empty() ? "" : " ") + std::to_string(c);
    EXPECT_EQ(mine, expected[0]);
}

TEST(TextTest, StripAndFirstWord) {
    const std::string ideographic_space = utf8(0x3000);
    // Trimming covers Unicode spaces such as U+00A0 and U+2003 but leaves the space between the
    // words alone.
    EXPECT_EQ(strip_space(" \t\u00a0 two words\u2003\n"), "two words");
    EXPECT_EQ(strip_space(ideographic_space + "x" + ideographic_space), "x");
    EXPECT_EQ(strip_space(" \n\t "), "");
    // Invalid bytes are text, never space.
    EXPECT_EQ(strip_space(" \xff \xc2"), "\xff \xc2");
    EXPECT_EQ(first_word("cats dogs"), "cats");
    EXPECT_EQ(first_word("cats\u2028dogs"), "cats");
    EXPECT_EQ(first_word("caf\u00e9\u00a0bar"), "caf\u00e9");
    EXPECT_EQ(first_word("single"), "single");
    // The word ends at the first space, so a leading space gives an empty word; nothing is trimmed
    // beforehand.
    EXPECT_EQ(first_word(" leading"), "");
}

// Job threads may format their first captions at the same moment. A fresh
// process (the death test runs this one test in a new one), so that no
// earlier test has made ICU's normalisers, case mapping and regular
// expression sets: under ThreadSanitizer their first uses must show no race,
// and everywhere each thread must get the same answer.
TEST(TextDeathTest, FirstUsesOnSeveralThreadsAtOnceAgree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The regular expression is built inside the function so that each thread goes through its
    // construction too. Only the child process calls this; a call before the exit check would take
    // away the first use that is being tested.
    const auto work = [] {
        const PythonRegex word(R"(\w+)");
        const auto found = word.search("\u00a0caf\u00e9!");
        return nfc("Cafe\u0301") + "|" + nfkc("\ufb01") + "|" + unicode_lower("\u0130X") + "|" +
               (found ? found->group(0) : "-");
    };
    // The answers are allocated before any thread starts, so the references stay valid and each
    // thread writes only its own. Leaving the inner block joins the threads, and only then is it
    // allowed to count. Exit code 0 means that all four answers were right.
    EXPECT_EXIT(
        {
            std::vector<std::string> seen(4);
            {
                std::vector<std::jthread> threads;
                for (std::string& answer : seen)
                    threads.emplace_back([&answer, &work] { answer = work(); });
            }
            const std::string expected = "Caf\u00e9|fi|i\u0307x|caf\u00e9";
            std::exit(std::count(seen.begin(), seen.end(), expected) == 4 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fotowellpro
