/*
 * Holds the four JSON layouts to what Python's json.dumps writes, byte for byte, for handpicked
 * documents and for random ones. Both kinds end in expect_layouts_match_python, which sends the
 * texts to Python in one batch, splits each answer into its layouts and compares them by index.
 * The random documents are also read back with parse_json, and a last test covers strings that
 * cannot be written at all.
 */
#include "fotowellpro/json.hpp"

#include "support/python_oracle.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <stdexcept>

namespace fotowellpro {
namespace {

// Writes value in the four layouts, in the order of PYTHON_LAYOUTS.
std::vector<std::string> our_layouts(const Json& value) {
    return {to_json_compact(value), to_json_spaced(value), to_json_pretty_sorted(value),
            to_json_pretty(value)};
}

// The order of the options must stay in step with our_layouts and with the names used in failure
// messages, as layouts are matched by position alone.
constexpr const char* PYTHON_LAYOUTS = R"(
import json
def oracle(data):
    value = json.loads(data.decode('utf-8'))
    layouts = [{'separators': (',', ':')}, {}, {'indent': 4, 'sort_keys': True}, {'indent': 4}]
    return b'\0'.join(json.dumps(value, **options).encode() for options in layouts)
)";

// Each text is read by parse_json here and by json.loads in Python; both
// sides then write it in all four layouts, which must agree byte for byte.
void expect_layouts_match_python(const std::vector<std::string>& texts) {
    const auto answers = fotowell::testing::run_python_each(PYTHON_LAYOUTS, texts);
    // NUL cannot occur in ASCII-only JSON text, so it separates the layouts.
    std::vector<std::string> expected;
    for (const std::string& answer : answers) {
        std::size_t start = 0;
        // Three NULs give three pieces here, and the rest after the last NUL is the fourth.
        for (std::size_t nul; (nul = answer.find('\0', start)) != std::string::npos;
             start = nul + 1) {
            expected.push_back(answer.substr(start, nul - start));
        }
        expected.push_back(answer.substr(start));
    }
    // A missing answer or separator would shift later layouts onto the wrong text, so the count is
    // checked before any index is used.
    ASSERT_EQ(expected.size(), texts.size() * 4);
    const char* names[] = {"compact", "spaced", "pretty sorted", "pretty"};
    int mismatches = 0;
    // The limit is tested once per text, so a text begun at nine mismatches can still bring the
    // total to 13.
    for (std::size_t i = 0; i < texts.size() && mismatches < 10; ++i) {
        const auto actual = our_layouts(parse_json(texts[i]));
        for (std::size_t k = 0; k < 4; ++k) {
            // Four entries per text: layout 3 of text 2 is at 2 * 4 + 3 = 11.
            if (actual[k] != expected[i * 4 + k]) {
                ++mismatches;
                ADD_FAILURE() << names[k] << " layout of " << texts[i] << "\n got:\n"
                              << actual[k] << "\n Python:\n"
                              << expected[i * 4 + k];
            }
        }
    }
}

TEST(JsonWriterTest, TrickyDocumentsMatchPython) {
    // Raw literals leave the backslashes in place, so it is the two parsers and not C++ that
    // decode the escapes, lone surrogates included.
    const std::vector<std::string> texts = {
        // Escapes: non-ASCII, emoji, controls, DEL, "/" kept, short forms.
        R"({"caption": "Café 😀 \u0000\u001f\u007f\u0080 / \/ \" \\ \n\r\t\b\f \u2028 \u00E9"})",
        // Code point order, not UTF-16 order: U+FF5E sorts before U+1F600.
        R"({"😀": 1, "～": 2, "Z": 3, "a": 4, "é": 5, "": 6, "aa": 7})",
        R"([-9223372036854775808, 18446744073709551615, 9223372036854775807, 0, -0])",
        R"([1.0, 0.1, 1e16, 1e15, 1e-05, 0.0001, -0.0, 0.728408, 3.14e-320, 1E2])",
        R"([NaN, Infinity, -Infinity, 1e400, -1e400, 1e-400])",
        R"({"a": 1, "b": 2, "a": 3})",
        R"("\ud800 lone \udc00 and \ud83d\ude00 pair \ud83d\u0041")",
        R"({"z": {"y": {"x": [1, {"b": [], "a": {}}]}}, "a": [[[]]], "e": [{}], "n": null})",
        R"([true, false, null, "", [], {}])",
        R"("plain")",
        "12",
        "[]",
        "{}",
    };
    expect_layouts_match_python(texts);
}

