#pragma once

// Text helpers with the semantics of python3 str operations, on UTF-8 strings.
//
// Invalid UTF-8: operations that need code points (nfc, nfkc, unicode_lower,
// to_valid_utf8) read each maximal invalid byte subsequence as one U+FFFD, as
// python3's bytes.decode(errors="replace") does. Operations that only look for
// separators (splitlines, strip_space, first_word) never alter the text: invalid
// bytes are kept as they are and never count as separators.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fotowellpro {

std::string nfc(std::string_view text);
std::string nfkc(std::string_view text);
// NFC of a present text; an absent text stays absent.
std::optional<std::string> optional_normalize(const std::optional<std::string>& text);

// Full Unicode lower-casing with the root locale (U+0130 becomes "i" and a
// combining dot above; final sigma becomes U+03C2), like str.lower().
std::string unicode_lower(std::string_view text);

// The text with invalid UTF-8 replaced as described above.
std::string to_valid_utf8(std::string_view bytes);

// str.splitlines: breaks at \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e, U+0085,
// U+2028 and U+2029; a final line break does not start an empty line.
std::vector<std::string> splitlines(std::string_view text, bool keepends = false);

// str.isspace for one code point.
bool is_python_space(char32_t code_point);
// str.strip() with no argument.
std::string_view strip_space(std::string_view text);
// The text up to its first white space (the whole text when it has none).
std::string_view first_word(std::string_view text);

}  // namespace fotowellpro
