/*
 * Runs python-style regular expressions on ICU. The constructor rewrites the pattern into ICU
 * syntax and compiles it once; the matching methods are const and make their own matcher over a
 * UTF-16 copy of the text on each call. Text comes in and goes out as UTF-8. Searching and full
 * matching share first_match, while sub turns its replacement into pieces before it looks for
 * matches. A pattern that does not compile throws std::invalid_argument, and an ICU failure while
 * matching throws std::runtime_error.
 */
#include "fotowellpro/python_regex.hpp"

#include "fotowellpro/icu_string.hpp"

#include <unicode/regex.h>

#include <stdexcept>
#include <variant>

namespace fotowellpro {

// Owns the pattern that ICU allocates. Matchers refer to it, so it has to outlive them.
struct PythonRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// ICU's own \w differs from python3's on thousands of code points, while
// letters, numbers and "_" match python3 on every assigned one.
struct ClassSets {
    // The sets carry no brackets, so that they can be pasted into a class that is already open.
    const char* word;
    const char* digit;
    const char* space;
};

constexpr ClassSets UNICODE_SETS{
    R"(\p{L}\p{N}_)", R"(\p{Nd})",
    R"(\t-\r\x{1c}-\x{20}\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000})"};
constexpr ClassSets ASCII_SETS{"A-Za-z0-9_", "0-9", R"(\t-\r\x{20})"};

// Both cases of a letter share a set, and is_negated_escape tells them apart. A null result means
// that the letter is no class escape.
const char* set_for(char letter, const ClassSets& sets) {
    switch (letter) {
        case 'w':
        case 'W':
            return sets.word;
        case 'd':
        case 'D':
            return sets.digit;
        case 's':
        case 'S':
            return sets.space;
        default:
            return nullptr;
    }
}

bool is_negated_escape(char letter) {
    return letter == 'W' || letter == 'D' || letter == 'S';
}

// Spelled out with lookarounds so that a boundary follows the same word set as \w here. In "cat!"
// the place between t and ! has a word character before it and none after it. The outer group does
// not capture, which keeps group numbers unchanged.
std::string word_boundary(const ClassSets& sets, bool negated) {
    const std::string word = std::string("[") + sets.word + "]";
    const std::string before = "(?<=" + word + ")", not_before = "(?<!" + word + ")";
    const std::string after = "(?=" + word + ")", not_after = "(?!" + word + ")";
    if (negated)
        return "(?:" + before + after + "|" + not_before + not_after + ")";
    return "(?:" + before + not_after + "|" + not_before + after + ")";
}

}  // namespace

