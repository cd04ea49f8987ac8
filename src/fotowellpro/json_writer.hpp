#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace fotowellpro {

// JSON values as the engine keeps them: objects remember insertion order,
// non-negative integers are unsigned, negative ones signed.
using Json = nlohmann::ordered_json;

// The four text layouts the program writes. All of them are pure ASCII: every
// character outside space..'~' is a lower-case \uXXXX escape (surrogate pairs
// above U+FFFF), quote and backslash are escaped with a backslash, \b \f \n
// \r \t use their short forms, "/" stays as is. Floats are written as
// python_float_repr, non-finite ones as NaN, Infinity and -Infinity.
// A string that is not UTF-8 throws std::invalid_argument; escaped lone
// surrogates read by parse_json are written back as the same escapes.

// No blanks: [1,{"a":null}]. Query variables, compressed structure files.
std::string to_json_compact(const Json& value);

// ", " and ": ": [1, {"a": null}]. Resume-file magic texts.
std::string to_json_spaced(const Json& value);

// 4-space indent, "," at line ends, keys sorted by code point, empty
// containers as [] and {}, no final line feed. Plain structure files.
std::string to_json_pretty_sorted(const Json& value);

// As to_json_pretty_sorted with keys in insertion order. Settings and
// comments files.
std::string to_json_pretty(const Json& value);

}  // namespace fotowellpro
