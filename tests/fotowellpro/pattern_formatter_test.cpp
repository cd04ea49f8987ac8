/*
 * Checks pattern formatting at three levels: plain substitution, fields read from an item, and
 * text made fit for paths. For plain substitution, tables of values and specs are crossed, written
 * to the sandbox as JSON and formatted by a python script, and each result or refusal is compared
 * with PatternFormatter. The item tests use FakeItem, a map of fields behind the FormatObject
 * interface, with literal expected strings. The path tests reuse the same item, whose texts
 * contain "/" and ":" so that replaced characters show up in the output.
 */
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/format/download_target.hpp"

#include "support/sandbox.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

namespace fotowellpro {
namespace {

// ---------------------------------------------------------------------------
// Plain substitution against python3's str.format: every (value, pattern) pair
// below is formatted by both; python's errors must be errors here too.

struct OracleCase {
    std::string kind;  // int, float, str, bool
    // Written as the kind needs it: decimal digits for int, a hexadecimal float or inf/nan for
    // float, "1" or "0" for bool, the UTF-8 text itself for str.
    std::string value;
    // Refers to the value by the name v, as in "{v:>5}".
    std::string pattern;
};

// Must read each kind as the kinds table in kOracleScript does, otherwise the two sides format
// different values. strtod accepts the hexadecimal form from hex_of as well as inf and nan.
FormatValue value_of(const OracleCase& c) {
    if (c.kind == "int")
        return FormatValue::integer(std::stoll(c.value));
    if (c.kind == "float")
        return FormatValue::real(std::strtod(c.value.c_str(), nullptr));
    if (c.kind == "bool")
        return FormatValue::boolean(c.value == "1");
    return FormatValue::text(c.value);
}

// Writes the double exactly, so that Python's float.fromhex restores the same bits and no decimal
// rounding can cause a difference. For example 1.5 may be written as 0x1.8p+0.
std::string hex_of(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", value);
    return buffer;
}

// Writes one [succeeded, text] pair per case, in input order. The listed errors are caught for
// each case, so a spec that Python refuses becomes an expected failure instead of ending the
// batch. json.dump escapes non-ASCII characters, which keeps the output independent of the
// encoding of stdout.
const char* const kOracleScript = R"(
import json, sys
kinds = {'int': int, 'float': float.fromhex, 'str': str, 'bool': lambda s: s == '1'}
results = []
for kind, value, pattern in json.load(open(sys.argv[1])):
    try:
        results.append([True, pattern.format(v=kinds[kind](value))])
    except (ValueError, TypeError, OverflowError, IndexError, KeyError) as error:
        results.append([False, str(error)])
json.dump(results, sys.stdout)
)";

class PythonOracleTest : public fotowell::testing::Sandbox {
  protected:
    // Runs all cases in one python process, because starting one per case would be slow with
    // tables of this size. The result has one [succeeded, text] pair per case.
    nlohmann::json run_python(const std::vector<OracleCase>& cases) {
        nlohmann::json input = nlohmann::json::array();
        for (const OracleCase& c : cases)
            input.push_back({c.kind, c.value, c.pattern});
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before python opens the file. The same holds for the script below.
        std::ofstream(sandbox_dir() / "cases.json") << input.dump();
        std::ofstream(sandbox_dir() / "oracle.py") << kOracleScript;
        std::string command = "python3 '" + (sandbox_dir() / "oracle.py").string() + "' '" +
                              (sandbox_dir() / "cases.json").string() + "'";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        // A fatal ASSERT cannot be used in a function that returns a value, so the test continues
        // here and the loop checks the pipe again.
        EXPECT_TRUE(pipe) << command;
        std::string output;
        char buffer[4096];
        while (pipe && !std::feof(pipe.get())) {
            std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get());
            output.append(buffer, got);
        }
        // The deleter discards python's exit status. A script that stops before json.dump leaves
        // empty output, and parse throws on that.
        return nlohmann::json::parse(output);
    }

