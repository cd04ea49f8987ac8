/*
 * Turns arbitrary text into one path component in two passes. The first replaces a slash, a NUL
 * and a leading dot on all platforms; the second runs for Windows or on request and replaces
 * single characters, then looks at the name as root and extension. Since the leading dot is gone
 * before the split, a name such as ".txt" has no dot left and counts as all root.
 */
#include "fotowellpro/format/sanitize_path.hpp"

#include <algorithm>
#include <utility>

namespace fotowellpro {

namespace {

constexpr std::string_view kDivisionSlash = "\u2215";
constexpr std::string_view kOneDotLeader = "\u2024";
constexpr std::string_view kSymbolForNull = "\u2400";

// Each character is replaced on its own, so a "\r\n" pair becomes two blanks.
constexpr std::pair<char, std::string_view> kWindowsReplacements[] = {
    {':', "\uFF1A"}, {'<', "\uFE64"}, {'>', "\uFE65"}, {'"', "\uFF02"}, {'\\', "\uFE68"},
    {'|', "\uFF5C"}, {'?', "\uFE16"}, {'*', "\uFF0A"}, {'\n', " "},     {'\r', " "},
};

// Folds only ASCII letters, so the bytes of longer UTF-8 characters pass unchanged and no locale
// plays a part.
bool is_reserved_name(std::string_view root) {
    std::string upper(root);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return std::find(WINDOWS_RESERVED_NAMES.begin(), WINDOWS_RESERVED_NAMES.end(), upper) !=
           WINDOWS_RESERVED_NAMES.end();
}

}  // namespace

bool running_on_windows() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

std::string sanitize_path(std::string_view text, bool force_windows_path) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '/')
            result += kDivisionSlash;
        else if (c == '\0')
            // The system calls would end the name here.
            result += kSymbolForNull;
        else
            result += c;
    }
    if (!result.empty() && result[0] == '.')
        result.replace(0, 1, kOneDotLeader);
    if (!force_windows_path && !running_on_windows())
        return result;

    std::string windows;
    windows.reserve(result.size());
    for (char c : result) {
        auto replacement =
            std::find_if(std::begin(kWindowsReplacements), std::end(kWindowsReplacements),
                         [c](const auto& entry) { return entry.first == c; });
        if (replacement != std::end(kWindowsReplacements))
            windows += replacement->second;
        else
            windows += c;
    }
    // "con.txt" splits into "con" and ".txt" and comes out as "con_.txt". Without a dot, substr
    // takes the whole text as root.
    std::size_t dot = windows.rfind('.');
    std::string root = windows.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : windows.substr(dot);
    if (is_reserved_name(root))
        root += "_";
    // For "name.." the root is "name.", so just the last dot changes.
    if (extension == ".")
        extension = kOneDotLeader;
    return root + extension;
}

}  // namespace fotowellpro
