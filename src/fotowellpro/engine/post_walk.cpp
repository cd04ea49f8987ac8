#include "fotowellpro/engine/post_walk.hpp"

#include <limits>
#include <utility>

#include "fotowellpro/engine/media_lookahead.hpp"
#include "fotowellpro/engine/target_paths.hpp"
#include "fotowellpro/engine/user_interrupt.hpp"
#include "fotowellpro/format/sanitize_path.hpp"
#include "fotowellpro/iterators/resumable_iteration.hpp"

namespace fotowellpro {
namespace {

// The spools of one walk: a claim ends at a stop, and whatever the walk
// leaves unclaimed goes with it (the next walk counts its posts from 1 again).
class SpoolScope {
  public:
    SpoolScope(MediaPrefetcher& prefetcher, std::function<void()> check) : prefetcher_(prefetcher) {
        prefetcher_.set_stop_check(std::move(check));
    }
    ~SpoolScope() {
        // Still under the stop, if any, so that no transfer starts meanwhile.
        prefetcher_.release_before(std::numeric_limits<std::int64_t>::max());
        prefetcher_.set_stop_check({});
    }
    SpoolScope(const SpoolScope&) = delete;
    SpoolScope& operator=(const SpoolScope&) = delete;

  private:
    MediaPrefetcher& prefetcher_;
};

}  // namespace

std::string walk_resume_path(const FotowellPro& engine, const DownloadTarget& target,
                             const std::optional<Profile>& owner_profile,
                             const std::string& magic) {
    // Only the resume file's path is sanitised; the posts get target as it is.
    // A path was made safe level by level already.
    const std::string safe = target.is_path()
                                 ? target.text()
                                 : sanitize_path(target.text(), engine.settings().sanitize_paths);
    return format_filename_within_target_path(engine, safe, owner_profile,
                                              engine.settings().resume_prefix.value_or(""), magic,
                                              "json.xz");
}

void run_post_walk(FotowellPro& engine, const WalkedSequence& posts, const DownloadTarget& target,
                   const std::optional<Profile>& owner_profile, const PostVisitor& visit,
                   const PostWalkHooks& hooks) {
    auto format_path = [&](const std::string& magic) {
        return walk_resume_path(engine, target, owner_profile, magic);
    };
    const bool parallel = engine.settings().parallel_downloads > 1 && posts.peek;
    // The post being visited, for the parallel look-ahead.
    const Post* current = nullptr;
    std::int64_t current_number = 0;
    std::optional<std::int64_t> first_number;
    SpoolCursor spooled;
    PostWalkStep::Fetcher fetch_next_ahead;
    if (posts.peek)
        fetch_next_ahead = [&](const std::function<bool(const Post&)>& wanted,
                               std::optional<std::int64_t> last) {
            if (parallel && engine.media_prefetcher().widen_if_waited()) {
                spool_posts_ahead(engine, *current, current_number, posts.peek, wanted, last,
                                  target, spooled);
                return;
            }
            // Until the walk goes parallel, its claims tell how long it
            // waits for media: the first post's picture is claimed too.
            if (parallel && current_number == first_number)
                prefetch_post_picture(engine, *current, target);
            if (last && current_number >= *last)
                return;
            // Looking ahead never fails the walk: the post meets any fault in
            // its own turn.
            try {
                const std::optional<Post> next = posts.peek(0);
                if (next && (!wanted || wanted(*next)))
                    prefetch_post_picture(engine, *next, target);
            } catch (const std::exception&) {
            }
        };
    // A cancel must not wait for a transfer to end.
    std::optional<SpoolScope> spools;
    if (parallel)
        spools.emplace(engine.media_prefetcher(), [&hooks] {
            check_user_interrupt();
            if (hooks.check_stop)
                hooks.check_stop();
        });
    run_resumable_iteration(engine.context(), posts.resumable, load_resume_file, save_resume_file,
                            format_path, engine.settings().check_resume_bbd,
                            engine.settings().resume_prefix.has_value(),
                            [&](bool, std::int64_t start_index) {
                                std::int64_t done = start_index;
                                if (hooks.progress)
                                    hooks.progress(done);
                                while (const std::optional<Post> post = posts.next()) {
                                    check_user_interrupt();
                                    if (hooks.check_stop)
                                        hooks.check_stop();
                                    current = &*post;
                                    current_number = done + 1;
                                    if (!first_number)
                                        first_number = current_number;
                                    if (parallel)
                                        engine.media_prefetcher().release_before(done + 1);
                                    if (!visit(PostWalkStep(done + 1, *post, fetch_next_ahead)))
                                        return;
                                    ++done;
                                    if (hooks.progress)
                                        hooks.progress(done);
                                }
                            });
}

}  // namespace fotowellpro