    void check_against_python(const std::vector<OracleCase>& cases) {
        nlohmann::json expected = run_python(cases);
        // Must be fatal, because the loop indexes expected by case number.
        ASSERT_EQ(expected.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const OracleCase& c = cases[i];
            SCOPED_TRACE(c.kind + " " + c.value + " with " + c.pattern);
            std::string mine;
            bool ok = true;
            try {
                mine = PatternFormatter().format(c.pattern, {{"v", value_of(c)}});
            } catch (const PatternError& error) {
                ok = false;
                mine = error.what();
            }
            // After a refusal, mine holds our error message, so a mismatch prints the reason. When
            // Python refuses, only the fact of the error is compared; its wording may differ from
            // ours.
            if (expected[i][0].get<bool>())
                EXPECT_EQ(mine, expected[i][1].get<std::string>()) << "we failed: " << !ok;
            else
                EXPECT_FALSE(ok) << "python refused: " << expected[i][1] << ", we gave " << mine;
        }
    }

    // Appends every value with every spec. The spec follows directly after the name, so it brings
    // its own ":" or "!": "!r:>14" becomes "{v!r:>14}" and "" becomes "{v}".
    static void cross(std::vector<OracleCase>& cases, const std::string& kind,
                      const std::vector<std::string>& values,
                      const std::vector<std::string>& specs) {
        for (const std::string& value : values)
            for (const std::string& spec : specs)
                cases.push_back({kind, value, "{v" + spec + "}"});
    }
};

TEST_F(PythonOracleTest, IntegerSpecs) {
    std::vector<OracleCase> cases;
    // The last two values test the 64-bit range: a number too long for a double to hold exactly,
    // and the minimum, whose magnitude does not fit a signed 64-bit integer. Among the specs, zero
    // padding with grouping can exceed the width, since a comma may not lead: 255 with ":08,"
    // gives "0,000,255", nine characters. Hexadecimal, octal and binary digits are grouped by
    // four, so 1234567 with ":_x" gives "12_d687". The fill "é" is one character but two UTF-8
    // bytes.
    cross(cases, "int",
          {"0", "5", "-42", "65", "255", "1234567", "-1234567", "3405004923847239472",
           "-9223372036854775808"},
          {"",     ":d",   ":5",     ":<5",  ":^6",    ":*^7",   ":=+8",  ":+",   ": ",
           ":-",   ":08",  ":010,",  ":09,", ":08,",   ":_",     ":_x",   ":#x",  ":#X",
           ":#o",  ":#b",  ":#010x", ":x",   ":,",     ":,d",    ":c",    ":5c",  ":+c",
           ":,x",  ":.2",  ":.2f",   ":e",   ":%",     ":s",     ":n",    ":,n",  ":é>6",
           ":0<6", ":0>6", ":0^7",   ":#_b", ":_o",    ":,_",    ":.",    ":5d5", ":,.1%",
           ":=10", ":#c",  ":#",     ":+,",  ":0=+9,", ":010,b", ":_=12_"});
    check_against_python(cases);
}

TEST_F(PythonOracleTest, RealSpecs) {
    std::vector<OracleCase> cases;
    std::vector<std::string> values;
    // Includes both sides of the points where Python's default form changes to an exponent: 1e15
    // is written in full and 1e16 as "1e+16"; 0.0001 stays and 1.5e-05 does not. Exact halves show
    // rounding to even: with ":.0f", 1234.5 gives "1234" and 1.5 gives "2". Negative zero must
    // keep its sign.
    for (double value : {0.0, -0.0, 1.5, 2.0, 1234.5678, 1234.5, 1e16, 1e15, 1.5e-05, 0.0001,
                         123456789.125, 1.0 / 3, 1e300, 5e-324, 100.0, 9.995, -0.5})
        values.push_back(hex_of(value));
    // float.fromhex and strtod both read these words directly.
    values.insert(values.end(), {"inf", "-inf", "nan"});
    cross(cases, "float", values,
          {"",      ":.3",   ":.0",     ":#.3",     ":#",     ":e",    ":.2e",     ":E",   ":f",
           ":.2f",  ":.0f",  ":#.0f",   ":g",       ":.3g",   ":#g",   ":G",       ":%",   ":.1%",
           ":,",    ":,.2f", ":010.2f", ":012,.2f", ":+.1f",  ": .1f", ":=+12.3f", ":>10", ":<10",
           ":^10",  ":n",    ":_f",     ":,g",      ":d",     ":s",    ":010",     ":.3",  ":#.0e",
           ":.20f", ":.17g", ":F",      ":015,",    ":x<9.1", ":,e",   ":.1"});
    check_against_python(cases);
}

