#pragma once

// The hashtags and mentions of a caption or comment text.

#include <optional>
#include <string>
#include <vector>

namespace fotowellpro {

// The words after "#" (1 to 150 Unicode word characters) in the lower-cased
// text, left to right; empty for an absent or empty text.
std::vector<std::string> extract_hashtags(const std::optional<std::string>& text);

// The user names after "@" in the lower-cased text, left to right. A mention
// starts the text or follows a character that is not an ASCII word character or
// a line feed (or follows "_"); names are ASCII word characters with single
// inner dots, at most 30 characters.
std::vector<std::string> extract_mentions(const std::optional<std::string>& text);

}  // namespace fotowellpro
