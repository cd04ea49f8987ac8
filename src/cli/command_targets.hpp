#pragma once

// What each TARGET of the command line names. Names, "@name", "#tag" and
// profile or tag addresses are read as the local service reads them; the
// program also takes locations, the signed-in user's feed, saved posts and
// stories, and single posts.

#include <string>

namespace fotowell::cli {

enum class TargetKind { profile, hashtag, location, feed, saved, stories, post };

struct CommandTarget {
    TargetKind kind;
    // User name, tag without "#", location id or shortcode; empty otherwise.
    std::string value;

    bool operator==(const CommandTarget&) const = default;
};

// Throws UsageError for text that names nothing this program downloads.
CommandTarget classify_command_target(const std::string& text);

}  // namespace fotowell::cli
