#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace fotowell::app {

// A version's numbers as decimal digit strings without leading zeros ("0" for
// zero), so a number of any length compares without overflow.
using VersionTuple = std::vector<std::string>;

// Splits at every "." and keeps the digits of each chunk: "v1.3" is 1, 3;
// "1.2.16-beta" is 1, 2, 16; "" is 0.
VersionTuple _version_tuple(std::string_view version);

// Element by element; a list that is a prefix of the other is the smaller.
std::strong_ordering compare_versions(const VersionTuple& a, const VersionTuple& b);

// True when `latest` names a newer version than `current`.
bool is_newer_version(std::string_view latest, std::string_view current);

}  // namespace fotowell::app
