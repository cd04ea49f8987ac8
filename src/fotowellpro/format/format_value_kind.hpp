#pragma once

#include "fotowellpro/format/format_value.hpp"

namespace fotowellpro {

// "an integer", "a text", "an absent value": a value's kind as messages word it.
const char* format_kind_name(FormatValue::Kind kind);

}  // namespace fotowellpro
