#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fotowellpro {

// The UTF-8 characters of a text, each as its bytes; a byte that does not start
// a valid sequence stands alone.
std::vector<std::string_view> split_characters(std::string_view text);
// The code point of one element of split_characters (the byte itself when invalid).
char32_t code_point_of(std::string_view character);
std::string utf8_encode(char32_t code_point);

}  // namespace fotowellpro
