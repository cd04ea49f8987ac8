#include "fotowellpro/engine/posts_download_loop.hpp"

#include "fotowellpro/engine/filter_answer.hpp"
#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {
namespace {

std::string right_aligned(std::int64_t number, std::size_t width) {
    std::string text = std::to_string(number);
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Whether every file of the post was new; a post that changed while it was
// fetched is taken again from its new record.
bool download_until_unchanged(FotowellPro& engine, const Post& post, const DownloadTarget& target,
                              bool& changed) {
    for (;;) {
        try {
            return download_post(engine, post, target);
        } catch (const PostChangedException&) {
            changed = true;
        }
    }
}

}  // namespace

std::string post_number_prefix(std::int64_t number, std::optional<std::int64_t> total) {
    if (!total)
        return "[" + right_aligned(number, 3) + "] ";
    const std::size_t width = std::to_string(*total).size();
    return "[" + right_aligned(number, width) + "/" + right_aligned(*total, width) + "] ";
}

namespace detail {

std::optional<std::int64_t> displayed_total(const PostsLoopOptions& options) {
    if (!options.total_count || (options.max_count && *options.max_count < *options.total_count))
        return options.max_count;
    return options.total_count;
}

bool visit_post(FotowellPro& engine, const PostWalkStep& step, const DownloadTarget& target,
                const PostsLoopOptions& options, const std::optional<std::int64_t>& total) {
    const Post& post = step.post;
    const bool stop = options.takewhile && !options.takewhile(post);
    if (stop && step.number <= options.possibly_pinned)
        return true;
    if ((options.max_count && step.number > *options.max_count) || stop)
        return false;
    FotowellProContext& context = engine.context();
    context.log(post_number_prefix(step.number, total), "", true);
    if (options.post_filter) {
        const std::optional<bool> wanted =
            ask_filter(context, post.text(), [&] { return options.post_filter(post); });
        if (wanted == false)
            context.log(post.text() + " skipped");
        if (wanted != true)
            return true;
    }
    // Nothing is fetched for a post the walk would not download: a filter
    // might turn it down (and might take requests of its own to decide), the
    // maximum or takewhile might end the walk before it.
    if (!options.post_filter)
        step.fetch_next_ahead(
            [&](const Post& next) { return !options.takewhile || options.takewhile(next); },
            options.max_count);
    bool keep_going = true;
    context.error_catcher("Download " + post.text() + " of " + target.text(), [&] {
        bool changed = false;
        const bool all_new = download_until_unchanged(engine, post, target, changed);
        if (options.fast_update && !all_new && !changed && step.number > options.possibly_pinned)
            keep_going = false;
    });
    return keep_going;
}

}  // namespace detail
}  // namespace fotowellpro
