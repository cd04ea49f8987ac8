#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fotowellpro {

// Damaged, truncated or over-limit compressed data, or a failure of the codec.
class XzError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Caps for decoding input we did not write ourselves: the codec's working
// memory and the size of the decoded text.
inline constexpr std::uint64_t XZ_DECODER_MEMORY_LIMIT = 128ull << 20;
inline constexpr std::size_t XZ_DEFAULT_MAX_OUTPUT = 256u << 20;

// An .xz container, preset 6, without integrity check: the exact bytes other
// tools produce for resume files with those settings.
std::string xz_compress(std::string_view data);

// Decodes .xz (one or more concatenated streams) or legacy .lzma data.
// Throws XzError on damaged input or when the result would exceed max_output.
std::string xz_decompress(std::string_view data, std::size_t max_output = XZ_DEFAULT_MAX_OUTPUT);

}  // namespace fotowellpro
