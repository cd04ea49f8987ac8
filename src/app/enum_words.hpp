#pragma once

// Enums of the service that travel as words in its JSON: one table of
// (value, word) pairs per enum, read both ways.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace fotowell::app {

template <typename Enum, std::size_t N>
using EnumWords = std::array<std::pair<Enum, std::string_view>, N>;

// Every value is in its table; an empty word would mean one was left out.
template <typename Enum, std::size_t N>
constexpr std::string_view word_of(const EnumWords<Enum, N>& words, Enum value) {
    for (const auto& [known, word] : words)
        if (known == value)
            return word;
    return {};
}

template <typename Enum, std::size_t N>
constexpr std::optional<Enum> value_of(const EnumWords<Enum, N>& words, std::string_view text) {
    for (const auto& [value, word] : words)
        if (word == text)
            return value;
    return std::nullopt;
}

}  // namespace fotowell::app
