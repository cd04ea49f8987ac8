/*
 * Computes BLAKE2b and SHA-256 digests and writes bytes as URL-safe Base64 text. Both SHA-256
 * functions run through one loop that pulls chunks from a callback, so memory and file input
 * differ just in how they supply the next chunk. Library failures become exceptions, and the
 * OpenSSL context and the file handle are freed on those paths too, as smart pointers own them.
 */
#include "fotowellpro/digest.hpp"

#include <blake2.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace fotowellpro {
namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// unique_ptr calls its deleter for non-null pointers alone, so a failed fopen does not reach
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string to_hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(count * 2, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return text;
}

// Feeds SHA-256 through a callback that hands out successive chunks and
// returns false at the end.
template <typename NextChunk>
std::string sha256_of(NextChunk&& next_chunk) {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    std::string_view chunk;
    while (next_chunk(chunk)) {
        if (EVP_DigestUpdate(context.get(), chunk.data(), chunk.size()) != 1)
            throw std::runtime_error("SHA-256 update failed");
    }
    // The buffer has room for the largest digest OpenSSL knows; length tells how much was filled,
    // 32 bytes here, which gives 64 hex digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        throw std::runtime_error("SHA-256 finalisation failed");
    return to_hex(digest.data(), length);
}

}  // namespace

std::string blake2b_digest(std::string_view data, std::size_t digest_size) {
    if (digest_size < 1 || digest_size > BLAKE2B_OUTBYTES)
        throw std::invalid_argument("BLAKE2b digest size must be between 1 and 64, got " +
                                    std::to_string(digest_size));
    // The string is sized first because blake2b writes straight into its storage.
    std::string digest(digest_size, '\0');
    if (blake2b(reinterpret_cast<std::uint8_t*>(digest.data()), data.data(), nullptr, digest_size,
                data.size(), 0) != 0)
        throw std::runtime_error("BLAKE2b digest failed");
    return digest;
}

std::string base64url_nopad(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    // This is 4n/3 rounded up, the exact length without padding: 1 byte gives 2 characters, 2 give
    // 3, 3 give 4.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indexes: "Man" is 0x4d616e, indexes 19, 22,
        // 5 and 46, hence "TWFu".
        unsigned group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    // The missing low bits count as zero: "M" alone gives "TQ", and "Ma" gives "TWE".
    if (rest == 1) {
        unsigned group = byte(i) << 16;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
    } else if (rest == 2) {
        unsigned group = (byte(i) << 16) | (byte(i + 1) << 8);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
    }
    return text;
}

std::string sha256_hex(std::string_view data) {
    // Hands out the whole text once, then reports the end. Empty data still makes one chunk of no
    // bytes, which leaves the digest that of empty input.
    bool given = false;
    return sha256_of([&](std::string_view& chunk) {
        if (given)
            return false;
        chunk = data;
        given = true;
        return true;
    });
}

std::string sha256_file_hex(const std::filesystem::path& file) {
    std::unique_ptr<std::FILE, FileCloser> handle(std::fopen(file.c_str(), "rb"));
    if (!handle)
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
    std::array<char, 65536> buffer;
    return sha256_of([&](std::string_view& chunk) {
        std::size_t count = std::fread(buffer.data(), 1, buffer.size(), handle.get());
        // fread answers 0 both at the end and on failure; without ferror a broken read would pass
        // for a complete file and yield a wrong digest.
        if (count == 0 && std::ferror(handle.get()))
            throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
        // The view points into buffer and holds until the next fread; sha256_of digests it before
        // asking again.
        chunk = std::string_view(buffer.data(), count);
        return count > 0;
    });
}

}  // namespace fotowellpro
