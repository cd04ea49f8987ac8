#pragma once

#include <string>

namespace fotowellpro {

// Random values for identifiers and request pacing. Each thread draws from
// its own generator, so callers need no lock.

// A random 64-bit number as 16 lower-case hexadecimal digits.
std::string random_hex64();

// A random (version 4) UUID: 36 lower-case characters with hyphens.
std::string uuid4();

// A value from the exponential distribution with the given rate (mean 1/rate).
// Throws std::invalid_argument unless rate is positive and finite.
double random_exponential(double rate);

// A whole number from low to high, both included. Throws std::invalid_argument
// when low > high.
int random_int(int low, int high);

}  // namespace fotowellpro
