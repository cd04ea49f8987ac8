/*
 * Compresses a whole body in a single zlib call, into a buffer sized for the worst case and then
 * cut to the bytes written.
 */
#include "fake_instagram/http_compression.hpp"

#include <zlib.h>

#include <stdexcept>

namespace fotowell::fake_instagram {

std::string compress_body(const std::string& data, const std::string& encoding) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper.
    const int window_bits = encoding == "gzip" ? 15 + 16 : 15;
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Released before the result is checked, so the throw below leaks no stream state.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace fotowell::fake_instagram
