/*
 * Converts between media ids and shortcodes by packing and unpacking six-bit digits.
 */
#include "fotowellpro/structures/shortcode.hpp"

#include <algorithm>

#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

[[noreturn]] void refuse(std::string_view shortcode) {
    throw InvalidArgumentException("Wrong shortcode \"" + std::string(shortcode) +
                                   "\", unable to convert to mediaid.");
}

}  // namespace

// Empty text gives 0, and leading zero digits are accepted: "AB" and "B" both give 1, so
// converting back may yield a shorter text.
std::uint64_t shortcode_to_mediaid(std::string_view shortcode) {
    if (shortcode.size() > 11)
        refuse(shortcode);
    std::uint64_t value = 0;
    for (char character : shortcode) {
        auto digit = ALPHABET.find(character);
        if (digit == std::string_view::npos)
            refuse(shortcode);
        // Eleven digits hold 66 bits; ids are at most 64.
        if (value >> 58 != 0)
            refuse(shortcode);
        // For "BA", B gives 1 and A then gives 1 * 64 + 0 = 64.
        value = (value << 6) | digit;
    }
    return value;
}

std::string mediaid_to_shortcode(std::uint64_t mediaid) {
    std::string digits;
    for (; mediaid != 0; mediaid >>= 6)
        digits += ALPHABET[mediaid & 63];
    // The loop takes the lowest digit first, so 64 is collected as "AB" and must be turned into
    // "BA".
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace fotowellpro
