#pragma once

// The predicates a run hands to the engine to pick posts and story items.

#include "cli/command_options.hpp"
#include "fotowellpro/engine/posts_download_loop.hpp"
#include "fotowellpro/engine/story_downloads.hpp"

namespace fotowell::cli {

struct CommandFilters {
    // Empty: everything is taken.
    fotowellpro::PostPredicate post;
    fotowellpro::StoryItemFilter storyitem;
};

// Throws UsageError for an expression that cannot be read.
CommandFilters compile_filters(const CommandOptions& options);

}  // namespace fotowell::cli
