/*
 * Splits version texts into lists of digit strings and orders them without converting to integers.
 */
#include "app/version_tuple.hpp"

namespace fotowell::app {

namespace {

// A zero is dropped only while no digit has been kept: "010" gives "10", "00" gives "0", and "2b1"
// gives "21".
std::string number_of_chunk(std::string_view chunk) {
    std::string digits;
    for (char c : chunk)
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0'))
            digits += c;
    return digits.empty() ? "0" : digits;
}

}  // namespace

VersionTuple _version_tuple(std::string_view version) {
    VersionTuple numbers;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = version.find('.', start);
        // For the last chunk dot is npos and substr clamps the length. "1." ends with an empty
        // chunk, which becomes "0".
        numbers.push_back(number_of_chunk(version.substr(start, dot - start)));
        if (dot == std::string_view::npos)
            return numbers;
        start = dot + 1;
    }
}

std::strong_ordering compare_versions(const VersionTuple& a, const VersionTuple& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Canonical digit strings: the longer is the larger, equal lengths compare as text.
        if (auto by_length = a[i].size() <=> b[i].size(); by_length != 0)
            return by_length;
        if (auto by_digits = a[i].compare(b[i]); by_digits != 0)
            return by_digits <=> 0;
    }
    // All shared numbers are equal here, so "1.2" sorts before "1.2.0".
    return a.size() <=> b.size();
}

// "1.10" is newer than "1.9", because "10" is the longer digit string.
bool is_newer_version(std::string_view latest, std::string_view current) {
    return compare_versions(_version_tuple(latest), _version_tuple(current)) > 0;
}

}  // namespace fotowell::app
