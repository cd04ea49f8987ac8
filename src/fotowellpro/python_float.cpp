/*
 * Lets std::to_chars find the shortest digits, splits its text into sign, digits and exponent, and
 * lays these out again by the size of the exponent. Non-finite values return first, as their text
 * has no exponent to split.
 */
#include "fotowellpro/python_float.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace fotowellpro {

std::string python_float_repr(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }

    // Scientific form without a precision gives the shortest round-trip
    // digits as "d[.ddd]e±XX"; only the layout is redone below.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) {
        return {};  // cannot happen with 64 bytes for a double
    }
    const std::string_view text(buffer, end - buffer);

    // Read from the text because value < 0 is false for -0.0.
    const bool negative = text.front() == '-';
    const std::size_t mantissa_begin = negative ? 1 : 0;
    const std::size_t e_pos = text.find('e');
    std::string digits;
    for (std::size_t i = mantissa_begin; i < e_pos; ++i) {
        if (text[i] != '.') {
            digits += text[i];
        }
    }
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e_pos + 1);
    // std::from_chars takes a minus sign but no plus, so a plus is skipped; "-05" gives -5.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        // The exponent gets at least two digits: digits "15" with exponent -5 give 1.5e-05.
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) {
            out += '0';
        }
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        out += "0.";
        // 0.00012 has digits "12" and exponent -4, so three zeros go before them.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const auto int_digits = static_cast<std::size_t>(exponent) + 1;
        // 1200 has digits "12" and exponent 3, so two zeros pad it to 1200.0. 123.45 has digits
        // "12345" and exponent 2, so the point goes after the third digit.
        if (digits.size() <= int_digits) {
            out += digits;
            out.append(int_digits - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, int_digits);
            out += '.';
            out.append(digits, int_digits);
        }
    }
    return out;
}

}  // namespace fotowellpro
