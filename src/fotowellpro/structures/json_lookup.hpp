#pragma once

// Reading the service's JSON the way the model needs it: a missing key is an
// error of its own kind (the model falls back or fetches more on it), and ids
// arrive as numbers or as decimal text.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/json.hpp"

namespace fotowellpro {

// A key or list position the service's answer does not hold. Outside the
// engine tree: places that report engine errors and carry on name it apart.
class MissingFieldError : public Error {
  public:
    explicit MissingFieldError(const std::string& message) : Error(message) {}
    const char* type_name() const noexcept override { return "KeyError"; }
    // The message names the key in quotes: 'display_url'.
    static MissingFieldError key(std::string_view key);
};

// A list position past the end of the list (an empty list of candidates).
class MissingIndexError : public Error {
  public:
    explicit MissingIndexError(std::size_t position)
        : Error("list index " + std::to_string(position) + " out of range") {}
    const char* type_name() const noexcept override { return "IndexError"; }
};

// A value of the wrong kind where the model needs a number, a text or a mapping.
class JsonValueError : public Error {
  public:
    explicit JsonValueError(const std::string& message) : Error(message) {}
    const char* type_name() const noexcept override { return "ValueError"; }
};

using KeyPath = std::initializer_list<std::string_view>;

// The value at the end of keys, or nullptr when a key is missing (then
// *missing names it). A step into something that is not a mapping throws
// JsonValueError.
const Json* find_path(const Json& root, KeyPath keys, std::string* missing = nullptr);
Json* find_path(Json& root, KeyPath keys, std::string* missing = nullptr);

// As find_path, but a missing key throws MissingFieldError naming it.
const Json& at_path(const Json& root, KeyPath keys);
const Json& at_key(const Json& root, std::string_view key);
// The list's entry; a position past the end throws MissingIndexError.
const Json& at_index(const Json& list, std::size_t position);

// An integer from a number or a decimal text (blanks around it allowed).
std::int64_t json_int64(const Json& value);
std::uint64_t json_uint64(const Json& value);
// Text, or absent for null.
std::optional<std::string> json_optional_text(const Json& value);
const std::string& json_text(const Json& value);
// Python's truth value: null, false, 0, "", [] and {} are false.
bool json_truthy(const Json& value);

}  // namespace fotowellpro