// Kept apart from the product's encoder so the fixture cannot share its faults.
std::string utf8(std::uint32_t code) {
    if (code < 0x80) {
        return std::string(1, static_cast<char>(code));
    }
    const int tail = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    // Shifting 0xFF00 right and keeping the low byte leaves tail + 1 leading one bits: 0xC0, 0xE0
    // or 0xF0. For U+00E9, tail is 1 and the lead byte is 0xC0 | 3 = 0xC3; the loop then adds 0x80
    // | 0x29 = 0xA9.
    const std::uint32_t lead = (0xFF00u >> (tail + 1)) & 0xFF;
    std::string out(1, static_cast<char>(lead | (code >> (6 * tail))));
    for (int k = tail - 1; k >= 0; --k) {
        out += static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
    }
    return out;
}

std::string random_text(std::mt19937_64& random) {
    // Code points from ranges that take different escaping paths.
    static const std::pair<char32_t, char32_t> ranges[] = {
        {0x20, 0x7E},    {0x00, 0x1F},     {0x7F, 0xFF},
        {0x100, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF},
    };
    std::string out;
    const auto length = random() % 8;
    for (std::size_t i = 0; i < length; ++i) {
        const auto& [low, high] = ranges[random() % std::size(ranges)];
        const auto code = static_cast<std::uint32_t>(low + random() % (high - low + 1));
        out += utf8(code);
    }
    return out;
}

Json random_value(std::mt19937_64& random, int depth) {
    // From depth 4 on only the seven scalar cases can be drawn, which ends the recursion; arrays
    // and objects occur at depths 0 to 3.
    switch (random() % (depth < 4 ? 9 : 7)) {
        case 0:
            return nullptr;
        case 1:
            return random() % 2 == 0;
        case 2:
            return static_cast<std::int64_t>(random());
        case 3:
            return static_cast<std::uint64_t>(random());
        case 4: {
            double value = std::bit_cast<double>(random());
            // Random bits can form NaN or infinity. NaN is unequal even to itself, so it would
            // break the read-back comparison.
            return std::isfinite(value) ? value : 0.5;
        }
        case 5:
            // Dividing by 64 is exact in binary and gives short decimals such as 97 / 64 =
            // 1.515625, unlike the long digit strings of case 4.
            return static_cast<double>(static_cast<std::int32_t>(random())) / 64;
        case 6:
            return random_text(random);
        case 7: {
            Json array = Json::array();
            for (auto n = random() % 4; n > 0; --n) {
                array.push_back(random_value(random, depth + 1));
            }
            return array;
        }
        default: {
            Json object = Json::object();
            for (auto n = random() % 4; n > 0; --n) {
                // A key drawn twice overwrites the earlier member, so the object can end up with
                // fewer members than rounds.
                object[random_text(random)] = random_value(random, depth + 1);
            }
            return object;
        }
    }
}

TEST(JsonWriterTest, RandomDocumentsMatchPythonAndReadBack) {
    std::mt19937_64 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        const Json value = random_value(random, 0);
        // The library's own UTF-8 output keeps the oracle's input independent
        // of the writers under test.
        texts.push_back(value.dump());
        // Equality goes by numeric value here: a non-negative integer made as signed may come back
        // as unsigned and still match.
        ASSERT_EQ(parse_json(to_json_compact(value)), value) << texts.back();
        ASSERT_EQ(parse_json(to_json_pretty(value)), value) << texts.back();
    }
    expect_layouts_match_python(texts);
}

TEST(JsonWriterUtf8Test, StringsThatAreNotUtf8AreRefused) {
    const std::string bad[] = {
        "\x80",              // stray continuation byte
        "a\xC3",             // cut short
        "\xC0\xAF",          // overlong "/"
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
    };
    for (const std::string& text : bad) {
        // The bad text is tried both as a value and as an object key, since a writer has to check
        // both.
        EXPECT_THROW(to_json_compact(Json(text)), std::invalid_argument);
        EXPECT_THROW(to_json_pretty_sorted(Json::object({{text, 1}})), std::invalid_argument);
    }
}

}  // namespace
}  // namespace fotowellpro
