#pragma once

// The words of a filter: names, literals, operators and punctuation.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fotowellpro/engine/filter_expression.hpp"
#include "fotowellpro/engine/filter_syntax.hpp"

namespace fotowellpro {

struct FilterToken {
    enum class Kind {
        end,
        name,
        literal,  // number, text, true, false, null
        date,
        comparison,  // == != < <= > >=
        and_,
        or_,
        not_,
        in,
        left_paren,
        right_paren,
        dot,
        left_bracket,
        right_bracket,
    };
    Kind kind = Kind::end;
    // Byte offset and length in the filter's text.
    std::size_t position = 0;
    std::size_t length = 0;
    // Of a literal or a date.
    FormatValue value;
    // Of a comparison.
    FilterOperator op = FilterOperator::equal;
};

// The tokens of a filter, ending with one of kind end. Throws
// FilterSyntaxError for a character, number, date or text it cannot read.
std::vector<FilterToken> tokenize_filter(std::string_view text);

// "<what> at column <n> of the filter "<text>"", the column counted in
// characters from 1; a position at the end is named as such.
FilterSyntaxError filter_syntax_error(std::string_view text, std::size_t position,
                                      const std::string& what);

}  // namespace fotowellpro
