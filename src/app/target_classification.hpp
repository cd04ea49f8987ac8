#pragma once

// What the text typed into the target box asks for: a profile, a hashtag, or
// something this program does not download.

#include <optional>
#include <string>

#include "app/target_kind.hpp"

namespace fotowell::app {

struct TargetClassification {
    TargetKind kind;
    std::string value;  // user name, tag without "#", or empty when unsupported

    bool operator==(const TargetClassification&) const = default;
};

extern const std::string UNSUPPORTED_MESSAGE;

// Reads a user name, "@" and a user name, "#" and a tag, or a profile, tag or
// search address of the service. Never throws.
TargetClassification classify_target(const std::optional<std::string>& text);

}  // namespace fotowell::app
