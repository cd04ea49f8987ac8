#pragma once

// A post's shortcode is its media id written in base 64 with the URL-safe
// alphabet, most significant digit first, without leading zero digits ("A").

#include <cstdint>
#include <string>
#include <string_view>

namespace fotowellpro {

// Throws InvalidArgumentException for a text longer than 11 characters, a
// character outside the alphabet, or a value beyond 64 bits.
std::uint64_t shortcode_to_mediaid(std::string_view shortcode);
// The id 0 gives the empty text.
std::string mediaid_to_shortcode(std::uint64_t mediaid);

}  // namespace fotowellpro
