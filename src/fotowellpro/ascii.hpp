#pragma once

// Character classes and case mapping of ASCII alone. The <cctype> functions
// follow the process locale: in a Turkish locale tolower('I') stays 'I', and in
// an 8-bit locale bytes of UTF-8 text count as letters.

namespace fotowellpro {

constexpr bool ascii_isupper(int c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool ascii_islower(int c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool ascii_isalpha(int c) {
    return ascii_isupper(c) || ascii_islower(c);
}
constexpr bool ascii_isdigit(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool ascii_isalnum(int c) {
    return ascii_isalpha(c) || ascii_isdigit(c);
}
constexpr bool ascii_isspace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr int ascii_tolower(int c) {
    return ascii_isupper(c) ? c - 'A' + 'a' : c;
}

}  // namespace fotowellpro
