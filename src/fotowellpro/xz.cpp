/*
 * Compresses and decompresses whole buffers in memory with liblzma. Both public functions set up a
 * coder on an LzmaStream and pass it to run, which pumps the input through and collects the
 * output. Codec failures become XzError, and the stream's destructor frees the coder on that path
 * too.
 */
#include "fotowellpro/xz.hpp"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace fotowellpro {
namespace {

// Owns an lzma_stream from the moment an encoder or decoder is set up on it.
class LzmaStream {
  public:
    LzmaStream() = default;
    // A copy would make two destructors end the same coder.
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;
    ~LzmaStream() { lzma_end(&stream_); }

    lzma_stream* get() { return &stream_; }

  private:
    // liblzma needs this initial value before setup, and it lets lzma_end run even if setup
    // failed.
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

std::string describe(lzma_ret code) {
    switch (code) {
        case LZMA_MEM_ERROR:
            return "out of memory";
        case LZMA_MEMLIMIT_ERROR:
            return "decoder memory limit exceeded";
        case LZMA_FORMAT_ERROR:
            return "not xz or lzma data";
        case LZMA_OPTIONS_ERROR:
            return "unsupported compression options";
        case LZMA_DATA_ERROR:
            return "compressed data is corrupt";
        case LZMA_BUF_ERROR:
            return "compressed data is truncated";
        default:
            return "codec error " + std::to_string(static_cast<int>(code));
    }
}

// Runs the whole input through a prepared stream; the output cap guards
// against small inputs that expand without bound.
std::string run(lzma_stream* stream, std::string_view input, std::size_t max_output,
                const char* what) {
    std::string output;
    std::array<std::uint8_t, 65536> chunk;
    stream->next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    stream->avail_in = input.size();
    for (;;) {
        // The chunk is offered afresh on each turn, so its contents must be appended before the
        // next call.
        stream->next_out = chunk.data();
        stream->avail_out = chunk.size();
        // LZMA_FINISH is right from the first call because all input is already in place; the
        // concatenated decoder also needs it to report the end.
        lzma_ret code = lzma_code(stream, LZMA_FINISH);
        std::size_t produced = chunk.size() - stream->avail_out;
        // Tested before appending, so the result never grows past the cap; output of exactly
        // max_output bytes passes.
        if (output.size() + produced > max_output)
            throw XzError(std::string(what) + ": output exceeds " + std::to_string(max_output) +
                          " bytes");
        output.append(reinterpret_cast<const char*>(chunk.data()), produced);
        if (code == LZMA_STREAM_END)
            return output;
        // LZMA_OK means that there is more to do, so the loop goes on.
        if (code != LZMA_OK)
            throw XzError(std::string(what) + ": " + describe(code));
    }
}

}  // namespace

std::string xz_compress(std::string_view data) {
    LzmaStream stream;
    lzma_ret code = lzma_easy_encoder(stream.get(), 6, LZMA_CHECK_NONE);
    if (code != LZMA_OK)
        throw XzError("xz compression: " + describe(code));
    return run(stream.get(), data, std::string::npos, "xz compression");
}

std::string xz_decompress(std::string_view data, std::size_t max_output) {
    LzmaStream stream;
    lzma_ret code = lzma_auto_decoder(stream.get(), XZ_DECODER_MEMORY_LIMIT, LZMA_CONCATENATED);
    if (code != LZMA_OK)
        throw XzError("xz decompression: " + describe(code));
    return run(stream.get(), data, max_output, "xz decompression");
}

}  // namespace fotowellpro
