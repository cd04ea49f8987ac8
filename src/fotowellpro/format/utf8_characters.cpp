/*
 * Cuts text into views of single UTF-8 characters and converts between such characters and code
 * points. The views point into the caller's text, which must outlive them, and joined in order
 * they give back each byte of it. code_point_of picks its decoding by the view's size, so it
 * depends on the lengths chosen by split_characters.
 */
#include "fotowellpro/format/utf8_characters.hpp"

#include "fotowellpro/utf8.hpp"

namespace fotowellpro {

std::vector<std::string_view> split_characters(std::string_view text) {
    std::vector<std::string_view> characters;
    std::size_t at = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        // Lead bytes 0x80 to 0xC1 get length 2 here, but the next check rejects them and they end
        // up standing alone.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        bool valid = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4 && at + length <= text.size());
        for (std::size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
        if (!valid)
            length = 1;
        characters.push_back(text.substr(at, length));
        at += length;
    }
    return characters;
}

// For the bytes C3 A9, 0x03 shifted by 6 gives 0xC0, and joined with 0x29 that makes U+00E9.
char32_t code_point_of(std::string_view character) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
    switch (character.size()) {
        case 2:
            return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
        case 3:
            return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
        case 4:
            return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
                   (byte(3) & 0x3Fu);
        default:
            return character.empty() ? 0 : byte(0);
    }
}

std::string utf8_encode(char32_t c) {
    std::string out;
    utf8::append(out, c);
    return out;
}

}  // namespace fotowellpro
