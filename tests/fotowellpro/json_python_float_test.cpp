/*
 * Compares python_float_repr with Python's repr, first on a short fixed table and then on many
 * generated doubles. The generated values travel to Python as hexadecimal bit patterns, so both
 * sides format exactly the same double and no decimal parser can blur the comparison.
 */
#include "fotowellpro/python_float.hpp"

#include "support/python_oracle.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

namespace fotowellpro {
namespace {

TEST(PythonFloatReprTest, LayoutSwitchesAtTheSameExponentsAsPython) {
    // Plain digits are used for decimal exponents from -4 to 15. The cases stand on both sides of
    // each limit: 1e15 is written out but 1e16 is not, and 0.0001 is but 0.00001 is not.
    const std::pair<double, const char*> cases[] = {
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-05, "1.5e-05"},
        {100.0, "100.0"},
        {0.728408, "0.728408"},
        {-0.0, "-0.0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(python_float_repr(value), expected);
    }
}

std::string bits_hex(double value) {
    // Sixteen hexadecimal digits and the closing NUL. The most significant digit comes first,
    // which fits the big-endian '>d' in the Python code.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return text;
}

TEST(PythonFloatReprTest, MatchesPythonOnManyDoubles) {
    std::mt19937_64 random(20240611);
    std::vector<double> values;
    // Any bit pattern: every exponent, subnormals, NaN payloads.
    for (int i = 0; i < 8000; ++i) {
        values.push_back(std::bit_cast<double>(random()));
    }
    // Where the layout switches, with short and long digit strings.
    std::uniform_real_distribution<double> decades(-7.0, 18.0);
    for (int i = 0; i < 8000; ++i) {
        const double value = std::pow(10.0, decades(random));
        // Odd rounds keep the full digits; even rounds cut to three decimals, so 12.34567 becomes
        // 12.346 and very small values become zero.
        values.push_back(i % 2 ? value : std::round(value * 1000) / 1000);
    }
    for (int exponent = -8; exponent <= 18; ++exponent) {
        const double power = std::pow(10.0, exponent);
        values.push_back(power);
        values.push_back(-power);
        // The nearest doubles below and above each power of ten, where an exponent that is off by
        // one would show.
        values.push_back(std::nextafter(power, 0.0));
        values.push_back(std::nextafter(power, 1e300));
    }
    // Beyond 2^53 not every integer has a double, so many of these are rounded by the cast before
    // they are formatted.
    std::uniform_int_distribution<std::int64_t> whole(-(std::int64_t{1} << 60),
                                                      std::int64_t{1} << 60);
    for (int i = 0; i < 2000; ++i) {
        values.push_back(static_cast<double>(whole(random)));
    }

    std::vector<std::string> items;
    for (double value : values) {
        items.push_back(bits_hex(value));
    }
    const auto expected = fotowell::testing::run_python_each(
        "import struct\n"
        "def oracle(data):\n"
        "    return repr(struct.unpack('>d', bytes.fromhex(data.decode()))[0]).encode()\n",
        items);
    ASSERT_EQ(expected.size(), values.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < values.size() && mismatches < 10; ++i) {
        const std::string actual = python_float_repr(values[i]);
        if (actual != expected[i]) {
            ++mismatches;
            ADD_FAILURE() << "bits " << items[i] << ": got " << actual << ", Python "
                          << expected[i];
        }
    }
}

}  // namespace
}  // namespace fotowellpro
