/*
 * Splits a filter's text into tokens for the parser. The first character chooses the reader: a
 * word, a date or number, a quoted text, or punctuation; each reader moves the shared position
 * past what it used or throws. Literals and dates are converted to their values here, so malformed
 * numbers, impossible dates and bad escapes are reported before parsing begins. Tokens record byte
 * positions, which filter_syntax_error turns into columns counted in characters.
 */
#include "fotowellpro/engine/filter_tokens.hpp"

#include <charconv>
#include <cstdint>

#include "fotowellpro/ascii.hpp"
#include "fotowellpro/format/utf8_characters.hpp"

namespace fotowellpro {

namespace {

using Kind = FilterToken::Kind;

bool is_name_start(char c) {
    return ascii_isalpha(c) || c == '_';
}

bool is_name_part(char c) {
    return ascii_isalnum(c) || c == '_';
}

// Expects a month from 1 to 12, as it indexes the table without a check. By the leap rule,
// February has 29 days in 2000 and 2024 but 28 in 1900.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    std::vector<FilterToken> run() {
        std::vector<FilterToken> tokens;
        for (;;) {
            while (at_ < text_.size() && ascii_isspace(text_[at_]))
                ++at_;
            // Taken after the spaces are skipped, so position and length cover the token alone.
            const std::size_t start = at_;
            // The loop relies on a default FilterToken being of kind `end`. That last token has
            // length zero and sits at the end of the text.
            FilterToken token = at_ < text_.size() ? next() : FilterToken{};
            token.position = start;
            token.length = at_ - start;
            tokens.push_back(std::move(token));
            if (tokens.back().kind == Kind::end)
                return tokens;
        }
    }

  private:
    FilterToken next() {
        const char c = text_[at_];
        if (is_name_start(c))
            return word();
        // A "-" starts a number only when a digit follows directly; there is no subtraction.
        // `-2024-01-31` does not pass date_at, and number() then rejects it as a malformed date.
        if (ascii_isdigit(c) ||
            (c == '-' && at_ + 1 < text_.size() && ascii_isdigit(text_[at_ + 1])))
            return date_at(at_) ? date() : number();
        if (c == '\'' || c == '"')
            return quoted();
        return punctuation();
    }

    FilterToken word() {
        const std::size_t start = at_;
        // The whole word is read before it is compared with the keywords, so `notable` is a name
        // and not `not` plus a rest. Keywords are matched in lower case only: `AND` is a name.
        while (at_ < text_.size() && is_name_part(text_[at_]))
            ++at_;
        const std::string_view name = text_.substr(start, at_ - start);
        FilterToken token;
        if (name == "and")
            token.kind = Kind::and_;
        else if (name == "or")
            token.kind = Kind::or_;
        else if (name == "not")
            token.kind = Kind::not_;
        else if (name == "in")
            token.kind = Kind::in;
        else if (name == "true" || name == "false")
            token = literal(FormatValue::boolean(name == "true"));
        else if (name == "null")
            token = literal(FormatValue());
        else
            token.kind = Kind::name;
        return token;
    }

    static FilterToken literal(FormatValue value) {
        FilterToken token;
        token.kind = Kind::literal;
        token.value = std::move(value);
        return token;
    }

    bool digits_at(std::size_t at, std::size_t count) const {
        if (at + count > text_.size())
            return false;
        for (std::size_t i = at; i < at + count; ++i)
            if (!ascii_isdigit(text_[i]))
                return false;
        return true;
    }

