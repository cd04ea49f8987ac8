/*
 * Checks xz_compress and xz_decompress against Python's lzma module, in both directions. The
 * compressor has to reproduce the reference bytes exactly, and the decompressor has to read
 * streams it did not produce. The remaining tests cover refusal: damaged data, an oversized
 * dictionary and output beyond the caller's limit must all end in XzError.
 */
#include "fotowellpro/xz.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/python_oracle.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::run_python;
using fotowell::testing::run_python_each;

// Text with long repeats and noisy stretches, so the encoder's match finder
// and literal coder both matter for byte equality.
std::string mixed_sample() {
    std::string text;
    // A fixed seed makes the sample the same on each run. The arithmetic is unsigned, so overflow
    // wraps and is well defined.
    unsigned state = 12345;
    for (int i = 0; i < 3000; ++i) {
        text += "{\"node\": {\"id\": " + std::to_string(i) + ", \"shortcode\": \"";
        for (int j = 0; j < 11; ++j) {
            // The letters are taken from the upper half of the state, because the low bits of such
            // a generator repeat after short periods.
            state = state * 1103515245u + 12345u;
            text += static_cast<char>('A' + (state >> 16) % 26);
        }
        text += "\"}}\n";
    }
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        text += static_cast<char>(state >> 16);
    }
    return text;
}

TEST(XzTest, CompressMatchesReferenceEncoderByteForByte) {
    std::string all_bytes;
    for (int i = 0; i < 256; ++i)
        all_bytes += static_cast<char>(i);
    const std::vector<std::string> inputs = {"", "abc", all_bytes, mixed_sample()};
    // Preset and check type both shape the output, so byte equality holds only while xz_compress
    // uses these same settings.
    std::vector<std::string> expected = run_python_each(
        "import lzma\n"
        "def oracle(d): return lzma.compress(d, preset=6, check=lzma.CHECK_NONE)\n",
        inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(xz_compress(inputs[i]), expected[i])
            << "input of " << inputs[i].size() << " bytes";
        // Decompression is fed Python's output and not our own, so a mistake shared by both of our
        // functions cannot cancel out.
        EXPECT_EQ(xz_decompress(expected[i]), inputs[i]);
    }
}

TEST(XzTest, DecompressesForeignXzLegacyLzmaAndConcatenatedStreams) {
    std::string input = mixed_sample();
    // Tagged inputs: the first byte picks how python compresses the rest.
    std::vector<std::string> compressed = run_python_each(
        "import lzma\n"
        "def oracle(d):\n"
        "    kind, d = d[:1], d[1:]\n"
        "    if kind == b'c': return lzma.compress(d, check=lzma.CHECK_CRC64)\n"
        "    if kind == b'a': return lzma.compress(d, format=lzma.FORMAT_ALONE)\n"
        "    return lzma.compress(d) + lzma.compress(b'tail')\n",
        {"c" + input, "a" + input, "t" + input});
    EXPECT_EQ(xz_decompress(compressed[0]), input) << "xz with crc64";
    EXPECT_EQ(xz_decompress(compressed[1]), input) << "legacy lzma";
    // The decoder must go on after the end of the first stream and append what the second one
    // holds.
    EXPECT_EQ(xz_decompress(compressed[2]), input + "tail") << "two xz streams";
}

TEST(XzTest, DamagedInputThrowsXzError) {
    std::string good = xz_compress(mixed_sample());
    std::string bad_header = good;
    bad_header[8] ^= 0x01;  // inside the CRC-protected stream flags
    std::string trailing_garbage = good + "garbage";
    // With only the last byte cut off, the whole content can already be decoded, but the stream
    // footer is incomplete and the call must still throw. Trailing bytes are refused unless they
    // begin another stream, as in the test above.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not compressed", "hello, world"},
        {"truncated", good.substr(0, good.size() - 1)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"corrupt header", bad_header},
        {"trailing garbage", trailing_garbage},
    };
    for (const auto& [name, data] : cases)
        EXPECT_THROW(xz_decompress(data), XzError) << name;
}

TEST(XzTest, HostileInputIsCappedInMemoryAndOutput) {
    // A legacy header that asks for a 2 GiB dictionary.
    std::string header = run_python(
        "import lzma, sys\n"
        "sys.stdout.buffer.write(lzma.compress(b'abc', format=lzma.FORMAT_ALONE))\n");
    // In the legacy format, bytes 1 to 4 hold the dictionary size in little-endian order, so 00 00
    // 00 80 reads as 0x80000000, or 2 GiB. The explicit length keeps the NUL bytes.
    header.replace(1, 4, std::string("\x00\x00\x00\x80", 4));
    // Written out instead of EXPECT_THROW because the message matters too: it shows that the
    // memory limit stopped the call, not some other error.
    try {
        xz_decompress(header);
        ADD_FAILURE() << "a 2 GiB dictionary was accepted";
    } catch (const XzError& error) {
        EXPECT_NE(std::string(error.what()).find("memory limit"), std::string::npos)
            << error.what();
    }

    std::string bomb = xz_compress(std::string(1 << 20, '\0'));
    EXPECT_LT(bomb.size(), 1000u);
    // The limit is inclusive: 1 MiB of output fails under a limit of 4096 but passes when the
    // limit is exactly 1 MiB.
    EXPECT_THROW(xz_decompress(bomb, 4096), XzError);
    EXPECT_EQ(xz_decompress(bomb, 1 << 20).size(), 1u << 20);
}

}  // namespace
}  // namespace fotowellpro
