/*
 * Splits a pattern into literal pieces and fields, and each field into name, accessors, conversion
 * and spec. parse_level walks one level of text; for each field it finds the closing brace and
 * calls parse_field, which calls parse_level again for the spec, one level deeper. Every method
 * works with offsets into the whole pattern, so that an error deep inside a spec still gives its
 * place in the full text. Any mistake throws a PatternError, so a caller gets either a complete
 * result or none.
 */
#include "fotowellpro/format/pattern_parser.hpp"

#include <algorithm>

namespace fotowellpro {

namespace {

// Fields may hold fields in their format spec, but no deeper.
constexpr int kMaxNesting = 1;

// Keeps only a view, so the pattern's text must outlive the parser.
class Parser {
  public:
    explicit Parser(std::string_view pattern) : pattern_(pattern) {}

    ParsedPattern parse() { return parse_level(0, pattern_.size(), 0); }

  private:
    // The offset is in bytes. In "é}" the brace is at byte 2, but only one character starts before
    // it, so the message says character 2.
    [[noreturn]] void fail(std::size_t offset, const std::string& what) const {
        // Users count characters, not UTF-8 bytes.
        auto character = 1 + std::count_if(pattern_.begin(), pattern_.begin() + offset,
                                           [](char c) { return (c & 0xC0) != 0x80; });
        throw PatternError(what + " at character " + std::to_string(character) + " of pattern \"" +
                           std::string(pattern_) + "\"");
    }

    // Parses the bytes from begin up to but not including end. Depth 0 is the pattern itself, 1
    // the spec of a field, 2 the spec of a field inside a spec.
    ParsedPattern parse_level(std::size_t begin, std::size_t end, int depth) {
        ParsedPattern pieces;
        std::string literal;
        auto flush_literal = [&] {
            // Empty literals make no piece, so two adjoining fields give two pieces with nothing
            // between them.
            if (!literal.empty())
                pieces.push_back({std::move(literal), std::nullopt});
            // A string that was moved from has an unspecified value; clearing it makes the next
            // literal start empty.
            literal.clear();
        };
        std::size_t at = begin;
        while (at < end) {
            char c = pattern_[at];
            if (c != '{' && c != '}') {
                literal += c;
                ++at;
                continue;
            }
            // Looks no further than the end of the level. In "{a:{b}}" the spec ends before the
            // last brace, so the two closing braces are not taken for a literal one.
            bool doubled = at + 1 < end && pattern_[at + 1] == c;
            if (doubled) {
                literal += c;
                at += 2;
                continue;
            }
            if (c == '}')
                fail(at, "Single '}' (write '}}' for a literal brace)");
            std::size_t close = find_field_end(at, end);
            // Fields are accepted at depths 0 and 1, so "{a:{b}}" parses and "{a:{b:{c}}}" fails
            // at its third field.
            if (depth >= kMaxNesting + 1)
                fail(at, "Field nested too deeply in a format spec");
            // The text collected so far has to go in before the field, or the pieces would change
            // order.
            flush_literal();
            pieces.push_back({"", parse_field(at, close, depth)});
            at = close + 1;
        }
        flush_literal();
        return pieces;
    }

    // Offset of the brace closing the field opened at `open`. Braces nest; in
    // the name part, brackets hide braces, as in "{a[}]}".
    std::size_t find_field_end(std::size_t open, std::size_t end) const {
        // Counts the braces still open, this field's own included. In "{a:{b}}" the count goes 1,
        // 2, 1, 0 and the last brace is the end.
        int count = 1;
        bool in_name = true;
        for (std::size_t at = open + 1; at < end; ++at) {
            char c = pattern_[at];
            if (in_name && c == '[') {
                // Jumps to the closing bracket, so braces, ':' and '!' inside a key are plain
                // characters. Without a closing bracket on this level the field counts as not
                // closed.
                auto bracket = pattern_.find(']', at + 1);
                if (bracket == std::string_view::npos || bracket >= end)
                    break;
                at = bracket;
            } else if (in_name && (c == ':' || c == '!')) {
                // From here on brackets hide nothing, because in a conversion or spec they are
                // ordinary text.
                in_name = false;
            } else if (c == '{') {
                ++count;
            } else if (c == '}' && --count == 0) {
                return at;
            }
        }
        // A '{' as the last character was most likely meant literally, so its message explains the
        // doubling instead.
        if (open + 1 == end)
            fail(open, "Single '{' (write '{{' for a literal brace)");
        fail(open, "Field not closed by '}'");
    }