TEST_F(PythonOracleTest, TextBooleanAndConversions) {
    std::vector<OracleCase> cases;
    // Width and precision count characters, not bytes: the second value with ":.2" gives "hé". The
    // quotes matter for "!r", which switches to double quotes for "a'b" but escapes the single
    // quote when both kinds occur. The no-break and zero-width spaces are not printable, so "!r"
    // escapes them too. The last specs are malformed conversions that must be refused.
    cross(cases, "str",
          {"abc", "h\xC3\xA9llo w\xC3\xB6rld", "", "a'b", "it's \"q\"", "tab\tnl\n",
           "\xC2\xA0nbsp\xE2\x80\x8B", "emoji \xF0\x9F\x98\x80"},
          {"",    ":s",  ":10",    ":<10",   ":>10",  ":^10", ":*^9", ":.2",  ":10.2",
           ":05", ":=5", ":+",     ":#",     ":,",    ":d",   ":.0",  ":é^7", "!r",
           "!a",  "!s",  "!r:>14", "!a:^20", "!s:.3", "!x",   "!",    "!r5"});
    // A bool prints as a word only without a spec or after a conversion. With a spec it formats as
    // an integer, so true with ":>5" gives "    1", while "!s:>6" gives "  True".
    cross(cases, "bool", {"1", "0"}, {"", ":>5", ":d", ":05", ":s", "!r", "!s:>6", ":x", ":.1f"});
    cross(cases, "int", {"-7"}, {"!r", "!s:>4", "!a"});
    cross(cases, "float", {hex_of(2.5), hex_of(1e22)}, {"!r", "!s", "!s:^9"});
    check_against_python(cases);
}

// ---------------------------------------------------------------------------
// Item formatters, with a post-like item.

class FakeItem : public FormatObject {
  public:
    FakeItem(std::map<std::string, FormatValue> fields, bool media)
        : fields_(std::move(fields)), media_(media) {}
    // Keeps three outcomes apart: nullopt for a field that does not exist, an empty FormatValue
    // for one that exists without a value (location in post()), and an exception for "broken",
    // which stands for a fetch that fails.
    std::optional<FormatValue> attribute(std::string_view name) const override {
        if (name == "broken")
            throw QueryReturnedNotFoundException("the item is gone");
        auto found = fields_.find(std::string(name));
        return found == fields_.end() ? std::nullopt : std::optional(found->second);
    }
    // Text keys behave like attributes, so {owner_profile[username]} finds the same value as
    // {owner_profile.username}. A numeric index finds nothing.
    std::optional<FormatValue> item(const PatternAccessor& index) const override {
        return index.numeric ? std::nullopt : attribute(index.key);
    }
    std::string text() const override { return "<FakeItem>"; }
    bool is_media_item() const override { return media_; }

  private:
    std::map<std::string, FormatValue> fields_;
    // Decides whether an unknown {filename} may stay in the output as a token.
    bool media_;
};

// All six parts differ, so swapped fields show in the output, and the one-digit parts show whether
// zeros are padded.
DateTime january_second() {
    DateTime time;
    time.year = 2024;
    time.month = 1;
    time.day = 2;
    time.hour = 3;
    time.minute = 4;
    time.second = 5;
    return time;
}

std::shared_ptr<FakeItem> owner() {
    return std::make_shared<FakeItem>(
        std::map<std::string, FormatValue>{{"username", FormatValue::text("own/er")}}, false);
}

