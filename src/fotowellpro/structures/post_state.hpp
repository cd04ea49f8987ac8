#pragma once

// What a post handle shares with its copies; private to the post's files.

#include <optional>

#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {

struct Post::State {
    Json node;
    std::optional<Profile> owner_profile;
    std::optional<Json> full_metadata;
    std::optional<PostLocation> location;
    std::optional<Json> iphone_struct;
};

}  // namespace fotowellpro
