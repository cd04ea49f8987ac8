/*
 * Turns UTF-8 text into a Json value by recursive descent. The parser keeps one cursor into the
 * text; the first character of a value chooses the routine that reads it, and containers call back
 * into the same choice for their elements. Besides standard JSON it takes NaN, Infinity and
 * -Infinity, while integers beyond 64 bits and malformed UTF-8 are refused. Syntax errors leave as
 * JsonDecodeError carrying the position, so no partial value is returned.
 */
#include "fotowellpro/json.hpp"

#include "fotowellpro/utf8.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fotowellpro {
namespace {

// Deeper documents are refused instead of risking the stack.
constexpr int MAX_DEPTH = 1000;

// False for the '\0' that peek() gives at the end of the text, which is what stops the digit loops
// there.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value 0 to 15 of a hex digit in either case, so 'b' and 'B' both give 11; -1 for any other
// character.
int hex_value(char c) {
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Adds members to an object, a repeated key keeping its first place and
// taking the new value. The object's own lookup is a linear scan, so large
// objects get a hash index to stay linear overall.
class MemberIndex {
  public:
    explicit MemberIndex(Json::object_t& object) : members_(object) {}

    void set(std::string key, Json value) {
        if (const auto found = find(key); found != NOT_FOUND) {
            // Replaced in place: {"a":1,"b":2,"a":3} ends as a = 3, then b = 2.
            members_[found].second = std::move(value);
            return;
        }
        // The 33rd distinct key builds the index: the 32 members already there are entered first,
        // then the new one at position 32. From then on each new key is entered here too.
        if (!positions_.empty() || members_.size() >= LINEAR_LIMIT) {
            if (positions_.empty()) {
                for (std::size_t i = 0; i < members_.size(); ++i) {
                    positions_.emplace(members_[i].first, i);
                }
            }
            // Must come before the insertion below, which moves the key away and changes the size
            // used as its position.
            positions_.emplace(key, members_.size());
        }
        members_.emplace_back(std::move(key), std::move(value));
    }

  private:
    static constexpr std::size_t LINEAR_LIMIT = 32;
    static constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

    // A non-empty index covers every member, so a miss there is final and needs no scan.
    std::size_t find(const std::string& key) const {
        if (!positions_.empty()) {
            const auto found = positions_.find(key);
            return found == positions_.end() ? NOT_FOUND : found->second;
        }
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (members_[i].first == key) {
                return i;
            }
        }
        return NOT_FOUND;
    }

    // The underlying vector: insertion without the object's own key search.
    std::vector<Json::object_t::value_type>& members_;
    // Holds positions rather than pointers, since the vector may move its elements as it grows.
    std::unordered_map<std::string, std::size_t> positions_;
};

// Reads one document and is then used up. Each parse method expects pos_ on the first character of
// its element and leaves it just past the last one; skipping the white space between elements is
// up to the container and document methods.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    Json parse_document() {
        // A leading byte order mark is cut off the view, so error positions count from the
        // character after it.
        if (text_.starts_with("\xEF\xBB\xBF")) {
            text_.remove_prefix(3);
        }
        skip_white_space();
        Json value = parse_value();
        skip_white_space();
        // Catches whatever follows a complete value: "1 2" fails here at char 2.
        if (pos_ != text_.size()) {
            fail("Extra data", pos_);
        }
        return value;
    }

  private:
    // Takes a byte offset and walks the text from the start to it, a cost paid only on failure. In
    // ["é" 1] the missing comma is noticed at byte 6 but reported as column 6 (char 5), because é
    // fills two bytes.
    [[noreturn]] void fail(const char* message, std::size_t at) const {
        // Line, column and position count characters, not bytes.
        std::size_t chars = 0, line = 1, column = 1;
        for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text_[i]);
            // Bytes of the form 10xxxxxx continue a character that has already been counted.
            if ((byte & 0xC0) == 0x80) {
                continue;
            }
            ++chars;
            ++column;
            if (byte == '\n') {
                ++line;
                column = 1;
            }
        }
        throw JsonDecodeError(std::string(message) + ": line " + std::to_string(line) + " column " +
                              std::to_string(column) + " (char " + std::to_string(chars) + ")");
    }

    bool at_end() const { return pos_ >= text_.size(); }
    // The '\0' at the end matches no token, so callers can compare without a bounds check of their
    // own.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    void skip_white_space() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                             text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // Matches a prefix only. In "nullx" the null is taken, and the x is refused by whoever expects
    // a delimiter or the end next.
    bool take_literal(std::string_view word) {
        if (text_.substr(pos_).starts_with(word)) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    Json parse_value() {
        switch (peek()) {
            case '"':
                return parse_string_text();
            case '{':
                return parse_object();
            case '[':
                return parse_array();
            default:
                break;
        }
        if (take_literal("null"))
            return nullptr;
        if (take_literal("true"))
            return true;
        if (take_literal("false"))
            return false;
        if (peek() == '-' || is_digit(peek())) {
            // Tried before the number reader, which would fail on the letter after the minus sign.
            if (take_literal("-Infinity"))
                return -std::numeric_limits<double>::infinity();
            return parse_number();
        }
        if (take_literal("NaN"))
            return std::numeric_limits<double>::quiet_NaN();
        if (take_literal("Infinity"))
            return std::numeric_limits<double>::infinity();
        fail("Expecting value", pos_);
    }

    // Consumes the opening bracket of an object or array.
    void open_container() {
        // Counts the containers open at this moment, objects and arrays together: 1000 nested
        // levels pass, the 1001st fails.
        if (++depth_ > MAX_DEPTH) {
            fail("Nesting too deep", pos_);
        }
        ++pos_;
        skip_white_space();
    }

    bool close_container(char bracket) {
        if (peek() != bracket) {
            return false;
        }
        ++pos_;
        // Gives the level back, so containers side by side do not add up towards the limit.
        --depth_;
        return true;
    }

    // After an element: false when the bracket closed the container, true
    // when a comma announced another element.
    bool next_element(char bracket) {
        skip_white_space();
        if (close_container(bracket)) {
            return false;
        }
        // A bracket straight after the comma is not looked for, so [1,] fails in parse_value() and
        // {"a":1,} on the missing property name.
        if (peek() != ',') {
            fail("Expecting ',' delimiter", pos_);
        }
        ++pos_;
        skip_white_space();
        return true;
    }

    Json parse_object() {
        open_container();
        Json object = Json::object();
        if (close_container('}')) {
            return object;
        }
        MemberIndex index(object.get_ref<Json::object_t&>());
        do {
            if (peek() != '"') {
                fail("Expecting property name enclosed in double quotes", pos_);
            }
            std::string key = parse_string_text();
            skip_white_space();
            if (peek() != ':') {
                fail("Expecting ':' delimiter", pos_);
            }
            ++pos_;
            skip_white_space();
            index.set(std::move(key), parse_value());
        } while (next_element('}'));
        return object;
    }

    Json parse_array() {
        open_container();
        Json array = Json::array();
        if (close_container(']')) {
            return array;
        }
        do {
            array.push_back(parse_value());
        } while (next_element(']'));
        return array;
    }

    // Four hex digits after the "u" at text_[u_pos], or -1.
    int read_hex4(std::size_t u_pos) const {
        // The last digit sits at u_pos + 4, which must still be inside the text.
        if (u_pos + 5 > text_.size()) {
            return -1;
        }
        int code = 0;
        for (std::size_t k = 1; k <= 4; ++k) {
            const int digit = hex_value(text_[u_pos + k]);
            if (digit < 0) {
                return -1;
            }
            // "00e9" gives 0, 0, 14 and then 14 * 16 + 9 = 233.
            code = code * 16 + digit;
        }
        return code;
    }

    std::string parse_string_text() {
        // The place of the opening quote is kept because an unterminated string is reported there,
        // not at the end of the text.
        const std::size_t begin = pos_++;
        std::string out;
        while (true) {
            const std::size_t run_start = pos_;
            // Plain ASCII is gathered into a run and appended in one go; a quote, backslash,
            // control character or non-ASCII byte ends the run.
            while (!at_end()) {
                const auto byte = static_cast<unsigned char>(text_[pos_]);
                if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) {
                    break;
                }
                ++pos_;
            }
            out.append(text_.substr(run_start, pos_ - run_start));
            if (at_end()) {
                fail("Unterminated string starting at", begin);
            }
            const auto byte = static_cast<unsigned char>(text_[pos_]);
            if (byte == '"') {
                ++pos_;
                return out;
            }
            // Raw tabs and line breaks inside a string are refused as well; they have to be
            // written as escapes.
            if (byte < 0x20) {
                fail("Invalid control character at", pos_);
            }
            if (byte >= 0x80) {
                std::uint32_t code;
                const std::size_t length =
                    utf8::decode(text_, pos_, code, utf8::Surrogates::refuse);
                if (length == 0) {
                    fail("Invalid UTF-8 at", pos_);
                }
                // The bytes are copied as they stand once decoding has accepted them; the code
                // point itself is not used.
                out.append(text_.substr(pos_, length));
                pos_ += length;
                continue;
            }
            parse_escape(out, begin);
        }
    }

    // Called with pos_ on the backslash. string_begin serves only the error for text that ends
    // right after it.
    void parse_escape(std::string& out, std::size_t string_begin) {
        const std::size_t backslash = pos_;
        if (backslash + 1 >= text_.size()) {
            fail("Unterminated string starting at", string_begin);
        }
        const char kind = text_[backslash + 1];
        pos_ = backslash + 2;
        switch (kind) {
            case '"':
                out += '"';
                return;
            case '\\':
                out += '\\';
                return;
            case '/':
                out += '/';
                return;
            case 'b':
                out += '\b';
                return;
            case 'f':
                out += '\f';
                return;
            case 'n':
                out += '\n';
                return;
            case 'r':
                out += '\r';
                return;
            case 't':
                out += '\t';
                return;
            case 'u':
                break;
            default:
                fail("Invalid \\escape", backslash);
        }
        const int unit = read_hex4(backslash + 1);
        if (unit < 0) {
            fail("Invalid \\uXXXX escape", backslash + 1);
        }
        pos_ = backslash + 6;
        std::uint32_t code = static_cast<std::uint32_t>(unit);
        if (code >= 0xD800 && code <= 0xDBFF && text_.substr(pos_).starts_with("\\u")) {
            const int low = read_hex4(pos_ + 1);
            if (low < 0) {
                fail("Invalid \\uXXXX escape", pos_ + 1);
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code =
                    0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                pos_ += 6;
            }
        }
        // A lone surrogate is kept in its three-byte form for the writers.
        utf8::append(out, code);
    }

    Json parse_number() {
        const std::size_t begin = pos_;
        if (peek() == '-') {
            ++pos_;
        }
        // A leading zero ends the integer part, so "01" yields 0 and the 1 left over is refused by
        // the caller.
        if (peek() == '0') {
            ++pos_;
        } else if (is_digit(peek())) {
            while (is_digit(peek()))
                ++pos_;
        } else {
            fail("Expecting value", begin);
        }
        const std::size_t int_end = pos_;
        bool is_float = false;
        // The point is consumed only with a digit behind it; "1." reads as 1 and leaves the point
        // to be refused.
        if (peek() == '.' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
            pos_ += 2;
            while (is_digit(peek()))
                ++pos_;
            is_float = true;
        }
        if (peek() == 'e' || peek() == 'E') {
            // Looks ahead with a separate index so that an "e" without digits leaves pos_
            // untouched.
            std::size_t end = pos_ + 1;
            if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) {
                ++end;
            }
            if (end < text_.size() && is_digit(text_[end])) {
                while (end < text_.size() && is_digit(text_[end]))
                    ++end;
                pos_ = end;
                is_float = true;
            }
        }
        const std::string_view lexeme = text_.substr(begin, pos_ - begin);
        if (is_float) {
            return parse_float(lexeme, int_end - begin);
        }
        return parse_integer(lexeme, begin);
    }

    Json parse_integer(std::string_view lexeme, std::size_t at) const {
        const bool negative = lexeme.front() == '-';
        // from_chars takes no minus sign for an unsigned type, so the sign is dealt with apart
        // from the digits.
        const std::string_view digits = lexeme.substr(negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        // 2^63, the size of the lowest signed value. Negative numbers reach down to
        // -9223372036854775808, others up to 18446744073709551615.
        constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
        if (ec != std::errc() || end != digits.data() + digits.size() ||
            (negative && magnitude > min_magnitude)) {
            fail("Integer out of 64-bit range", at);
        }
        // Non-negative numbers are handed to Json as unsigned, and "-0" becomes plain 0.
        if (!negative || magnitude == 0) {
            return magnitude;
        }
        // The lowest value is returned directly because its magnitude has no positive signed
        // counterpart to negate.
        return magnitude == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
    }

    // Out-of-range decimals become infinity or zero, as in Python.
    static Json parse_float(std::string_view lexeme, std::size_t int_length) {
        double value = 0;
        const auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
        // On a range error from_chars leaves value unchanged and does not tell too large from too
        // small, so the rest works that out from the text.
        if (ec != std::errc::result_out_of_range) {
            return value;
        }
        const bool negative = lexeme.front() == '-';
        const std::size_t sign = negative ? 1 : 0;
        // Decimal exponent of the leading non-zero digit decides overflow
        // versus underflow; the value is non-zero or from_chars had no range
        // problem.
        long long exponent = static_cast<long long>(int_length - sign) - 1;
        // Each zero before the first other digit lowers the exponent by one: 0.001e-400 goes from
        // 0 to -3 here and to -403 with the written exponent, giving zero. 123e400 starts at 2 and
        // reaches 402, giving infinity.
        for (std::size_t i = sign; i < lexeme.size() && lexeme[i] != 'e' && lexeme[i] != 'E'; ++i) {
            if (lexeme[i] == '.')
                continue;
            if (lexeme[i] != '0')
                break;
            --exponent;
        }
        const std::size_t e_pos = lexeme.find_first_of("eE");
        if (e_pos != std::string_view::npos) {
            std::size_t i = e_pos + 1;
            const bool exponent_negative = lexeme[i] == '-';
            if (lexeme[i] == '+' || lexeme[i] == '-')
                ++i;
            long long written = 0;
            // Stops adding digits at a billion, which keeps a very long exponent from overflowing
            // the counter.
            for (; i < lexeme.size() && written < 1'000'000'000; ++i) {
                written = written * 10 + (lexeme[i] - '0');
            }
            exponent += exponent_negative ? -written : written;
        }
        const double magnitude = exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
        // The sign survives underflow too, as negative zero.
        return negative ? -magnitude : magnitude;
    }

    std::string_view text_;
    // A byte offset into text_, not a character count.
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// Empty or blank text throws too, with "Expecting value". The result holds its own copies of all
// strings, so text need not outlive the call.
Json parse_json(std::string_view text) {
    return Parser(text).parse_document();
}

}  // namespace fotowellpro