// Several texts contain "/" to show where a formatter replaces it and where it passes through. The
// media id is too large for a double to hold exactly, so a detour through floating point would
// change its digits.
FakeItem post() {
    return FakeItem(
        {
            {"date_utc", FormatValue::date_time(january_second())},
            {"shortcode", FormatValue::text("C1x/y")},
            {"owner_username", FormatValue::text("own/er")},
            {"profile", FormatValue::text("own/er")},
            {"owner_profile", FormatValue::object(owner())},
            {"mediaid", FormatValue::integer(3405004923847239472)},
            {"is_video", FormatValue::boolean(false)},
            {"location", FormatValue()},
            {"caption", FormatValue::text("Hi: what?*")},
            {"caption_hashtags",
             FormatValue::list({FormatValue::text("sea"), FormatValue::text("sun")})},
        },
        /*media=*/true);
}

TEST(ArbitraryItemFormatterTest, RendersItemFields) {
    FakeItem item = post();
    ArbitraryItemFormatter formatter(item);
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // A date has two default forms: plain {date_utc} uses "_" and "-", which suit file names,
    // while !s gives the usual text with a space and colons. An empty location prints nothing,
    // even with a width. {filename} stays as it is because the item is a media item.
    const Case cases[] = {
        {"{date_utc}_UTC", "2024-01-02_03-04-05_UTC"},
        {"{date_utc:%Y}/{date_utc:%m-%d}", "2024/01-02"},
        {"{date_utc!s}", "2024-01-02 03:04:05"},
        {"{date_utc.year}-{date_utc.month:02d}", "2024-01"},
        {"[{location}|{location:>5}]", "[|]"},
        {"{is_video} {mediaid} {mediaid:_}", "False 3405004923847239472 3_405_004_923_847_239_472"},
        {"{caption_hashtags} {caption_hashtags[1]}", "['sea', 'sun'] sun"},
        {"{shortcode[0]}{shortcode:.2}", "CC1"},
        {"{owner_profile.username} {owner_profile[username]}", "own/er own/er"},
        {"{filename}.jpg", "{filename}.jpg"},
        {"{{literal}} {caption}", "{literal} Hi: what?*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(formatter.format(c.pattern), c.expected);
    }
    // The width comes from a field inside the spec, here a named argument: "C1x/y" has five
    // characters, so width 7 adds two spaces.
    EXPECT_EQ(formatter.format("{shortcode:>{width}}", {{"width", FormatValue::integer(7)}}),
              "  C1x/y");
}

// The item has a profile field, so the argument of that name is ignored; target is not a field and
// comes from the arguments.
TEST(ArbitraryItemFormatterTest, ItemAccessorsComeBeforeNamedArguments) {
    FakeItem item = post();
    NamedArguments arguments{{"target", FormatValue::text("#tag")},
                             {"profile", FormatValue::text("not used")}};
    EXPECT_EQ(ArbitraryItemFormatter(item).format("{target}/{profile}", arguments), "#tag/own/er");
}

TEST(ArbitraryItemFormatterTest, FilenameStaysATokenOnlyForMediaItems) {
    FakeItem profile_like({{"username", FormatValue::text("u")}}, /*media=*/false);
    EXPECT_THROW(ArbitraryItemFormatter(profile_like).format("{filename}"), PatternError);
    // An explicit filename argument is used even though the item is not a media item.
    EXPECT_EQ(ArbitraryItemFormatter(profile_like)
                  .format("{filename}", {{"filename", FormatValue::text("given")}}),
              "given");
}

TEST(ArbitraryItemFormatterTest, FailuresNameTheFieldOrPassThrough) {
    FakeItem item = post();
    ArbitraryItemFormatter formatter(item);
    try {
        formatter.format("{target}/{nosuchfield}", {{"target", FormatValue::text("t")}});
        FAIL() << "no error";
    } catch (const PatternError& error) {
        EXPECT_STREQ(error.what(),
                     "Unknown field \"{nosuchfield}\" in pattern \"{target}/{nosuchfield}\"");
    }
    struct Case {
        const char* pattern;
        const char* message_part;
    };
    // Each pattern reaches a known field and fails one step later. Index 2 is just past the end,
    // since the list holds entries 0 and 1.
    const Case cases[] = {
        {"{mediaid.year}", "no attribute \"year\" of an integer"},
        {"{caption_hashtags[2]}", "Index [2] is out of range of a list"},
        {"{caption_hashtags[x]}", "no item [x] of a list"},
        {"{owner_profile.missing}", "no attribute \"missing\" of this object"},
        {"{owner_profile:>9}", "cannot apply"},
        {"{date_utc.year:s}", "unknown type 's'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        try {
            formatter.format(c.pattern);
            // ADD_FAILURE lets the remaining patterns run, whereas FAIL would return from the
            // test.
            ADD_FAILURE() << "no error";
        } catch (const PatternError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << error.what();
            // The message must quote the whole pattern as well, so that a user can find it in the
            // settings.
            EXPECT_NE(std::string(error.what()).find(c.pattern), std::string::npos) << error.what();
        }
    }
    // An item that fails to fetch a field keeps its own error.
    EXPECT_THROW(formatter.format("{broken}"), QueryReturnedNotFoundException);
}

TEST(PostPathFormatterTest, SanitizesTextFoundByTheNamesButNotWhatRenderingMakes) {
    FakeItem item = post();
    PostPathFormatter formatter(item, /*force_windows_path=*/false);
    NamedArguments arguments{{"target", FormatValue::text(".a/b")}};
    // Named arguments, item fields and attributes of nested objects are all replaced alike: "/"
    // becomes U+2215 and a leading "." becomes U+2024. The "/" written in the pattern itself
    // remains a separator.
    EXPECT_EQ(formatter.format("{target}/{owner_username}/{owner_profile.username}", arguments),
              "\u2024a\u2215b/own\u2215er/own\u2215er");
    // Rendering makes the "/" of a date spec: a subdirectory, as users want.
    EXPECT_EQ(formatter.format("{date_utc:%Y/%m}/{shortcode}"), "2024/01/C1x\u2215y");
    // ":", "?" and "*" are replaced only when Windows paths are forced.
    EXPECT_EQ(formatter.format("{caption}"), "Hi: what?*");
    EXPECT_EQ(PostPathFormatter(item, true).format("{caption}"), "Hi\uFF1A what\uFE16\uFF0A");
    EXPECT_EQ(PostPathFormatter(item, true).format("{caption_hashtags}"), "['sea', 'sun']");
}

// A two-level target keeps its separator; each level was made safe alone.
TEST(PostPathFormatterTest, TwoLevelTargetsStayPaths) {
    FakeItem item = post();
    struct Case {
        DownloadTarget target;
        bool windows;
        std::string expected;
    };
    const Case cases[] = {
        {DownloadTarget(":stories"), false, ":stories"},
        {DownloadTarget(":stories"), true, "\uFF1Astories"},
        {DownloadTarget("a/b"), false, "a\u2215b"},
        {DownloadTarget::two_level("alice", "Trips/2023", false), false, "alice/Trips\u22152023"},
        {DownloadTarget::two_level("alice", ":tagged", true), true, "alice/\uFF1Atagged"},
        {DownloadTarget::two_level("alice", ":tagged", false), true, "alice/:tagged"},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.expected);
        EXPECT_EQ(PostPathFormatter(item, check.windows)
                      .format("{target}", {{"target", check.target.value()}}),
                  check.expected);
    }
}

TEST(PlainSubstitutionTest, KnowsOnlyTheGivenArguments) {
    PatternFormatter plain;
    NamedArguments arguments{{"profile", FormatValue::text("a/b")},
                             {"target", FormatValue::text("a/b")}};
    // No item and no path rules apply here, so the "/" inside a value is inserted unchanged and
    // adds a folder level.
    EXPECT_EQ(plain.format("dl/{profile}/{target}", arguments), "dl/a/b/a/b");
    EXPECT_EQ(plain.format("dl/fixed"), "dl/fixed");
    EXPECT_THROW(plain.format("dl/{shortcode}", arguments), PatternError);
    EXPECT_THROW(plain.format("dl/{target}"), PatternError);
    // A brace in the download folder's own name is pattern syntax.
    EXPECT_THROW(plain.format("/home/me/my{folder/{target}", arguments), PatternError);
    EXPECT_EQ(plain.format("/home/me/my{{folder}}/{target}", arguments), "/home/me/my{folder}/a/b");
}

}  // namespace
}  // namespace fotowellpro
