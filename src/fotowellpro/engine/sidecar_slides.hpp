#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Slide numbers and the suffixes they give a carousel's files.

namespace fotowellpro {

// Slide numbers count from the end when negative, as the slide setting allows.
std::int64_t wrap_slide_index(std::int64_t index, std::int64_t count);

// The suffix of slide number's files: absent when names come from the
// address ("{filename}").
std::optional<std::string> slide_suffix(bool named_by_address, std::int64_t number);

}  // namespace fotowellpro
