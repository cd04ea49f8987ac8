#pragma once

// Conversions between the program's UTF-8 strings and ICU strings. Internal to
// the engine's text units; other code works with UTF-8 std::string only.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace fotowellpro::icu_text {

// Invalid UTF-8 is read with each maximal invalid subsequence replaced by U+FFFD,
// the way python3 decodes bytes with errors="replace".
inline icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

inline std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace fotowellpro::icu_text
