#pragma once

// Downloads a sequence of posts with progress numbers, resumption, stop rules
// and one post's failure kept from ending the others.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/post_walk.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowellpro {

// A question the engine asks of a post, such as a post filter.
using PostPredicate = std::function<bool(const Post& post)>;

struct PostsLoopOptions {
    // End at the first post (beyond the possibly pinned ones) whose files
    // were all there already.
    bool fast_update = false;
    // Posts it answers false for are skipped; empty: none is.
    PostPredicate post_filter;
    std::optional<std::int64_t> max_count;
    // What the progress numbers count up to, when known.
    std::optional<std::int64_t> total_count;
    std::optional<Profile> owner_profile;
    // The walk ends at the first post it answers false for; empty: never.
    PostPredicate takewhile;
    // How many posts at the top may be older pinned posts: those are skipped
    // instead of ending the walk.
    std::int64_t possibly_pinned = 0;
};

// The "[ 7/42] " or "[  7] " a post's line starts with.
std::string post_number_prefix(std::int64_t number, std::optional<std::int64_t> total);

namespace detail {
bool visit_post(FotowellPro& engine, const PostWalkStep& step, const DownloadTarget& target,
                const PostsLoopOptions& options, const std::optional<std::int64_t>& total);
std::optional<std::int64_t> displayed_total(const PostsLoopOptions& options);
}  // namespace detail

// Downloads posts into target. An engine error of one post is reported (and
// stored) with the post and target, and the walk goes on; other errors,
// cancels among them, end the walk, saving the resume file of a node
// iterator, and pass up.
template <class Sequence>
void posts_download_loop(FotowellPro& engine, Sequence& posts, const DownloadTarget& target,
                         const PostsLoopOptions& options = {}) {
    const std::optional<std::int64_t> total = detail::displayed_total(options);
    walk_posts(engine, posts, target, options.owner_profile, [&](const PostWalkStep& step) {
        return detail::visit_post(engine, step, target, options, total);
    });
}

}  // namespace fotowellpro
