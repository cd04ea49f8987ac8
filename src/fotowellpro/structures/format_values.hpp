#pragma once

// Small conversions of model values into pattern-field values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/engine/format_value.hpp"

namespace fotowellpro {

inline FormatValue text_list(const std::vector<std::string>& values) {
    FormatValue::List list;
    for (const auto& value : values)
        list.push_back(FormatValue::text(value));
    return FormatValue::list(std::move(list));
}

inline FormatValue optional_integer(const std::optional<std::int64_t>& value) {
    return value ? FormatValue::integer(*value) : FormatValue();
}

inline FormatValue optional_real(const std::optional<double>& value) {
    return value ? FormatValue::real(*value) : FormatValue();
}

inline FormatValue optional_boolean(const std::optional<bool>& value) {
    return value ? FormatValue::boolean(*value) : FormatValue();
}

inline FormatValue optional_date_time(const std::optional<DateTime>& value) {
    return value ? FormatValue::date_time(*value) : FormatValue();
}

}  // namespace fotowellpro
