/*
 * Turns a text, an integer or a real number into the characters a format spec asks for. The three
 * public functions that take a spec share one path: parse_spec reads it with the defaults of the
 * value's kind, options that do not fit the kind are refused, and the bare body goes to pad or
 * lay_out_number for sign, grouping and width. An integer with a real type letter goes on to
 * format_real_by_spec with the same spec text, which is then parsed again. real_repr takes no spec
 * but uses the same digit layout as a real without type and precision. Widths and text precision
 * count characters, not UTF-8 bytes.
 */
#include "fotowellpro/format/format_spec.hpp"

#include "fotowellpro/c_locale.hpp"

#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/format/utf8_characters.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace fotowellpro {

namespace {

// Keeps a typo such as "{mediacount:99999999999}" from asking for gigabytes.
constexpr std::size_t kMaxWidthOrPrecision = 10000;

// A spec after parsing; 0 in a char field means the option was not given, except that parse_spec
// always sets align before it returns. fill is a string because one fill character can take
// several bytes.
struct Spec {
    std::string fill = " ";
    bool fill_given = false;
    char align = 0;
    char sign = 0;
    bool alternate = false;
    std::optional<std::size_t> width;
    char grouping = 0;
    std::optional<std::size_t> precision;
    char type = 0;
};

[[noreturn]] void bad_spec(std::string_view spec, const std::string& why) {
    throw PatternError("Invalid format spec \"" + std::string(spec) + "\": " + why);
}

bool is_align(char c) {
    return c == '<' || c == '>' || c == '^' || c == '=';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Moves `at` past the digits it reads. No digits gives nullopt, which is not the same as 0: ".0"
// is a precision of zero while "." alone is an error.
std::optional<std::size_t> read_number(std::string_view spec, std::size_t& at) {
    std::size_t start = at;
    std::size_t value = 0;
    while (at < spec.size() && is_digit(spec[at])) {
        value = value * 10 + static_cast<std::size_t>(spec[at] - '0');
        // Checked after every digit, so the value is at most 10000 before it is multiplied and
        // cannot overflow, however long the run of digits is.
        if (value > kMaxWidthOrPrecision)
            bad_spec(spec, "width or precision too large");
        ++at;
    }
    return at == start ? std::nullopt : std::optional<std::size_t>(value);
}

// `type_default` is the type an empty type letter means for grouping checks.
Spec parse_spec(std::string_view spec, char default_align, char type_default) {
    // The parts are read strictly in the order of the grammar, each step moving `at` only when its
    // part is present, so whatever is left at the end must be the type letter.
    Spec parsed;
    std::size_t at = 0;
    // Eight bytes hold two UTF-8 characters of the longest size, four bytes each. The cut may
    // split a later character, but only the first two are looked at.
    std::vector<std::string_view> characters = split_characters(spec.substr(0, 8));
    // Fill plus alignment is tried before alignment alone, because an alignment sign may itself be
    // the fill: "<<5" means fill '<', align left, width 5.
    if (characters.size() >= 2 && characters[1].size() == 1 && is_align(characters[1][0])) {
        parsed.fill = std::string(characters[0]);
        parsed.fill_given = true;
        parsed.align = characters[1][0];
        at = characters[0].size() + 1;
    } else if (!spec.empty() && is_align(spec[0])) {
        parsed.align = spec[0];
        at = 1;
    }
    if (at < spec.size() && (spec[at] == '+' || spec[at] == '-' || spec[at] == ' '))
        parsed.sign = spec[at++];
    if (at < spec.size() && spec[at] == '#') {
        parsed.alternate = true;
        ++at;
    }
    // A leading 0 counts as the zero flag only without an explicit fill. In "*>05" it is left to
    // read_number, which reads the width 5.
    if (!parsed.fill_given && at < spec.size() && spec[at] == '0') {
        parsed.fill = "0";
        parsed.fill_given = true;
        // Zeros go between sign and digits for numbers, so "05" shows -5 as "-0005". Text has the
        // default '<' and keeps it, as format_text_by_spec refuses '='; an explicit alignment is
        // kept too.
        if (!parsed.align && default_align == '>')
            parsed.align = '=';
        ++at;
    }
    parsed.width = read_number(spec, at);
    if (at < spec.size() && (spec[at] == ',' || spec[at] == '_')) {
        parsed.grouping = spec[at++];
        if (at < spec.size() && (spec[at] == ',' || spec[at] == '_'))
            bad_spec(spec, "cannot specify both ',' and '_'");
    }
    if (at < spec.size() && spec[at] == '.') {
        ++at;
        parsed.precision = read_number(spec, at);
        if (!parsed.precision)
            bad_spec(spec, "missing precision");
    }
    // `at` never passes the end of the spec, so the unsigned subtraction cannot wrap.
    if (spec.size() - at > 1)
        bad_spec(spec, "unexpected text \"" + std::string(spec.substr(at)) + "\"");
    if (at < spec.size())
        parsed.type = spec[at];
    if (!parsed.align)
        parsed.align = default_align;

    // With no type letter the caller's default decides: 's' makes grouping an error for text, 'd'
    // allows it for integers, and 0 allows it for reals. Types b, o, x and X take '_' but not ','.
    if (parsed.grouping) {
        char type = parsed.type ? parsed.type : type_default;
        bool allowed = std::string_view("defgEGF%").find(type) != std::string_view::npos ||
                       type == 0 ||
                       (parsed.grouping == '_' &&
                        std::string_view("boxX").find(type) != std::string_view::npos);
        if (!allowed)
            bad_spec(spec, std::string("cannot group digits with '") + parsed.grouping +
                               "' for type '" + type + "'");
    }
    return parsed;
}

std::size_t count_characters(std::string_view text) {
    return split_characters(text).size();
}

std::string repeat(const std::string& fill, std::size_t count) {
    std::string result;
    result.reserve(fill.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        result += fill;
    return result;
}

// A body as wide as the width or wider comes back whole, never cut. When centring leaves an odd
// count, the extra fill goes to the right: "abc" in width 6 gets one before and two after.
std::string pad(std::string body, const Spec& spec) {
    std::size_t length = count_characters(body);
    if (!spec.width || *spec.width <= length)
        return body;
    std::size_t missing = *spec.width - length;
    switch (spec.align) {
        case '<':
            return body + repeat(spec.fill, missing);
        case '^':
            return repeat(spec.fill, missing / 2) + body + repeat(spec.fill, missing - missing / 2);
        default:
            return repeat(spec.fill, missing) + body;
    }
}

// Separators every `group` digits from the right; with a minimum width the
// digits are first widened with zeros, which get separators too ("0,001,234").
std::string group_digits(std::string_view digits, char separator, std::size_t group,
                         long min_width) {
    // Builds the result backwards and reverses it at the end. "1234" with groups of 3 and
    // min_width 9 gives "432", then "100" (one digit, two zeros), then "0", which reads
    // "0,001,234".
    long remaining = static_cast<long>(digits.size());
    std::string reversed;
    auto digit_at = [&](long index_from_right) {
        return digits[digits.size() - 1 - static_cast<std::size_t>(index_from_right)];
    };
    long used = 0;
    bool separate = false;
    while (true) {
        // The 1 makes each further group hold at least one digit, so the result never starts with
        // a separator. With min_width 8 the example above would otherwise be ",001,234"; it
        // becomes "0,001,234", one wider than asked.
        long take = std::min<long>(static_cast<long>(group), std::max({remaining, min_width, 1L}));
        long chars = std::max(0L, std::min(remaining, take));
        long zeros = std::max(0L, take - remaining);
        if (separate)
            reversed += separator;
        for (long i = 0; i < chars; ++i)
            reversed += digit_at(used + i);
        reversed.append(static_cast<std::size_t>(zeros), '0');
        used += chars;
        separate = true;
        remaining -= chars;
        min_width -= take;
        if (remaining <= 0 && min_width <= 0)
            break;
        // The separator before the next group takes up one character of the minimum width.
        min_width -= 1;
    }
    return {reversed.rbegin(), reversed.rend()};
}

// Sign, prefix ("0x"), the digits that grouping and zero-filling apply to, and
// the rest ("." fraction, exponent, "%").
std::string lay_out_number(const std::string& sign, const std::string& prefix,
                           std::string_view digits, std::string_view rest, const Spec& spec,
                           std::size_t group) {
    // The width the digits must fill by themselves once sign, prefix and rest are taken off. For
    // 1234.5 with "012,.1f" the rest is ".5", so the digits get 10 and the result is
    // "00,001,234.5". A negative value just means no zeros are needed.
    long min_width = 0;
    if (spec.fill == "0" && spec.align == '=' && spec.width)
        min_width = static_cast<long>(*spec.width) -
                    static_cast<long>(sign.size() + prefix.size() + rest.size());
    std::string grouped;
    // Infinity and NaN arrive with no digits, only a rest, so zeros in front of them get no
    // separators.
    if (spec.grouping && !digits.empty())
        grouped = group_digits(digits, spec.grouping, group, min_width);
    else
        grouped = std::string(static_cast<std::size_t>(
                                  std::max(0L, min_width - static_cast<long>(digits.size()))),
                              '0') +
                  std::string(digits);
    std::string number = grouped + std::string(rest);
    std::size_t length = sign.size() + prefix.size() + count_characters(number);
    // Fill goes between sign or prefix and the digits: -42 with "*=7" gives "-****42". It also
    // tops up zero filling for type 'c', where min_width counted the bytes of the character: for a
    // two-byte one in "05c" three zeros are already there and this adds the fourth.
    if (spec.align == '=' && spec.width && *spec.width > length)
        return sign + prefix + repeat(spec.fill, *spec.width - length) + number;
    return pad(sign + prefix + number, spec);
}

// A '-' in the spec gives the same as no sign option: only negative values show one.
std::string sign_text(bool negative, const Spec& spec) {
    if (negative)
        return "-";
    if (spec.sign == '+' || spec.sign == ' ')
        return std::string(1, spec.sign);
    return "";
}

std::string printf_real(const char* format, int precision, double value) {
    // The decimal point is a point whatever the user's locale.
    const CLocaleScope c_locale;
    // The first call only measures, because the length has no small bound: "%f" of 1e308 has over
    // 300 digits, and the precision may be up to 10000.
    int size = std::snprintf(nullptr, 0, format, precision, value);
    // One byte more than the text, for the terminating null that snprintf writes; the resize below
    // drops it again.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, precision, value);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Digits without trailing zeros and the position of the decimal point.
struct Digits {
    std::string digits;
    // How many digits stand before the point; zero or less means zeros follow the point first. 1.5
    // is "15" with 1, 0.001 is "1" with -2, 1e16 is "1" with 17.
    int decimal_point;
};

// to_chars without a precision gives the fewest digits that read back as the same double. Expects
// a finite value that is not negative, since the digit filter would drop a minus sign.
Digits shortest_digits(double value) {
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (is_digit(c))
            digits += c;
    int exponent = std::stoi(std::string(text.substr(e + 1)));
    // One digit always stays, so zero is "0" and not an empty string.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return {digits, exponent + 1};
}

// "%e" puts one digit before the point, hence significant - 1. The exponent is read after
// rounding, so a carry is counted: 9.99 to two digits prints as "1.0e+01" and gives "1" with the
// point at 2.
Digits rounded_digits(double value, int significant) {
    std::string text = printf_real("%.*e", significant - 1, value);
    auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (is_digit(c))
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return {digits, std::stoi(text.substr(e + 1)) + 1};
}

// Fixed or exponent layout of digits, keeping at least one digit after the
// point in fixed layout, as Python does for floats formatted without a type.
std::string lay_out_digits(const Digits& source, bool use_exponent, int min_digits,
                           bool alternate) {
    // Positions index the digits, and any position outside them reads as '0', which supplies zeros
    // on both sides. The first loop writes what stands before the point, the second what follows
    // it.
    int decimal_point = source.decimal_point;
    int exponent = decimal_point - 1;
    if (use_exponent)
        decimal_point = 1;
    // For a value below 1 this starts one position before the point, giving the single leading
    // zero. 0.001 has its point at -2, so position -3 gives "0" and positions -2 to 0 give "001".
    int start = decimal_point <= 0 ? decimal_point - 1 : 0;
    int end = std::max(static_cast<int>(source.digits.size()), min_digits);
    // Fixed layout goes one past the point, so "2" becomes "2.0". Exponent layout does not, so
    // 1e16 is "1e+16" without a point.
    end = use_exponent ? std::max(end, decimal_point) : std::max(end, decimal_point + 1);
    auto digit = [&](int position) {
        return position >= 0 && position < static_cast<int>(source.digits.size())
                   ? source.digits[static_cast<std::size_t>(position)]
                   : '0';
    };
    std::string text;
    for (int position = start; position < decimal_point; ++position)
        text += digit(position);
    if (decimal_point < end || alternate)
        text += '.';
    for (int position = decimal_point; position < end; ++position)
        text += digit(position);
    if (use_exponent) {
        char buffer[16];
        // Writes the sign and at least two digits, as in "e+16" and "e-05".
        std::snprintf(buffer, sizeof buffer, "e%+.02d", exponent);
        text += buffer;
    }
    return text;
}

}  // namespace

// Refuses what has a meaning only for numbers, then cuts to the precision before padding to the
// width: "abcdef" with "5.3" gives "abc" and two spaces.
std::string format_text_by_spec(std::string_view text, std::string_view spec_text) {
    Spec spec = parse_spec(spec_text, '<', 's');
    if (spec.type && spec.type != 's')
        bad_spec(spec_text, std::string("unknown type '") + spec.type + "' for text");
    if (spec.sign)
        bad_spec(spec_text, "a sign is not allowed for text");
    if (spec.alternate)
        bad_spec(spec_text, "'#' is not allowed for text");
    if (spec.align == '=')
        bad_spec(spec_text, "'=' alignment is not allowed for text");
    std::string body(text);
    if (spec.precision) {
        auto characters = split_characters(text);
        if (characters.size() > *spec.precision) {
            body.clear();
            for (std::size_t i = 0; i < *spec.precision; ++i)
                body += characters[i];
        }
    }
    return pad(std::move(body), spec);
}

std::string format_integer_by_spec(std::int64_t value, std::string_view spec_text) {
    Spec spec = parse_spec(spec_text, '>', 'd');
    auto type_in = [&](std::string_view letters) {
        return spec.type && letters.find(spec.type) != std::string_view::npos;
    };
    // Must come before the precision check below, because "{n:.2f}" is valid for an integer. The
    // cast rounds magnitudes above 2^53 that a double cannot hold exactly.
    if (type_in("eEfFgG%"))
        return format_real_by_spec(static_cast<double>(value), spec_text);
    if (spec.type && !type_in("dnxXobc"))
        bad_spec(spec_text, std::string("unknown type '") + spec.type + "' for an integer");
    if (spec.precision)
        bad_spec(spec_text, "a precision is not allowed for an integer");
    bool negative = value < 0;
    // Magnitude as unsigned, so that the lowest int64 value has one too.
    std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    // The character is passed as the rest, not as digits, so that lay_out_number only pads it and
    // measures it as one character.
    if (spec.type == 'c') {
        if (spec.sign)
            bad_spec(spec_text, "a sign is not allowed with type 'c'");
        if (spec.alternate)
            bad_spec(spec_text, "'#' is not allowed with type 'c'");
        if (negative || magnitude > 0x10FFFF)
            bad_spec(spec_text, "type 'c' needs a value from 0 to 0x10FFFF");
        return lay_out_number("", "", "", utf8_encode(static_cast<char32_t>(magnitude)), spec, 3);
    }
    int base = 10;
    std::string_view prefix;
    switch (spec.type) {
        case 'x':
        case 'X':
            base = 16;
            prefix = spec.type == 'x' ? "0x" : "0X";
            break;
        case 'o':
            base = 8;
            prefix = "0o";
            break;
        case 'b':
            base = 2;
            prefix = "0b";
            break;
    }
    if (!spec.alternate)
        prefix = {};
    // The longest result is 64 binary digits, so the conversion always fits and its error code
    // needs no check.
    char buffer[72];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
    std::string digits(buffer, result.ptr);
    // to_chars writes lower-case letters for base 16; the prefix already has its own case.
    if (spec.type == 'X')
        std::transform(digits.begin(), digits.end(), digits.begin(),
                       [](char c) { return c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c; });
    // Decimal digits group by three, the other bases by four: 65536 with "#_x" gives "0x1_0000".
    return lay_out_number(sign_text(negative, spec), std::string(prefix), digits, "", spec,
                          base == 10 ? 3 : 4);
}

std::string real_repr(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    Digits digits = shortest_digits(std::fabs(value));
    // 0.0001 has its point at -3 and stays fixed, 0.00001 has it at -4 and becomes "1e-05"; 1e15
    // is still written out, 1e16 is not.
    bool use_exponent = digits.decimal_point <= -4 || digits.decimal_point > 16;
    // signbit rather than a comparison with zero, so that negative zero shows as "-0.0".
    return (std::signbit(value) ? "-" : "") + lay_out_digits(digits, use_exponent, 0, false);
}

std::string format_real_by_spec(double value, std::string_view spec_text) {
    Spec spec = parse_spec(spec_text, '>', 0);
    char type = spec.type;
    if (type && std::string_view("eEfFgGn%").find(type) == std::string_view::npos)
        bad_spec(spec_text, std::string("unknown type '") + type + "' for a real number");
    bool upper = type == 'E' || type == 'F' || type == 'G';
    // A NaN never shows a minus sign, while negative zero does.
    bool negative = std::signbit(value) && !std::isnan(value);
    double magnitude = std::fabs(value);
    std::string body;
    // Scaled before the finite check, because the product can overflow: 1e307 becomes infinity
    // here and shows as "inf%".
    if (type == '%')
        magnitude *= 100;
    // The digit functions below look for an exponent in the printed number, which infinity and NaN
    // do not have.
    if (!std::isfinite(magnitude)) {
        body = std::isnan(magnitude) ? "nan" : "inf";
    } else if (type == 0 && !spec.precision) {
        Digits digits = shortest_digits(magnitude);
        bool use_exponent = digits.decimal_point <= -4 || digits.decimal_point > 16;
        body = lay_out_digits(digits, use_exponent, 0, spec.alternate);
    } else if (type == 0) {
        // A precision of 0 counts as 1, since at least one significant digit is needed.
        int precision = std::max<int>(1, static_cast<int>(*spec.precision));
        Digits digits = rounded_digits(magnitude, precision);
        // The limit is one lower than the precision because fixed layout adds a digit after the
        // point. With ".3", 12.0 stays "12.0", but 100.0 has its point at 3 and becomes "1e+02".
        bool use_exponent = digits.decimal_point <= -4 || digits.decimal_point > precision - 1;
        body = lay_out_digits(digits, use_exponent, spec.alternate ? precision : 0, spec.alternate);
    } else {
        int precision = static_cast<int>(spec.precision.value_or(6));
        // Setting bit 0x20 makes the letter lower case; capitals are restored below for E, F and
        // G, which also turns "inf" into "INF".
        char letter = type == '%' ? 'f' : type == 'n' ? 'g' : static_cast<char>(type | 0x20);
        std::string format = std::string("%") + (spec.alternate ? "#" : "") + ".*" + letter;
        body = printf_real(format.c_str(), precision, magnitude);
    }
    if (type == '%')
        body += '%';
    if (upper)
        std::transform(body.begin(), body.end(), body.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    // Only the leading run of digits is grouped and zero-filled; point, fraction, exponent and '%'
    // follow as the rest.
    std::size_t digits_end = 0;
    while (digits_end < body.size() && is_digit(body[digits_end]))
        ++digits_end;
    std::string_view all(body);
    return lay_out_number(sign_text(negative, spec), "", all.substr(0, digits_end),
                          all.substr(digits_end), spec, 3);
}

}  // namespace fotowellpro