    // `close` is the offset that find_field_end returned. The name runs up to the first ':' or '!'
    // outside brackets, then come an optional conversion of one letter and an optional spec.
    PatternField parse_field(std::size_t open, std::size_t close, int depth) {
        PatternField field;
        field.position = open;
        std::size_t at = open + 1;
        while (at < close) {
            char c = pattern_[at];
            if (c == '{')
                fail(open, "Unexpected '{' in the name of the field");
            if (c == '[') {
                auto bracket = pattern_.find(']', at + 1);
                // A missing bracket gives npos, which is larger than close, so the rest of the
                // field then belongs to the name.
                at = bracket < close ? bracket + 1 : close;
                continue;
            }
            if (c == ':' || c == '!')
                break;
            ++at;
        }
        field.name = std::string(pattern_.substr(open + 1, at - open - 1));
        if (at < close && pattern_[at] == '!') {
            // Catches "{a!}", where the next character would be the field's own closing brace.
            if (at + 1 >= close)
                fail(open, "Missing conversion after '!' in field");
            field.conversion = pattern_[at + 1];
            if (field.conversion != 's' && field.conversion != 'r' && field.conversion != 'a')
                fail(open, std::string("Unknown conversion '!") + field.conversion +
                               "' (use !s, !r or !a) in field");
            at += 2;
            if (at < close && pattern_[at] != ':')
                fail(open, "Expected ':' after the conversion in field");
        }
        // After the checks above only a ':' can stand here. An empty spec, as in "{a:}", parses to
        // no pieces.
        if (at < close)  // at the ':'
            field.spec = parse_level(at + 1, close, depth + 1);
        parse_name(field);
        return field;
    }

    // Splits the name into its first part and the accessors after it: "a.b[0]" gives "a", the
    // attribute "b" and the numeric index "0".
    void parse_name(PatternField& field) const {
        const std::string& name = field.name;
        std::size_t first_end = name.find_first_of(".[");
        field.first_part = name.substr(0, first_end);
        if (name.empty())
            fail(field.position, "Empty field \"{}\" (fields must be named)");
        // Refuses names such as "0", ".b" and "[0]", which do not begin with a named part.
        if (field.first_part.empty() ||
            std::all_of(field.first_part.begin(), field.first_part.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            fail(field.position, "Positional field \"{" + name + "}\" (fields must be named)");
        // A name without accessors leaves npos here, which is past any size, so the loop does not
        // run.
        std::size_t at = first_end;
        while (at < name.size()) {
            PatternAccessor accessor;
            if (name[at] == '.') {
                std::size_t next = name.find_first_of(".[", at + 1);
                if (next == std::string::npos)
                    next = name.size();
                accessor.kind = PatternAccessor::Kind::attribute;
                accessor.key = name.substr(at + 1, next - at - 1);
                at = next;
            } else if (name[at] == '[') {
                std::size_t close = name.find(']', at + 1);
                if (close == std::string::npos)
                    fail(field.position, "Missing ']' in field \"{" + name + "}\"");
                accessor.kind = PatternAccessor::Kind::index;
                accessor.key = name.substr(at + 1, close - at - 1);
                // Only digits count as numeric, so "[-1]" is a text key.
                accessor.numeric = !accessor.key.empty() &&
                                   std::all_of(accessor.key.begin(), accessor.key.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
                at = close + 1;
                // Makes sure each round of the loop starts at a '.' or a '[', the two characters
                // it knows how to handle.
                if (at < name.size() && name[at] != '.' && name[at] != '[')
                    fail(field.position,
                         "Only '.' or '[' may follow ']' in field \"{" + name + "}\"");
            }
            // Catches "a..b", "a." and "a[]" in one place, since all of them leave an empty key.
            if (accessor.key.empty())
                fail(field.position, "Empty attribute or index in field \"{" + name + "}\"");
            field.accessors.push_back(std::move(accessor));
        }
    }

    std::string_view pattern_;
};

}  // namespace

ParsedPattern parse_pattern(std::string_view pattern) {
    return Parser(pattern).parse();
}

// True when a field's name is the key or the key followed by '.': "date" is found in "{date}" and
// "{date.year}", but not in "{date_utc}" or "{date[0]}". Fields inside a format spec are not
// searched, and a malformed pattern throws PatternError.
bool format_string_contains_key(std::string_view pattern, std::string_view key) {
    for (const PatternPiece& piece : parse_pattern(pattern)) {
        if (!piece.field)
            continue;
        std::string_view name = piece.field->name;
        if (name == key ||
            (name.size() > key.size() && name.starts_with(key) && name[key.size()] == '.'))
            return true;
    }
    return false;
}

}  // namespace fotowellpro
