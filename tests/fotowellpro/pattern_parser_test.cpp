/*
 * Checks how a pattern is split into literal text and fields, which error a malformed one raises,
 * and how a key is looked up in a pattern. The parser returns a tree, because the spec of a field
 * is itself a list of pieces; describe() flattens that tree into one line so that each case
 * compares a single string. The error tests match parts of the message, including the position,
 * which counts characters from 1.
 */
#include "fotowellpro/format/pattern_parser.hpp"

#include <gtest/gtest.h>

namespace fotowellpro {
namespace {

// One line per piece: literal text as 'text', a field as
// {first .attr [index] [#number] !c : spec-pieces}.
std::string describe(const ParsedPattern& pieces) {
    std::string out;
    for (const PatternPiece& piece : pieces) {
        // A piece without a field is literal text. Otherwise the field is shown and the literal is
        // not looked at.
        if (!piece.field) {
            out += "'" + piece.literal + "'";
            continue;
        }
        const PatternField& field = *piece.field;
        out += "{" + field.first_part;
        // "#" marks an index that was read as a number, so [0] and a text key stay distinguishable
        // in the expected strings.
        for (const PatternAccessor& accessor : field.accessors)
            out += accessor.kind == PatternAccessor::Kind::attribute
                       ? " ." + accessor.key
                       : std::string(accessor.numeric ? " [#" : " [") + accessor.key + "]";
        // A zero character means that the field has no conversion.
        if (field.conversion)
            out += std::string(" !") + field.conversion;
        // Recursion shows fields nested in a spec: "{caption!r:>{width}}" has the literal ">" and
        // the field width as its spec.
        if (!field.spec.empty())
            out += " :" + describe(field.spec);
        out += "}";
    }
    return out;
}

TEST(PatternParserTest, SplitsLiteralsAndFields) {
    struct Case {
        const char* pattern;
        const char* parsed;
    };
    // Doubled braces become single ones and join the text around them in one piece. In
    // "{a:{b!a:{{x}}}}" the first two of the four closing braces are an escaped "}", the third
    // closes b and the fourth closes a. "-1" is not a number here but a text key, and a spec of
    // one space is kept.
    const Case cases[] = {
        {"", ""},
        {"dl/{target}", "'dl/'{target}"},
        {"{{a}} }}{{", "'{a} }{'"},
        {"{date_utc:%Y}/{shortcode}_x", "{date_utc :'%Y'}'/'{shortcode}'_x'"},
        {"{a.b[0][key].c}", "{a .b [#0] [key] .c}"},
        {"{caption!r:>{width}}", "{caption !r :'>'{width}}"},
        {"{a!s}", "{a !s}"},
        {"{a:{b!a:{{x}}}}", "{a :{b !a :'{x}'}}"},
        // Brackets hide braces and colons of the name.
        {"{a[}]}", "{a [}]}"},
        {"{a[x:y]:>3}", "{a [x:y] :'>3'}"},
        {"{a[-1]}", "{a [-1]}"},
        {"{a: }", "{a :' '}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(describe(parse_pattern(c.pattern)), c.parsed);
    }
    ParsedPattern parsed = parse_pattern("\xC3\xA9{x.y!s:5}");
    // Fatal, because parsed[1] is read next. The literal "é" takes two bytes but counts as one
    // character, so the field starts at position 2. Its name covers the attribute path but neither
    // conversion nor spec.
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].field->name, "x.y");
    EXPECT_EQ(parsed[1].field->position, 2u);
}

TEST(PatternParserTest, ErrorsNameThePosition) {
    struct Case {
        const char* pattern;
        const char* message;
    };
    // Messages may be given in part, as they are searched for inside the real one. Two "é" are
    // four bytes, yet the field after them is at character 3. One field inside a spec is allowed,
    // a second level is not: in "{a:{b:{c}}}" the refused field starts at character 7.
    const Case cases[] = {
        {"a}", "Single '}' (write '}}' for a literal brace) at character 2 of pattern \"a}\""},
        {"ab{", "Single '{' (write '{{' for a literal brace) at character 3 of pattern \"ab{\""},
        {"x{a", "Field not closed by '}' at character 2 of pattern \"x{a\""},
        {"\xC3\xA9\xC3\xA9{}",
         "Empty field \"{}\" (fields must be named) at character 3 of pattern "
         "\"\xC3\xA9\xC3\xA9{}\""},
        {"{a}{0}", "Positional field \"{0}\" (fields must be named) at character 4"},
        {"{.a}", "Positional field \"{.a}\" (fields must be named) at character 1"},
        {"{[0]:>3}", "Positional field \"{[0]}\""},
        {"{a!x}", "Unknown conversion '!x' (use !s, !r or !a) in field at character 1"},
        {"{a!}", "Missing conversion after '!'"},
        {"{a!sx}", "Expected ':' after the conversion"},
        {"{a{b}c}", "Unexpected '{' in the name of the field"},
        {"{a[0]x}", "Only '.' or '[' may follow ']' in field \"{a[0]x}\""},
        {"{a.}", "Empty attribute or index in field \"{a.}\""},
        {"{a[]}", "Empty attribute or index in field \"{a[]}\""},
        {"{a..b}", "Empty attribute or index"},
        {"{a[0}", "Field not closed by '}'"},
        {"{a:{b:{c}}}", "Field nested too deeply in a format spec at character 7"},
        {"{a:x}}", "Single '}'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        try {
            parse_pattern(c.pattern);
            // Reached only if nothing was thrown; the loop then goes on with the next pattern.
            ADD_FAILURE() << "no error";
        } catch (const PatternError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(PatternParserTest, PatternErrorsAreNotEngineErrors) {
    // Log-and-continue handlers catch engine errors only; a bad pattern must
    // reach the job instead.
    try {
        parse_pattern("}");
        FAIL() << "no error";
    } catch (const FotowellProException&) {
        FAIL() << "caught as an engine error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.type_name(), "PatternError");
    }
}

TEST(FormatStringContainsKeyTest, MatchesWholeNamesAndAttributePaths) {
    struct Case {
        const char* pattern;
        const char* key;
        bool contained;
    };
    // Only the first name of a top-level field counts, either alone or followed by an attribute
    // path; a conversion or spec does not matter. An indexed field, a longer name, a field nested
    // in a spec and escaped braces do not match.
    const Case cases[] = {
        {"{target}", "target", true},
        {"/dl/{profile.username}/x", "profile", true},
        {"{target!s:>5}", "target", true},
        {"{profile[0]}", "profile", false},
        {"{profiles}", "profile", false},
        {"{x:{target}}", "target", false},
        {"{{target}}", "target", false},
        {"target", "target", false},
        {"{date_utc}_{profile}", "profile", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(format_string_contains_key(c.pattern, c.key), c.contained);
    }
    // A malformed pattern raises the parser's error instead of answering false.
    EXPECT_THROW(format_string_contains_key("{target", "target"), PatternError);
}

}  // namespace
}  // namespace fotowellpro
