/*
 * Holds PythonRegex to the behaviour of Python's re module by running the same patterns through
 * python3 and comparing results. One test compares the character classes over every code point
 * that both sides know; another compares find, search, full match and substitution on chosen edge
 * cases. Inputs and results cross between the programs as hex or decimal text, so newlines and
 * non-ASCII bytes cannot disturb the line-by-line comparison. The last tests need no Python: they
 * fix how absent groups are represented and which errors are thrown.
 */
#include "fotowellpro/python_regex.hpp"

#include "support/python_oracle.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <set>
#include <sstream>

namespace fotowellpro {
namespace {

using fotowell::testing::hex_items;
using fotowell::testing::python_bytes_list;
using fotowell::testing::run_python_lines;
using WordChars = PythonRegex::WordChars;

// Reads space-separated decimal pairs, both ends included: "48-57" yields the ten points 48 to 57,
// and a single point is written as "95-95". An empty line gives an empty set.
std::set<char32_t> parse_ranges(const std::string& line) {
    std::set<char32_t> points;
    std::istringstream stream(line);
    for (std::string range; stream >> range;) {
        size_t dash = range.find('-');
        char32_t first = char32_t(std::stoul(range.substr(0, dash)));
        char32_t last = char32_t(std::stoul(range.substr(dash + 1)));
        for (char32_t c = first; c <= last; ++c)
            points.insert(c);
    }
    return points;
}

// Decodes just the first code point of each match, so it suits patterns that match one character
// at a time. Collecting into a set drops order and repeats.
std::set<char32_t> matched_points(const PythonRegex& regex, const std::string& text) {
    std::set<char32_t> points;
    for (const std::string& match : regex.find_all_groups(text)) {
        int32_t offset = 0;
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(match.data()), offset, int32_t(match.size()), c);
        points.insert(char32_t(c));
    }
    return points;
}

TEST(PythonRegexTest, ClassEscapesMatchPythonOnEveryAssignedCodePoint) {
    // The loop runs one step past 0x10FFFF so that a range still open at the last code point gets
    // closed; the c < 0x110000 test keeps chr() from seeing that extra value. Surrogates (Cs) are
    // left out because they have no valid UTF-8 form. The first line printed lists the assigned
    // points, the next three the matches of \w, \d and \s.
    const auto lines = run_python_lines(
        "import re, unicodedata\n"
        "def ranges(test):\n"
        "    out, start = [], None\n"
        "    for c in range(0x110001):\n"
        "        inside = c < 0x110000 and test(c)\n"
        "        if inside and start is None: start = c\n"
        "        if not inside and start is not None:\n"
        "            out.append('%d-%d' % (start, c - 1)); start = None\n"
        "    print(' '.join(out))\n"
        "ranges(lambda c: unicodedata.category(chr(c)) not in ('Cn', 'Cs'))\n"
        "for p in (r'\\w', r'\\d', r'\\s'):\n"
        "    r = re.compile(p)\n"
        "    ranges(lambda c: r.match(chr(c)) is not None)\n");
    ASSERT_EQ(lines.size(), 4u);

    std::vector<char32_t> assigned;
    std::string text;
    for (char32_t c : parse_ranges(lines[0])) {
        if (u_charType(UChar32(c)) == U_UNASSIGNED)
            continue;  // newer in one of the two Unicode versions
        assigned.push_back(c);
        char buffer[4];
        int32_t length = 0;
        // The macro does no bounds check; four bytes are enough for any code point, and length
        // starts at 0 for each one.
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buffer), length, UChar32(c));
        text.append(buffer, size_t(length));
    }
    // Guards against an empty or truncated list, with which the comparisons below would pass while
    // testing next to nothing.
    ASSERT_GT(assigned.size(), 140000u);
    // Python's sets may hold points that were skipped above and are not in the text, so they are
    // cut down to the assigned ones before comparing.
    auto restricted = [&](const std::set<char32_t>& all) {
        std::set<char32_t> kept;
        for (char32_t c : assigned)
            if (all.count(c))
                kept.insert(c);
        return kept;
    };
    // The negated classes also match unassigned points, so the complement is taken within the
    // text's own code points, not within all of Unicode.
    auto complement = [&](const std::set<char32_t>& points) {
        std::set<char32_t> rest;
        for (char32_t c : assigned)
            if (!points.count(c))
                rest.insert(c);
        return rest;
    };

    const std::set<char32_t> word = restricted(parse_ranges(lines[1]));
    const std::set<char32_t> digit = restricted(parse_ranges(lines[2]));
    const std::set<char32_t> space = restricted(parse_ranges(lines[3]));
    // Each class is tried in more than one form, since an escape inside brackets or under negation
    // may be translated differently from a bare one: [^\W] has to equal \w.
    EXPECT_EQ(matched_points(PythonRegex(R"(\w)"), text), word);
    EXPECT_EQ(matched_points(PythonRegex(R"([\w])"), text), word);
    EXPECT_EQ(matched_points(PythonRegex(R"([^\W])"), text), word);
    EXPECT_EQ(matched_points(PythonRegex(R"(\W)"), text), complement(word));
    EXPECT_EQ(matched_points(PythonRegex(R"(\d)"), text), digit);
    EXPECT_EQ(matched_points(PythonRegex(R"([\D])"), text), complement(digit));
    EXPECT_EQ(matched_points(PythonRegex(R"(\s)"), text), space);
    EXPECT_EQ(matched_points(PythonRegex(R"(\S)"), text), complement(space));
}

