/*
 * Draws identifiers, waiting times and whole numbers from one Mersenne Twister engine per thread,
 * seeded from the system's random device on that thread's first draw. The public functions share
 * that engine, so calls on one thread advance a common sequence. The two numeric functions check
 * their arguments before they draw.
 */
#include "fotowellpro/random.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace fotowellpro {
namespace {

std::mt19937_64& generator() {
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return engine;
}

}  // namespace

std::string uuid4() {
    std::array<std::uint8_t, 16> bytes;
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        // One 64-bit draw fills eight bytes, lowest byte first, so a UUID takes two draws.
        std::uint64_t word = generator()();
        for (std::size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    // The low four bits stay random: 0xAB becomes 0x4B, which puts a "4" right after the second
    // hyphen.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant

    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string random_hex64() {
    // Sixteen digits and the closing null.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()()));
    return digits;
}

double random_exponential(double rate) {
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(rate > 0) || !std::isfinite(rate))
        throw std::invalid_argument("exponential rate must be positive and finite");
    return std::exponential_distribution<double>(rate)(generator());
}

int random_int(int low, int high) {
    if (low > high)
        throw std::invalid_argument("random_int: low " + std::to_string(low) +
                                    " is greater than high " + std::to_string(high));
    return std::uniform_int_distribution<int>(low, high)(generator());
}

}  // namespace fotowellpro
