#pragma once

// The parsed form of a filter, shared by its parser and its evaluation.

#include <string>
#include <string_view>
#include <vector>

#include "fotowellpro/format/format_value.hpp"
#include "fotowellpro/format/pattern_parser.hpp"

namespace fotowellpro {

enum class FilterOperator {
    equal,
    not_equal,
    less,
    less_equal,
    greater,
    greater_equal,
    in,
    not_in
};

struct FilterNode {
    enum class Kind { literal, date, field, negation, conjunction, disjunction, comparison };
    Kind kind = Kind::literal;
    // The node as written, for messages.
    std::string source;
    // A literal's value. A date holds a date-time without zone: it is read in
    // the zone of the value it is compared with.
    FormatValue value;
    // A field's first name and the accessors after it.
    std::string field;
    std::vector<PatternAccessor> accessors;
    FilterOperator op = FilterOperator::equal;
    std::vector<FilterNode> operands;
};

// Throws FilterSyntaxError. `fields` are the names the subject answers to,
// `subject` names it in messages ("a post").
FilterNode parse_filter(std::string_view text, const std::vector<std::string_view>& fields,
                        std::string_view subject);

// Whether the item passes. Throws FilterEvaluationError.
bool evaluate_filter(const FilterNode& root, const FormatObject& item);

}  // namespace fotowellpro