    // Call it after digits_at has accepted the same range. Callers read at most four digits, so
    // the int cannot overflow.
    int read_digits(std::size_t at, std::size_t count) const {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i)
            value = value * 10 + (text_[i] - '0');
        return value;
    }

    // "2024-01-31", the start of every date.
    bool date_at(std::size_t at) const {
        // The order of the tests matters: digits_at proves that the text reaches each separator,
        // and substr would throw if it started beyond the end.
        return digits_at(at, 4) && text_.substr(at + 4, 1) == "-" && digits_at(at + 5, 2) &&
               text_.substr(at + 7, 1) == "-" && digits_at(at + 8, 2);
    }

    // Expects date_at to have accepted the position. For "2024-01-31T12:00:30", counted from its
    // start, the hour is read at 11, the minute at 14 and the second at 17. The time is optional,
    // and so are its seconds.
    FilterToken date() {
        const std::size_t start = at_;
        DateTime time;
        time.year = read_digits(at_, 4);
        time.month = read_digits(at_ + 5, 2);
        time.day = read_digits(at_ + 8, 2);
        at_ += 10;
        if (at_ < text_.size() && text_[at_] == 'T') {
            if (!digits_at(at_ + 1, 2) || text_.substr(at_ + 3, 1) != ":" || !digits_at(at_ + 4, 2))
                throw error(start, "Malformed time; write it as 2024-01-31T12:00");
            time.hour = read_digits(at_ + 1, 2);
            time.minute = read_digits(at_ + 4, 2);
            at_ += 6;
            // At the end of the text substr gives an empty view, so no separate length check is
            // needed.
            if (text_.substr(at_, 1) == ":") {
                if (!digits_at(at_ + 1, 2))
                    throw error(start, "Malformed time; write it as 2024-01-31T12:00:30");
                time.second = read_digits(at_ + 1, 2);
                at_ += 3;
            }
        }
        // Whatever clings to the date is refused instead of becoming a token of its own. That
        // covers offsets and fractions, as in `12:00+02:00`, `12:00Z` and `12:00:30.5`, because a
        // written date carries no zone.
        if (at_ < text_.size() && (is_name_part(text_[at_]) || text_[at_] == ':' ||
                                   text_[at_] == '.' || text_[at_] == '+' || text_[at_] == '-'))
            throw error(start, "Malformed date; write it as 2024-01-31 or 2024-01-31T12:00");
        // The month is tested first because days_in_month must not see one out of range.
        // 2023-02-29 and a second of 60 both fail here.
        if (time.month < 1 || time.month > 12 || time.day < 1 ||
            time.day > days_in_month(time.year, time.month) || time.hour > 23 || time.minute > 59 ||
            time.second > 59)
            throw error(start, "No such date or time");
        FilterToken token;
        token.kind = Kind::date;
        token.value = FormatValue::date_time(time);
        return token;
    }

    FilterToken number() {
        const std::size_t start = at_;
        if (text_[at_] == '-')
            ++at_;
        while (at_ < text_.size() && ascii_isdigit(text_[at_]))
            ++at_;
        bool decimal = false;
        // The dot belongs to the number only when a digit follows. `1.` therefore stops before the
        // dot and is refused below, as are `1.2.3` and `12abc`.
        if (at_ + 1 < text_.size() && text_[at_] == '.' && ascii_isdigit(text_[at_ + 1])) {
            decimal = true;
            ++at_;
            while (at_ < text_.size() && ascii_isdigit(text_[at_]))
                ++at_;
        }
        if (at_ < text_.size() && (is_name_part(text_[at_]) || text_[at_] == '.'))
            throw error(start, "Malformed number");
        // Gives a hint for dates written like `2024-1-5`, where reading stops after 2024. `5-3`
        // gets the same message.
        if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == ':'))
            throw error(start, "Malformed date; write it as 2024-01-31 or 2024-01-31T12:00");
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        // The scan has already checked the form, so from_chars can fail only on range. Whole
        // numbers must fit in 64 bits, with 9223372036854775807 the largest; a decimal point makes
        // the value a real even in `1.0`.
        if (decimal) {
            double value = 0;
            if (std::from_chars(first, last, value).ec != std::errc())
                throw error(start, "Number out of range");
            return literal(FormatValue::real(value));
        }
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec != std::errc())
            throw error(start, "Number out of range");
        return literal(FormatValue::integer(value));
    }

    // The text ends at the same quote that opened it, so the other kind may stand inside without a
    // backslash, as in "it's". Bytes are copied singly; UTF-8 characters survive because none of
    // their later bytes equals a quote or a backslash.
    FilterToken quoted() {
        const std::size_t start = at_;
        const char quote = text_[at_++];
        std::string value;
        for (;;) {
            if (at_ >= text_.size())
                throw error(start, "Unterminated text");
            const char c = text_[at_];
            if (c == quote) {
                ++at_;
                return literal(FormatValue::text(std::move(value)));
            }
            if (c != '\\') {
                value += c;
                ++at_;
                continue;
            }
            value += escape();
        }
    }

    // The character a backslash sequence stands for.
    std::string escape() {
        const std::size_t start = at_;
        // A backslash as the last character has nothing to escape, and no closing quote can follow
        // either.
        if (at_ + 1 >= text_.size())
            throw error(start, "Unterminated text");
        const char c = text_[at_ + 1];
        at_ += 2;
        switch (c) {
            case '\\':
            case '\'':
            case '"':
                return std::string(1, c);
            case 'n':
                return "\n";
            case 't':
                return "\t";
            case 'r':
                return "\r";
            case 'u':
                break;
            default:
                throw error(start, "Unknown escape; use \\\\ \\' \\\" \\n \\t \\r or \\uXXXX");
        }
        unsigned code = 0;
        const char* first = text_.data() + at_;
        // Limited to what is left of the text, so that from_chars cannot read beyond it.
        const char* last = first + std::min<std::size_t>(4, text_.size() - at_);
        auto [end, failure] = std::from_chars(first, last, code, 16);
        if (failure != std::errc() || end != first + 4 || (code >= 0xD800 && code <= 0xDFFF))
            throw error(start, "\\u needs four hex digits of a character");
        at_ += 4;
        return utf8_encode(static_cast<char32_t>(code));
    }

    FilterToken punctuation() {
        const std::size_t start = at_;
        const std::string_view two = text_.substr(at_, 2);
        FilterToken token;
        token.kind = Kind::comparison;
        // Pairs are tried before single characters; otherwise `<=` would be read as `<` followed
        // by a stray `=`.
        if (two == "==" || two == "!=" || two == "<=" || two == ">=") {
            token.op = two == "=="   ? FilterOperator::equal
                       : two == "!=" ? FilterOperator::not_equal
                       : two == "<=" ? FilterOperator::less_equal
                                     : FilterOperator::greater_equal;
            at_ += 2;
            return token;
        }
        // Moves on before the switch, so each single-character case returns with its character
        // used up.
        ++at_;
        switch (text_[start]) {
            case '<':
                token.op = FilterOperator::less;
                return token;
            case '>':
                token.op = FilterOperator::greater;
                return token;
            case '(':
                token.kind = Kind::left_paren;
                return token;
            case ')':
                token.kind = Kind::right_paren;
                return token;
            case '.':
                token.kind = Kind::dot;
                return token;
            case '[':
                token.kind = Kind::left_bracket;
                return token;
            case ']':
                token.kind = Kind::right_bracket;
                return token;
            case '=':
                throw error(start, "Unexpected \"=\"; compare with ==");
            case '&':
            case '|':
            case '!':
                throw error(start, "Unexpected \"" + std::string(text_.substr(start, 1)) +
                                       "\"; write and, or, not");
        }
        // Four bytes hold the longest UTF-8 character, so the message shows a whole character
        // rather than its first byte.
        const std::string_view character = split_characters(text_.substr(start, 4)).front();
        throw error(start, "Unexpected character \"" + std::string(character) + "\"");
    }

    FilterSyntaxError error(std::size_t position, const std::string& what) const {
        return filter_syntax_error(text_, position, what);
    }

    // Not owned: the text must stay alive while the tokenizer runs.
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::vector<FilterToken> tokenize_filter(std::string_view text) {
    return Tokenizer(text).run();
}

// Builds the error and leaves throwing it to the caller. `position` is a byte offset, but the
// column counts characters from 1: in `é ?` the "?" is at byte 3 and column 3, as the "é" takes
// two bytes.
FilterSyntaxError filter_syntax_error(std::string_view text, std::size_t position,
                                      const std::string& what) {
    const std::string where =
        position >= text.size()
            ? " at the end"
            : " at column " + std::to_string(split_characters(text.substr(0, position)).size() + 1);
    return FilterSyntaxError(what + where + " of the filter \"" + std::string(text) + "\"");
}

}  // namespace fotowellpro