// Copies the pattern byte by byte and rewrites the constructs listed below. The tested characters
// are ASCII, so longer UTF-8 characters pass through whole.
std::string PythonRegex::translate(std::string_view pattern, WordChars word_chars) {
    const ClassSets& sets = word_chars == WordChars::ascii ? ASCII_SETS : UNICODE_SETS;
    std::string out;
    bool in_class = false;
    bool class_start = false;  // just after "[" or "[^": a "]" here is literal
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // Escapes are handled before anything else, so an escaped bracket neither opens nor closes
        // a class. A lone backslash at the end is copied as it is.
        if (c == '\\' && i + 1 < pattern.size()) {
            char next = pattern[++i];
            class_start = false;
            if (const char* set = set_for(next, sets)) {
                bool negated = is_negated_escape(next);
                // In ASCII mode [\d.] becomes [0-9.]. A negated set cannot be pasted in that way
                // and goes in as a nested set: [\D.] becomes [[^0-9].].
                if (in_class && !negated)
                    out += set;
                else
                    out += std::string(negated ? "[^" : "[") + set + "]";
            } else if (!in_class && (next == 'b' || next == 'B')) {
                out += word_boundary(sets, next == 'B');
            } else if (in_class && next == 'b') {
                // Inside a class \b means a backspace, not a boundary.
                out += "\\x{8}";
            } else if (!in_class && next == 'Z') {
                // ICU's \Z also matches before a final line end, while \z matches at the very end
                // only.
                out += "\\z";
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (in_class) {
            // In "[]a]" the first closing bracket is a member of the class, so it goes on to the
            // branch that escapes it.
            if (c == ']' && !class_start) {
                in_class = false;
                out += c;
            } else if (c == ']' || c == '[' || c == '&') {
                // Literal in python; ICU reads these as set syntax.
                out += '\\';
                out += c;
            } else if (c == '-' &&
                       (class_start || i + 1 >= pattern.size() || pattern[i + 1] == ']')) {
                // A hyphen at either end of a class stands for itself; the escape keeps ICU from
                // reading it as an operator.
                out += "\\-";
            } else {
                out += c;
            }
            class_start = false;
            continue;
        }
        if (c == '[') {
            // class_start stays set while a following "^" is copied, so a "]" after "[^" is
            // literal too.
            in_class = class_start = true;
            out += c;
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
                out += '^';
                ++i;
            }
        } else if (pattern.substr(i, 4) == "(?P<") {
            out += "(?<";
            // The loop's own step adds the fourth character, so "(?P<year>" becomes "(?<year>".
            i += 3;
        } else if (pattern.substr(i, 4) == "(?P=") {
            size_t close = pattern.find(')', i);
            if (close == std::string_view::npos)
                throw std::invalid_argument("unterminated group reference in regular expression");
            // "(?P=year)" becomes "\k<year>"; the name starts four characters in and stops before
            // the parenthesis.
            out += "\\k<" + std::string(pattern.substr(i + 4, close - i - 4)) + ">";
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

PythonRegex::PythonRegex(std::string_view pattern, WordChars word_chars) {
    const std::string translated = translate(pattern, word_chars);
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    auto compiled = std::make_shared<Compiled>();
    // UREGEX_UNIX_LINES makes the line feed the only line end for ".", "^" and "$", as in python;
    // by default ICU also counts \r and U+2028, among others.
    compiled->pattern.reset(icu::RegexPattern::compile(icu_text::from_utf8(translated),
                                                       UREGEX_UNIX_LINES, where, status));
    // The offset counts in the translated pattern, so the message shows that text beside the
    // caller's own.
    if (U_FAILURE(status) || !compiled->pattern)
        throw std::invalid_argument("invalid regular expression \"" + std::string(pattern) +
                                    "\" (" + u_errorName(status) + " at offset " +
                                    std::to_string(where.offset) + " of \"" + translated + "\")");
    compiled_ = std::move(compiled);
}

namespace {

// ICU calls do nothing once the status holds a failure, so several calls can share one status and
// be checked at the end.
void check(UErrorCode status) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("regular expression failed: ") + u_errorName(status));
}

// Needs a matcher whose last find or matches call succeeded. The first entry is the whole match,
// which groupCount leaves out, so the loop runs up to and including the count.
RegexMatch current_match(icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    RegexMatch match;
    for (int32_t n = 0; n <= matcher.groupCount(); ++n) {
        // A start of -1 marks a group that took no part, unlike one that matched an empty string.
        // "(a)|(b)" on "b" gives "b", nullopt, "b".
        if (matcher.start(n, status) < 0)
            match.groups.emplace_back(std::nullopt);
        else
            match.groups.emplace_back(icu_text::to_utf8(matcher.group(n, status)));
    }
    check(status);
    return match;
}

// The matcher keeps a reference to input, which must outlive it.
std::unique_ptr<icu::RegexMatcher> make_matcher(const icu::RegexPattern& pattern,
                                                const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    check(status);
    return matcher;
}

std::optional<RegexMatch> first_match(const icu::RegexPattern& pattern, std::string_view text,
                                      bool whole_text) {
    // Declared before the matcher, so it is destroyed after it.
    const icu::UnicodeString input = icu_text::from_utf8(text);
    auto matcher = make_matcher(pattern, input);
    UErrorCode status = U_ZERO_ERROR;
    bool found = whole_text ? matcher->matches(status) : matcher->find(status);
    // A failure also comes back as false, so the status is checked before false is taken for "no
    // match".
    check(status);
    if (!found)
        return std::nullopt;
    return current_match(*matcher);
}

// One piece of a substitution template: literal text or a group number.
using TemplatePiece = std::variant<icu::UnicodeString, int32_t>;

// Resolves the template once, so that nothing is parsed per match. Literal bytes gather until a
// group reference or the end, which keeps UTF-8 characters of several bytes whole when they are
// converted.
std::vector<TemplatePiece> parse_template(std::string_view replacement,
                                          const icu::RegexPattern& pattern, int32_t groups) {
    std::vector<TemplatePiece> pieces;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty())
            pieces.emplace_back(icu_text::from_utf8(literal));
        literal.clear();
    };
    auto add_group = [&](int32_t number) {
        if (number < 0 || number > groups)
            throw std::invalid_argument("invalid group reference " + std::to_string(number));
        // The text before the reference has to go in first: "a\1b" gives "a", group 1, "b".
        flush();
        pieces.emplace_back(number);
    };
    for (size_t i = 0; i < replacement.size(); ++i) {
        char c = replacement[i];
        if (c != '\\' || i + 1 >= replacement.size()) {
            literal += c;
            continue;
        }
        char next = replacement[++i];
        if (next >= '0' && next <= '9') {
            int32_t number = next - '0';
            // A reference takes two digits at most, so "\123" is group 12 followed by "3". Group 1
            // followed by a 2 is written "\g<1>2".
            if (i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
                replacement[i + 1] <= '9')
                number = number * 10 + (replacement[++i] - '0');
            add_group(number);
        } else if (next == 'g' && i + 1 < replacement.size() && replacement[i + 1] == '<') {
            size_t close = replacement.find('>', i);
            if (close == std::string_view::npos)
                throw std::invalid_argument("missing > in group reference");
            // i is on the "g", so the name begins two characters further on and stops before the
            // ">".
            std::string name(replacement.substr(i + 2, close - i - 2));
            i = close;
            // A name made of digits is a group number; others are looked up among the pattern's
            // named groups.
            if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
                add_group(std::stoi(name));
            } else {
                UErrorCode status = U_ZERO_ERROR;
                int32_t number = pattern.groupNumberFromName(icu_text::from_utf8(name), status);
                if (U_FAILURE(status))
                    throw std::invalid_argument("unknown group name '" + name + "'");
                add_group(number);
            }
        } else if (next == 'n') {
            literal += '\n';
        } else if (next == 'r') {
            literal += '\r';
        } else if (next == 't') {
            literal += '\t';
        } else if (next == '\\') {
            literal += '\\';
        } else {
            // Escapes not listed above keep their backslash.
            literal += c;
            literal += next;
        }
    }
    flush();
    return pieces;
}

}  // namespace

