/*
 * Decodes, encodes and validates UTF-8 one code point at a time. is_valid_utf8 steps over ASCII
 * itself and leaves longer sequences to decode, moving on by the length it returns.
 */
#include "fotowellpro/utf8.hpp"

namespace fotowellpro::utf8 {

// The index must be inside the text. The code may already be overwritten when 0 is returned, so
// callers must check the length first.
std::size_t decode(std::string_view text, std::size_t i, std::uint32_t& code,
                   Surrogates surrogates) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    // 0xC0 and 0xC1 are left out because they could start overlong forms alone.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 gives 3 * 64 + 41 = 0xE9.
        code = (code << 6) | (next & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < minimum || code > 0x10FFFF || (surrogate && surrogates == Surrogates::refuse)) {
        return 0;
    }
    return length;
}

void append(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
        return;
    }
    // Number of continuation bytes; the lead byte takes the bits above them.
    const int tail = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    static constexpr unsigned char LEAD_MARK[] = {0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(LEAD_MARK[tail] | (code >> (6 * tail)));
    for (int k = tail - 1; k >= 0; --k) {
        out += static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
    }
}

}  // namespace fotowellpro::utf8

namespace fotowellpro {

bool is_valid_utf8(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8::decode(text, i, code, utf8::Surrogates::refuse);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

}  // namespace fotowellpro
