#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fotowellpro {

// The format-spec mini-language of pattern fields, with the meaning users know
// from Python's str.format: [[fill]align][sign][#][0][width][grouping][.precision][type].
// Every function throws PatternError for a spec that does not apply to its
// kind of value.

// Types s or none; precision cuts, text aligns left by default.
std::string format_text_by_spec(std::string_view text, std::string_view spec);
// Types d, x, X, o, b, c, n; e, E, f, F, g, G and % format the value as a real.
std::string format_integer_by_spec(std::int64_t value, std::string_view spec);
// Types e, E, f, F, g, G, n, % or none.
std::string format_real_by_spec(double value, std::string_view spec);

// The shortest text that reads back as the same double, laid out as Python
// prints floats: "1.5", "2.0", "1e+16", "1e-05", "inf", "nan".
std::string real_repr(double value);

}  // namespace fotowellpro
