#pragma once

#include "fotowellpro/exceptions.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fotowellpro {

// A malformed pattern or a field that cannot be resolved. Deliberately outside
// the engine's error tree: a bad naming pattern must end the download instead
// of being logged once per post.
class PatternError : public Error {
  public:
    explicit PatternError(const std::string& message) : Error(message) {}
    const char* type_name() const noexcept override { return "PatternError"; }
};

// ".name" or "[key]" after a field's first name part.
struct PatternAccessor {
    enum class Kind { attribute, index };
    Kind kind;
    std::string key;
    // An index of digits only is a number; any other index is a text key.
    bool numeric = false;
};

struct PatternPiece;

struct PatternField {
    // Byte offset of the opening brace in the parsed text.
    std::size_t position = 0;
    // The name as written: first part and accessors.
    std::string name;
    std::string first_part;
    std::vector<PatternAccessor> accessors;
    // 's', 'r', 'a', or 0 for none.
    char conversion = 0;
    // The format spec, which may hold fields one level deep.
    std::vector<PatternPiece> spec;
};

// Either a literal text (braces already undoubled) or a field.
struct PatternPiece {
    std::string literal;
    std::optional<PatternField> field;
};

using ParsedPattern = std::vector<PatternPiece>;

// Splits a pattern into literal texts and fields. Throws PatternError naming
// the character position of an unmatched brace, an empty or positional field
// or a malformed name, conversion or nesting.
ParsedPattern parse_pattern(std::string_view pattern);

// True when a top-level field's whole name is `key` or begins with `key` and
// ".". Throws PatternError for a malformed pattern.
bool format_string_contains_key(std::string_view pattern, std::string_view key);

}  // namespace fotowellpro
