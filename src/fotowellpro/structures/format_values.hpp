/*
 * Wraps lists, media ids and optional model fields as FormatValue objects. The functions keep no
 * state, and the optional ones turn an absent value into a default-constructed FormatValue.
 */
#pragma once

// Small conversions of model values into pattern-field values.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/format/format_value.hpp"

namespace fotowellpro {

// Keeps order and duplicates; no values give an empty list, not an absent value.
inline FormatValue text_list(const std::vector<std::string>& values) {
    FormatValue::List list;
    for (const auto& value : values)
        list.push_back(FormatValue::text(value));
    return FormatValue::list(std::move(list));
}

// Ids past the signed range stay exact as text.
inline FormatValue media_id_value(std::uint64_t id) {
    // 9223372036854775807 is still an integer; one more becomes text, where the cast would turn it
    // negative.
    if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return FormatValue::text(std::to_string(id));
    return FormatValue::integer(static_cast<std::int64_t>(id));
}

// Presence is tested, not the number, so a stored 0 stays an integer.
inline FormatValue optional_integer(const std::optional<std::int64_t>& value) {
    return value ? FormatValue::integer(*value) : FormatValue();
}

inline FormatValue optional_real(const std::optional<double>& value) {
    return value ? FormatValue::real(*value) : FormatValue();
}

// A stored false stays a boolean; only a missing one becomes the default value.
inline FormatValue optional_boolean(const std::optional<bool>& value) {
    return value ? FormatValue::boolean(*value) : FormatValue();
}

inline FormatValue optional_date_time(const std::optional<DateTime>& value) {
    return value ? FormatValue::date_time(*value) : FormatValue();
}

}  // namespace fotowellpro
