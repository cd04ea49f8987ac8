#pragma once

// Bodies as an outside server sends them with a Content-Encoding.

#include <string>

namespace fotowell::fake_instagram {

// encoding is "gzip" or "deflate" (zlib wrapping); throws std::runtime_error
// when the codec fails.
std::string compress_body(const std::string& data, const std::string& encoding);

}  // namespace fotowell::fake_instagram