// One pattern and text put through four operations. The group applies to find_all_groups alone,
// and ascii selects re.ASCII on the Python side and WordChars::ascii here.
struct RegexCase {
    std::string pattern;
    bool ascii;
    std::string text;
    size_t group;
    std::string replacement;
};

TEST(PythonRegexTest, FindallSearchFullmatchAndSubAgreeWithPython) {
    // Many rows sit where regex engines differ. On "x\n", ^x$ is found by search because $ may
    // stand before a final newline, yet the full match fails; a\Z finds nothing in "a\n". The dot
    // stops at \n only, so .+ takes "cd\r" and runs across U+2028. a* on "baaac" gives four
    // matches, three of them empty.
    const std::vector<RegexCase> cases{
        {R"(([?&])se=\d+&?)", false, "a.jpg?stp=dst&se=7&_nc_ht=y", 1, R"(\1)"},
        {R"(([?&])se=\d+&?)", false, "a.jpg?a=1&se=12", 1, R"(\1)"},
        {R"(([?&])se=\d+&?)", false, "a.jpg?se=7", 1, R"(\g<1>)"},
        {"a*", false, "baaac", 0, "-"},
        {R"(\bfoo\b)", false, "foo foobar caf\u00e9foo (foo) foo\u00e9 _foo", 0, "[\\g<0>]"},
        {R"(\bfoo\B)", true, "foo\u00e9 foo_ foo", 0, "X"},
        {R"([\w.-]+)", false, "a.b-c d_\u00e9 \u0663!", 0, "<\\g<0>>"},
        {"^x$", false, "x\n", 0, "y"},
        {"a\\Z", false, "a\n", 0, "b"},
        {".+", false, "ab\ncd\r\nef\u2028gh", 0, "."},
        {R"((?P<word>\w+)@(?P=word))", false, "ab@ab cd@ce", 1, R"(\g<word>!)"},
        {R"([^\W\d]+)", false, "abc123d\u00e9f\u0663x", 0, "_"},
        {R"(\s+)", false,
         "a\x1c"
         "b\u00a0c\u200bd e\n",
         0, "_"},
        {R"(\d+)", true, "12\u06634", 0, "#"},
        {R"(\w+)", true, "na\u00efve caf\u00e9", 0, "w"},
        {"x|(y)", false, "xyx", 1, R"([\1])"},
        {"[]a]+", false, "]a]b", 0, "\\\\"},
        {R"([\s\d]+)", false, "a 1\u2003\u0664b", 0, "\\n"},
    };
    // Three entries per case in the order pattern, text, replacement; the script slices them back
    // out with values[3 * i:3 * i + 3].
    std::vector<std::string> inputs;
    for (const RegexCase& c : cases)
        inputs.insert(inputs.end(), {c.pattern, c.text, c.replacement});
    // Prints four lines per case: the group from every match, the search result, the full match
    // and the substituted text. A group that took no part is None in Python and is turned into
    // empty text by "or ''". A failed match prints "none", which differs from an empty match,
    // printed as ":".
    const auto expected = run_python_lines(
        std::string(fotowell::testing::PY_ITEMS) + "import re\n" +
        "values = " + python_bytes_list(inputs) + "\nascii = [" +
        [&] {
            std::string flags;
            for (const RegexCase& c : cases)
                flags += std::string(c.ascii ? "True" : "False") + ",";
            return flags;
        }() +
        "]\ngroups = [" +
        [&] {
            std::string groups;
            for (const RegexCase& c : cases)
                groups += std::to_string(c.group) + ",";
            return groups;
        }() +
        "]\n"
        "for i in range(len(ascii)):\n"
        "    p, t, s = (v.decode() for v in values[3 * i:3 * i + 3])\n"
        "    r = re.compile(p, re.ASCII if ascii[i] else 0)\n"
        "    print(items(m.group(groups[i]) or '' for m in r.finditer(t)))\n"
        "    m = r.search(t)\n"
        "    print(items([m.group(0)]) if m else 'none')\n"
        "    m = r.fullmatch(t)\n"
        "    print(items([m.group(0)]) if m else 'none')\n"
        "    print(r.sub(s, t).encode().hex())\n");
    // Stops here if lines are missing, because the loop indexes expected by 4 * i + 0 to 3.
    ASSERT_EQ(expected.size(), 4 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const RegexCase& c = cases[i];
        SCOPED_TRACE(c.pattern + " on " + c.text);
        PythonRegex regex(c.pattern, c.ascii ? WordChars::ascii : WordChars::unicode);
        EXPECT_EQ(hex_items(regex.find_all_groups(c.text, c.group)), expected[4 * i]);
        auto found = regex.search(c.text);
        EXPECT_EQ(found ? hex_items({found->group(0)}) : "none", expected[4 * i + 1]);
        auto whole = regex.full_match(c.text);
        EXPECT_EQ(whole ? hex_items({whole->group(0)}) : "none", expected[4 * i + 2]);
        EXPECT_EQ(fotowell::testing::to_hex(regex.sub(c.text, c.replacement)), expected[4 * i + 3]);
    }
}

TEST(PythonRegexTest, GroupsThatTookNoPartAreAbsent) {
    auto match = PythonRegex("(a)|(b)").search("b");
    ASSERT_TRUE(match);
    // Index 0 is the whole match, so the groups follow from index 1. An absent group is nullopt,
    // which keeps it distinct from a group that matched empty text.
    EXPECT_EQ(match->groups, (std::vector<std::optional<std::string>>{"b", std::nullopt, "b"}));
}

TEST(PythonRegexTest, MalformedPatternsAndReferencesAreRefused) {
    EXPECT_THROW(PythonRegex("(unclosed"), std::invalid_argument);
    EXPECT_THROW(PythonRegex("a{2,1}"), std::invalid_argument);
    // With one group, the valid numbers are 0 and 1. A reference to group 2 or to an unknown name
    // must throw instead of being replaced by empty text.
    PythonRegex one_group("(a)");
    EXPECT_THROW(one_group.sub("a", R"(\2)"), std::invalid_argument);
    EXPECT_THROW(one_group.sub("a", R"(\g<missing>)"), std::invalid_argument);
    EXPECT_THROW(one_group.find_all_groups("a", 2), std::invalid_argument);
}

}  // namespace
}  // namespace fotowellpro
