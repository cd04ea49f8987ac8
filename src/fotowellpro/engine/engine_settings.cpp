#include "fotowellpro/engine/engine_settings.hpp"

#include <charconv>
#include <limits>

#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {

namespace {

constexpr const char* kSlideNotPositive = "--slide parameter must be greater than 0.";
constexpr const char* kSlideInvalid = "Invalid data for --slide parameter.";

// A decimal integer with optional surrounding white space and sign.
long long slide_number(std::string_view part) {
    std::string_view text = strip_space(part);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < std::numeric_limits<int>::min() + 1 || value > std::numeric_limits<int>::max())
        throw InvalidArgumentException("--slide parameter \"" + std::string(part) +
                                       "\" is not a whole number.");
    return value;
}

std::vector<std::string_view> split_at_dashes(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dash = text.find('-');
        parts.push_back(text.substr(0, dash));
        if (dash == std::string_view::npos)
            return parts;
        text.remove_prefix(dash + 1);
    }
}

}  // namespace

SlideRange parse_slide(const std::optional<std::string>& slide) {
    SlideRange range;
    if (!slide || slide->empty())
        return range;
    std::vector<std::string_view> parts = split_at_dashes(*slide);
    if (parts.size() == 1) {
        if (parts[0] == "last") {
            range.start = -1;
            return range;
        }
        long long item = slide_number(parts[0]);
        if (item <= 0)
            throw InvalidArgumentException(kSlideNotPositive);
        range.start = range.end = static_cast<int>(item - 1);
        return range;
    }
    if (parts.size() == 2) {
        if (parts[1] == "last") {
            range.start = static_cast<int>(slide_number(parts[0]) - 1);
            return range;
        }
        long long first = slide_number(parts[0]);
        long long last = slide_number(parts[1]);
        if (0 < first && first < last) {
            range.start = static_cast<int>(first - 1);
            range.end = static_cast<int>(last - 1);
            return range;
        }
    }
    throw InvalidArgumentException(kSlideInvalid);
}

std::string derive_title_pattern(const std::optional<std::string>& title_pattern,
                                 const std::string& dirname_pattern) {
    if (title_pattern)
        return *title_pattern;
    if (format_string_contains_key(dirname_pattern, "profile") ||
        format_string_contains_key(dirname_pattern, "target"))
        return "{date_utc}_UTC_{typename}";
    return "{target}_{date_utc}_UTC_{typename}";
}

}  // namespace fotowellpro
