#pragma once

// What a download target is. Kept as an enum inside the service; the words
// below are what the API answers and the saved task list carry.

#include <optional>
#include <string_view>

namespace fotowell::app {

enum class TargetKind { profile, hashtag, unsupported };

// "profile", "hashtag" or "unsupported".
std::string_view to_text(TargetKind kind);
// The kind a word names; nothing for any other text.
std::optional<TargetKind> parse_target_kind(std::string_view text);

}  // namespace fotowell::app
