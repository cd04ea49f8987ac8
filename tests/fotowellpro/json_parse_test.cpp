/*
 * Pins down how parse_json reads numbers, strings, nesting and repeated keys, and where it reports
 * errors. For floats and error positions the expected answers come from Python's json module: a
 * batch of texts goes to run_python_each, which gives one answer per text in the same order, and
 * the results are compared by index. The other tests state their expected values directly.
 */
#include "fotowellpro/json.hpp"

#include "support/python_oracle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

namespace fotowellpro {
namespace {

TEST(JsonParseIntegerTest, KeepsEverySixtyFourBitIntegerExactly) {
    // The values sit on the edges of the two 64-bit types. 9223372036854775808 is 2^63, one more
    // than a signed integer holds, so it has to be read as unsigned.
    const Json values = parse_json(
        "[-9223372036854775808, 9223372036854775807, 9223372036854775808,"
        " 18446744073709551615, -0, 17841405793187218]");
    EXPECT_EQ(values[0].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(values[1].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(values[2].get<std::uint64_t>(), std::uint64_t{1} << 63);
    EXPECT_EQ(values[3].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    // The sign of -0 is lost because integers have no negative zero; the value is stored as
    // unsigned 0.
    EXPECT_TRUE(values[4].is_number_unsigned());
    EXPECT_EQ(values[4].get<std::uint64_t>(), 0u);
    // Above 2^53: a detour through double would change the last digits.
    EXPECT_EQ(values[5].get<std::uint64_t>(), 17841405793187218u);
    for (const Json& value : values) {
        EXPECT_TRUE(value.is_number_integer()) << value;
    }
    EXPECT_TRUE(parse_json("1.0").is_number_float());
    EXPECT_TRUE(parse_json("1e2").is_number_float());
}

TEST(JsonParseIntegerTest, RefusesIntegersBeyondSixtyFourBits) {
    // The position is that of the number's first digit or minus sign, not of the digit that
    // overflows: in the third text the long number starts at character 4, after "[1, ".
    const std::pair<const char*, const char*> cases[] = {
        {"18446744073709551616", "(char 0)"},
        {"-9223372036854775809", "(char 0)"},
        {"[1, 123456789012345678901234567890]", "(char 4)"},
    };
    for (const auto& [text, position] : cases) {
        try {
            parse_json(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const JsonDecodeError& error) {
            // A find result of 0 means the message starts with this phrase.
            EXPECT_EQ(std::string(error.what()).find("Integer out of 64-bit range"), 0u)
                << error.what();
            EXPECT_TRUE(std::string(error.what()).ends_with(position)) << error.what();
        }
    }
}

TEST(JsonParseFloatTest, ReadsAsPythonReads) {
    // Many of these lie at rounding limits. Half of the smallest subnormal is about
    // 2.47032822920623272e-324, so the text ending in 28 rounds up to 5e-324 and the one ending in
    // 27 down to zero. 9007199254740993 is 2^53 + 1, a tie that goes to the even neighbour ending
    // in 992. The huge exponents would overflow an integer that collected their digits.
    std::vector<std::string> texts = {
        "0.1",
        "-0.0",
        "1E5",
        "1e+5",
        "1e400",
        "-1e400",
        "1e-400",
        "4.9e-324",
        "2.4703282292062328e-324",
        "2.4703282292062327e-324",
        "1.7976931348623159e308",
        "0.0e999999999999999999",
        "1e-999999999999999999999",
        "1e999999999999999999999",
        "123456789012345678901234567890e-10",
        "0.000000000000000000001e-310",
        "9007199254740993.0",
        "0.7284080000000001",
    };
    // The fixed seed gives the same texts on each run, so a mismatch can be repeated.
    std::mt19937_64 random(11);
    for (int i = 0; i < 3000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const auto digits = 1 + random() % 25;
        for (std::size_t d = 0; d < digits; ++d) {
            text += static_cast<char>('0' + random() % 10);
        }
        // JSON allows no leading zero before further digits. Counting back from the end finds the
        // first digit with or without a minus sign: "-0421" has size 5 and 4 digits, so index 1
        // changes and the text becomes "-1421".
        if (text.size() > 1 && text[text.size() - digits] == '0') {
            text[text.size() - digits] = '1';
        }
        if (random() % 2) {
            text += "." + std::to_string(random() % 100000);
        }
        // Exponents run from -400 to 399, past both ends of the double range, so infinities and
        // zeros occur too. As an exponent is always added, even a text without a fraction is a
        // float and not an integer.
        text += "e" + std::to_string(static_cast<int>(random() % 800) - 400);
        texts.push_back(text);
    }
    const auto expected = fotowell::testing::run_python_each(
        "import json\n"
        "def oracle(data):\n"
        "    return repr(json.loads(data)).encode()\n",
        texts);
    ASSERT_EQ(expected.size(), texts.size());
    int mismatches = 0;
    // Stops after ten mismatches, so that one systematic error does not flood the log with
    // thousands of failures.
    for (std::size_t i = 0; i < texts.size() && mismatches < 10; ++i) {
        const Json value = parse_json(texts[i]);
        // A value wrongly read as an integer is dumped as it is, for example "5" where Python has
        // "5.0", and so shows up as a mismatch.
        const std::string actual =
            value.is_number_float() ? python_float_repr(value.get<double>()) : value.dump();
        if (actual != expected[i]) {
            ++mismatches;
            ADD_FAILURE() << texts[i] << ": got " << actual << ", Python " << expected[i];
        }
    }
}

TEST(JsonParseErrorTest, AcceptsAndRefusesWhatPythonDoesAtTheSamePosition) {
    const std::vector<std::string> texts = {
        "",
        "  ",
        "-",
        "01",
        "1.",
        "1.e5",
        "1e",
        "tru",
        "nul",
        "-Inf",
        "[",
        "{",
        R"({"a":)",
        "[1,]",
        R"({"a":1,})",
        R"({"a" 1})",
        "{1:2}",
        "[1 2]",
        "[1] [2]",
        R"("\x")",
        R"("\u12")",
        R"("\u12g4")",
        R"("ab)",
        R"("ab\)",
        "\"a\nb\"",
        "\"a\x7f\"",
        R"("\ud800\u12")",
        R"("\ud800\x")",
        R"("\ud800\)",
        // Positions count characters, and lines restart the column.
        "[\"é😀\",\n  \"ü\" x]",
        "{\"k\":\n\n   tru}",
        R"("\uD83D\uDE00")",
        " \t\r\n[1, 2]\n ",
        R"({"a": NaN, "b": -Infinity, "c": Infinity})",
    };
    // Python's answer: "ok" or where its decoder stopped.
    const auto expected = fotowell::testing::run_python_each(
        "import json\n"
        "def oracle(data):\n"
        "    try:\n"
        "        json.loads(data.decode('utf-8'))\n"
        "    except json.JSONDecodeError as e:\n"
        "        return ('line %d column %d (char %d)' % (e.lineno, e.colno, e.pos)).encode()\n"
        "    return b'ok'\n",
        texts);
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Stays "ok" unless parse_json throws, so a text accepted here but refused by Python fails
        // the suffix check below.
        std::string actual = "ok";
        try {
            parse_json(texts[i]);
        } catch (const JsonDecodeError& error) {
            actual = error.what();
        }
        if (expected[i] == "ok") {
            EXPECT_EQ(actual, "ok") << texts[i];
        } else {
            // Only the place is compared with Python; the wording before the colon is free here
            // and is checked for one case in the next test.
            EXPECT_TRUE(actual.ends_with(": " + expected[i]))
                << texts[i] << ": got " << actual << ", Python at " << expected[i];
        }
    }
}

TEST(JsonParseErrorTest, MessageNamesTheProblemAndItsPlace) {
    // The inner handler checks the text and throws again, so the outer check also fails if nothing
    // was thrown at all.
    EXPECT_THROW(
        {
            try {
                parse_json("[1 2]");
            } catch (const JsonDecodeError& error) {
                EXPECT_STREQ(error.what(), "Expecting ',' delimiter: line 1 column 4 (char 3)");
                throw;
            }
        },
        JsonDecodeError);
}

TEST(JsonParseErrorTest, RefusesStringsThatAreNotUtf8) {
    const std::string bad[] = {
        "\"\xFF\"",              // never in UTF-8
        "\"a\xC3\"",             // cut short by the quote
        "\"\xC0\xAF\"",          // overlong "/"
        "\"\xED\xA0\x80\"",      // raw surrogate
        "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
    };
    for (const std::string& text : bad) {
        EXPECT_THROW(parse_json(text), JsonDecodeError);
    }
    // The counterpart to the refusals: well-formed sequences of two bytes (é) and four bytes (😀)
    // come through unchanged.
    EXPECT_EQ(parse_json("\"\xC3\xA9\xF0\x9F\x98\x80\"").get<std::string>(),
              "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonParseErrorTest, DeepNestingFailsCleanlyInsteadOfExhaustingTheStack) {
    // The brackets are never closed, so the text is invalid in any case; what counts is that an
    // exception arrives before the stack runs out.
    EXPECT_THROW(parse_json(std::string(200000, '[')), JsonDecodeError);
    // Sets a lower bound for any depth limit: 500 nested arrays must still be accepted.
    const std::string deep_but_fine = std::string(500, '[') + std::string(500, ']');
    EXPECT_NO_THROW(parse_json(deep_but_fine));
}

TEST(JsonParseTextTest, SkipsALeadingByteOrderMark) {
    const Json value = parse_json("\xEF\xBB\xBF{\"a\": 1}");
    EXPECT_EQ(value["a"], 1);
    try {
        parse_json("\xEF\xBB\xBF[1 2]");
        ADD_FAILURE();
    } catch (const JsonDecodeError& error) {
        // Same position as for "[1 2]" without the mark: the byte order mark is not counted.
        EXPECT_TRUE(std::string(error.what()).ends_with("(char 3)")) << error.what();
    }
}

TEST(JsonParseTextTest, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    const Json value = parse_json(R"({"a": 1, "b": 2, "a": {"x": 3}})");
    ASSERT_EQ(value.size(), 2u);
    EXPECT_EQ(value.begin().key(), "a");
    EXPECT_EQ(value["a"], Json::parse(R"({"x": 3})"));
    EXPECT_EQ(value["b"], 2);

    // Large objects look keys up another way; repeats must behave the same.
    std::string text = "{";
    // Each member ends with a comma and a space, so the text can go on with the repeated keys
    // after the loop.
    for (int i = 0; i < 40; ++i) {
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    }
    text += R"("k5": "again", "k39": "last", "k40": 40})";
    const Json large = parse_json(text);
    // 40 keys from the loop plus the new k40 make 41; the repeats of k5 and k39 add nothing and
    // keep places 5 and 39.
    ASSERT_EQ(large.size(), 41u);
    EXPECT_EQ(std::next(large.begin(), 5).key(), "k5");
    EXPECT_EQ(large["k5"], "again");
    EXPECT_EQ(std::next(large.begin(), 39).value(), "last");
    EXPECT_EQ(std::prev(large.end()).key(), "k40");
}

}  // namespace
}  // namespace fotowellpro
