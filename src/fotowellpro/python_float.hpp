#pragma once

#include <string>

namespace fotowellpro {

// The text Python's repr() gives a float: the shortest digits that read back
// to the same value, positional between 1e-4 and 1e16 (always with a
// fraction, "1.0"), otherwise exponent form ("1e+16", "1.5e-05"); "nan",
// "inf", "-inf" and "-0.0" as such. Files written by earlier versions carry
// floats in this form, so it has to match byte for byte.
std::string python_float_repr(double value);

}  // namespace fotowellpro
