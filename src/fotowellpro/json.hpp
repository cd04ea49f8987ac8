#pragma once

// The engine's JSON layer: one include gives the value type, reading and the
// writers.
#include "fotowellpro/json_writer.hpp"
#include "fotowellpro/python_float.hpp"

#include <stdexcept>
#include <string_view>

namespace fotowellpro {

// Malformed JSON text. Deliberately outside the engine's error tree: callers
// decide whether a bad document is a connection problem, a bad resume file or
// an empty settings file.
struct JsonDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads one JSON document (surrounding white space and a leading UTF-8 byte
// order mark allowed). Integers stay exact over the signed and unsigned 64-bit
// range; a longer integer is refused rather than rounded. NaN, Infinity and
// -Infinity are read as floats; a repeated key keeps its first position and
// its last value; escaped lone surrogates are kept (see json_writer.hpp).
// Failures throw JsonDecodeError whose message ends in
// "line L column C (char P)", P counting characters from 0.
Json parse_json(std::string_view text);

}  // namespace fotowellpro
