#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Strict UTF-8 decoding and encoding, shared by the JSON reader and writers,
// the session files and the caption files.
namespace fotowellpro::utf8 {

// Surrogate code points in their three-byte form are how the reader keeps
// escaped lone surrogates; only the writer accepts them back.
enum class Surrogates { refuse, accept };

// Decodes the well-formed sequence at text[i] (non-ASCII lead byte) into code
// and returns its length, or returns 0 for a malformed or cut sequence.
std::size_t decode(std::string_view text, std::size_t i, std::uint32_t& code,
                   Surrogates surrogates);

// Appends code (at most U+10FFFF; surrogates take the three-byte form).
void append(std::string& out, std::uint32_t code);

}  // namespace fotowellpro::utf8

namespace fotowellpro {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace fotowellpro
