#pragma once

// The walk over a sequence of posts that every post download runs on: it
// continues from the resume file an interrupted walk left, fetches the next
// post's picture ahead when asked, lets its caller stop it before each post
// and reports how many posts are done.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/format/download_target.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowellpro {

// The post a walk is at.
class PostWalkStep {
  public:
    using Fetcher = std::function<void(const std::function<bool(const Post&)>& wanted,
                                       std::optional<std::int64_t> last)>;

    PostWalkStep(std::int64_t number, const Post& post, const Fetcher& fetch_next_ahead)
        : number(number), post(post), fetch_next_ahead_(fetch_next_ahead) {}

    // Counted from 1, continuing the count of a resumed walk.
    const std::int64_t number;
    const Post& post;

    // Starts the next post's first picture on its way, while this one is
    // saved, unless wanted (when given) says the walk will not download it.
    // With parallel downloads, starts this post's files and those of the
    // posts after it on the page in hand, up to the first one wanted turns
    // down. Nothing is fetched for a post numbered past last (when given).
    void fetch_next_ahead(const std::function<bool(const Post& next)>& wanted = {},
                          std::optional<std::int64_t> last = std::nullopt) const {
        if (fetch_next_ahead_)
            fetch_next_ahead_(wanted, last);
    }

  private:
    const Fetcher& fetch_next_ahead_;
};

// Handles one post; false ends the walk.
using PostVisitor = std::function<bool(const PostWalkStep& step)>;

struct PostWalkHooks {
    // Runs before each post; throwing (AbortDownloadException for a cancel)
    // stops the walk with its resume file saved.
    std::function<void()> check_stop;
    // The number of posts done: the resumed count at the start, then one more
    // after each post the visitor let the walk go on from.
    std::function<void(std::int64_t done)> progress;
};

// The resume file of a walk of target, named by the iterator's magic text.
std::string walk_resume_path(const FotowellPro& engine, const DownloadTarget& target,
                             const std::optional<Profile>& owner_profile, const std::string& magic);

// A sequence the walk can read: what it can offer beyond its next post.
struct WalkedSequence {
    std::function<std::optional<Post>()> next;
    // The post `ahead` posts past the next one, when it is in hand; absent
    // for sequences that cannot look ahead.
    std::function<std::optional<Post>(std::size_t ahead)> peek;
    // Null for sequences that cannot be frozen into a resume file.
    NodeIteratorCore* resumable = nullptr;
};

void run_post_walk(FotowellPro& engine, const WalkedSequence& posts, const DownloadTarget& target,
                   const std::optional<Profile>& owner_profile, const PostVisitor& visit,
                   const PostWalkHooks& hooks);

// Walks a node iterator's posts resumably (when the engine has a resume
// prefix); its resume file lies in target's folder.
inline void walk_posts(FotowellPro& engine, NodeIterator<Post>& posts, const DownloadTarget& target,
                       const std::optional<Profile>& owner_profile, const PostVisitor& visit,
                       const PostWalkHooks& hooks = {}) {
    run_post_walk(engine,
                  {[&] { return posts.next(); },
                   [&](std::size_t ahead) { return posts.peek(ahead); }, &posts.core()},
                  target, owner_profile, visit, hooks);
}

// Any other sequence of posts is walked from its start, without a resume file
// and without looking ahead.
template <class Sequence>
void walk_posts(FotowellPro& engine, Sequence& posts, const DownloadTarget& target,
                const std::optional<Profile>& owner_profile, const PostVisitor& visit,
                const PostWalkHooks& hooks = {}) {
    run_post_walk(engine, {[&] { return posts.next(); }, nullptr, nullptr}, target, owner_profile,
                  visit, hooks);
}

}  // namespace fotowellpro