std::vector<std::string> PythonRegex::find_all_groups(std::string_view text, size_t group) const {
    const icu::UnicodeString input = icu_text::from_utf8(text);
    auto matcher = make_matcher(*compiled_->pattern, input);
    UErrorCode status = U_ZERO_ERROR;
    // Group 0 is the whole match. The test stands before the loop, so a number too high throws
    // even when the text has no match.
    if (int32_t(group) > matcher->groupCount())
        throw std::invalid_argument("no such group: " + std::to_string(group));
    std::vector<std::string> found;
    while (matcher->find(status)) {
        // A group that took no part adds an empty string, so the result has one entry per match.
        if (matcher->start(int32_t(group), status) < 0)
            found.emplace_back();
        else
            found.push_back(icu_text::to_utf8(matcher->group(int32_t(group), status)));
    }
    check(status);
    return found;
}

std::optional<RegexMatch> PythonRegex::search(std::string_view text) const {
    return first_match(*compiled_->pattern, text, false);
}

std::optional<RegexMatch> PythonRegex::full_match(std::string_view text) const {
    return first_match(*compiled_->pattern, text, true);
}

std::string PythonRegex::sub(std::string_view text, std::string_view replacement) const {
    const icu::UnicodeString input = icu_text::from_utf8(text);
    auto matcher = make_matcher(*compiled_->pattern, input);
    UErrorCode status = U_ZERO_ERROR;
    // Parsed before the first find, so a bad template throws even when nothing matches.
    const auto pieces = parse_template(replacement, *compiled_->pattern, matcher->groupCount());
    icu::UnicodeString out;
    // Counts UTF-16 units of input already dealt with. With the pattern \d+ and the replacement
    // "<\g<0>>", "a1b22" is built as "a", "<1>", "b", "<22>".
    int32_t copied_to = 0;
    while (matcher->find(status)) {
        int32_t start = matcher->start(status);
        out.append(input, copied_to, start - copied_to);
        for (const TemplatePiece& piece : pieces) {
            // Literal pieces go in as they are, and a group that took no part in this match adds
            // nothing.
            if (const auto* literal = std::get_if<icu::UnicodeString>(&piece))
                out.append(*literal);
            else if (matcher->start(std::get<int32_t>(piece), status) >= 0)
                out.append(matcher->group(std::get<int32_t>(piece), status));
        }
        copied_to = matcher->end(status);
    }
    check(status);
    // Adds what follows the last match; when there was none, copied_to is still 0 and this copies
    // the whole input.
    out.append(input, copied_to, input.length() - copied_to);
    return icu_text::to_utf8(out);
}

}  // namespace fotowellpro
