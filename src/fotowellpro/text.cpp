/*
 * Normalises, lower-cases, splits and trims UTF-8 text. The functions that change characters
 * convert to an ICU string and back, and invalid bytes are replaced on the way; those that look
 * for separators walk the original bytes. strip_space and first_word share skip_while and return
 * views into their argument, so the caller's text must outlive the result, whereas splitlines
 * copies its lines.
 */
#include "fotowellpro/text.hpp"

#include "fotowellpro/icu_string.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include <stdexcept>

namespace fotowellpro {
namespace {

using Instance = const icu::Normalizer2* (*)(UErrorCode&);

std::string normalize(std::string_view text, Instance instance) {
    UErrorCode status = U_ZERO_ERROR;
    // The normalizer is a shared object that belongs to ICU and must not be deleted; status
    // reports a failure to load its data.
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("Unicode normalisation unavailable: ") +
                                 u_errorName(status));
    icu::UnicodeString result = normalizer->normalize(icu_text::from_utf8(text), status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("Unicode normalisation failed: ") +
                                 u_errorName(status));
    return icu_text::to_utf8(result);
}

// Length in bytes of the line break that starts at pos, 0 when there is none.
// Multi-byte breaks are only recognised as whole well-formed sequences; their
// lead bytes can never be continuation bytes, so no break is found inside a
// longer character.
size_t line_break_at(std::string_view text, size_t pos) {
    // Reading past the end gives 0, which matches no case, so looking ahead from the last byte
    // finds no further part of a break.
    const auto byte = [&](size_t i) { return i < text.size() ? (unsigned char)text[i] : 0u; };
    switch (byte(pos)) {
        case '\r':
            return byte(pos + 1) == '\n' ? 2 : 1;
        case '\n':
        case '\v':
        case '\f':
        case 0x1c:
        case 0x1d:
        case 0x1e:
            return 1;
        case 0xc2:
            return byte(pos + 1) == 0x85 ? 2 : 0;
        case 0xe2:
            return byte(pos + 1) == 0x80 && (byte(pos + 2) == 0xa8 || byte(pos + 2) == 0xa9) ? 3
                                                                                             : 0;
        default:
            return 0;
    }
}

// Invalid bytes are never space.
bool is_space_point(UChar32 c) {
    return c >= 0 && is_python_space(char32_t(c));
}

// Bytes from the start of text up to the first code point whose spaceness
// differs from space.
size_t skip_while(std::string_view text, bool space) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = int32_t(text.size());
    int32_t pos = 0;
    while (pos < length) {
        int32_t next = pos;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (is_space_point(c) != space)
            break;
        // pos moves only after the code point has been classed, so on a mismatch it stays at that
        // code point's first byte.
        pos = next;
    }
    return size_t(pos);
}

}  // namespace

std::string nfc(std::string_view text) {
    return normalize(text, icu::Normalizer2::getNFCInstance);
}

std::string nfkc(std::string_view text) {
    return normalize(text, icu::Normalizer2::getNFKCInstance);
}

std::optional<std::string> optional_normalize(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return nfc(*text);
}

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString value = icu_text::from_utf8(text);
    value.toLower(icu::Locale::getRoot());
    return icu_text::to_utf8(value);
}

std::string to_valid_utf8(std::string_view bytes) {
    return icu_text::to_utf8(icu_text::from_utf8(bytes));
}

std::vector<std::string> splitlines(std::string_view text, bool keepends) {
    std::vector<std::string> lines;
    size_t line_start = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t length = line_break_at(text, pos);
        if (length == 0) {
            ++pos;
            continue;
        }
        // In "a\r\nb" the break at 1 has length 2: the line ends at 3 with keepends and at 1
        // without, and the next line starts at 3 either way.
        size_t line_end = keepends ? pos + length : pos;
        lines.emplace_back(text.substr(line_start, line_end - line_start));
        pos += length;
        line_start = pos;
    }
    // Adds what follows the last break; "a\n" gives one line and an empty text gives none.
    if (line_start < text.size())
        lines.emplace_back(text.substr(line_start));
    return lines;
}

bool is_python_space(char32_t c) {
    // 0x1f counts as space here, although splitlines does not break at it.
    return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
           c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string_view strip_space(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t begin = int32_t(skip_while(text, true));
    int32_t end = int32_t(text.size());
    // For text that is all space, begin already equals the size, so the loop is skipped and the
    // result is an empty view.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!is_space_point(c))
            break;
        end = previous;
    }
    return text.substr(size_t(begin), size_t(end - begin));
}

std::string_view first_word(std::string_view text) {
    return text.substr(0, skip_while(text, false));
}

}  // namespace fotowellpro
