#pragma once

// Conversions between the program's UTF-8 strings and ICU strings. Internal to
// the engine's text units; other code works with UTF-8 std::string only.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace fotowellpro::icu_text {

// Makes, once per process, every ICU singleton the engine reaches (the
// normalisers, the root locale's case mapping, the regular expressions' sets).
// ICU makes them on first use behind once-flags of its own, which
// ThreadSanitizer cannot see inside the uninstrumented library, so two job
// threads reaching one first together read as a race; made behind a C++
// static instead, every use is ordered after the making. Every way into ICU
// passes through from_utf8, which calls this.
void make_singletons();

// Invalid UTF-8 is read with each maximal invalid subsequence replaced by U+FFFD,
// the way python3 decodes bytes with errors="replace".
inline icu::UnicodeString from_utf8(std::string_view text) {
    make_singletons();
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

inline std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace fotowellpro::icu_text
