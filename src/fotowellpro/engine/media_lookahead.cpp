#include "fotowellpro/engine/media_lookahead.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "fotowellpro/engine/download_pic.hpp"
#include "fotowellpro/engine/prepare_filename.hpp"
#include "fotowellpro/engine/sidecar_slides.hpp"
#include "fotowellpro/engine/target_paths.hpp"
#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {
namespace {

// Fields that a post answers from its own record, without a request.
bool uses_only_local_fields(const ParsedPattern& pattern) {
    static constexpr std::string_view kLocal[] = {"target",    "date_utc", "date",     "date_local",
                                                  "shortcode", "mediaid",  "typename", "filename"};
    for (const PatternPiece& piece : pattern) {
        if (!piece.field)
            continue;
        if (std::find(std::begin(kLocal), std::end(kLocal), piece.field->first_part) ==
                std::end(kLocal) ||
            !uses_only_local_fields(piece.field->spec))
            return false;
    }
    return true;
}

// The file and the name download_post tests first: when one is there by the
// time the transfer would run, nothing is fetched.
std::vector<std::string> present_if(const PlannedFile& file) {
    std::vector<std::string> names{file.name};
    // Mostly the same name: one test of the disk is enough then.
    if (file.tested && *file.tested != file.name)
        names.push_back(*file.tested);
    return names;
}

// Starts the file's address unless a file of present_if is there.
void start_file(FotowellPro& engine, const PlannedFile& file) {
    engine.media_prefetcher().start(file.url, present_if(file));
}

void start_post_picture(FotowellPro& engine, const Post& post, const DownloadTarget& target) {
    const std::optional<std::vector<PlannedFile>> files =
        planned_files_from_record(engine, post, target);
    if (files && !files->empty())
        start_file(engine, files->front());
}

void start_video(FotowellPro& engine, const Post& post, const std::string& base) {
    if (!post_wants(engine, post, MediaKind::video) || !addresses_in_record(post))
        return;
    if (const std::optional<std::string> url = post.video_url())
        start_file(engine, planned_post_file(engine, MediaKind::video, base, *url));
}

// Spools the post's files from cursor.file on, moving the cursor past each
// one the window takes; false when the window is full.
bool spool_post(FotowellPro& engine, const Post& post, const DownloadTarget& target,
                SpoolCursor& cursor) {
    const std::optional<std::vector<PlannedFile>> files =
        planned_files_from_record(engine, post, target);
    for (; files && cursor.file < files->size(); ++cursor.file) {
        const PlannedFile& file = (*files)[cursor.file];
        if (!engine.media_prefetcher().spool(
                file.url, present_if(file),
                file.suffix ? file.base + "_" + *file.suffix : file.base, cursor.post))
            return false;
    }
    cursor = {cursor.post + 1, 0};
    return true;
}

}  // namespace

void spool_posts_ahead(FotowellPro& engine, const Post& current, std::int64_t number,
                       const std::function<std::optional<Post>(std::size_t ahead)>& peek,
                       const std::function<bool(const Post&)>& wanted,
                       std::optional<std::int64_t> last, const DownloadTarget& target,
                       SpoolCursor& cursor) noexcept {
    // Reading and naming a post costs more than a small file from a fast
    // server: not while the window is full.
    MediaPrefetcher& prefetcher = engine.media_prefetcher();
    try {
        if (cursor.post <= number) {
            // Posts the walk went past are not spooled any more.
            if (cursor.post < number)
                cursor = {number, 0};
            if (!prefetcher.spool_has_room() || !spool_post(engine, current, target, cursor))
                return;
        }
        while ((!last || cursor.post <= *last) && prefetcher.spool_has_room()) {
            const std::optional<Post> next =
                peek(static_cast<std::size_t>(cursor.post - number - 1));
            if (!next || (wanted && !wanted(*next)) || !spool_post(engine, *next, target, cursor))
                return;
        }
    } catch (const std::exception&) {
    }
}

bool names_need_only_post_record(std::string_view dirname_pattern,
                                 std::string_view filename_pattern) noexcept {
    try {
        return uses_only_local_fields(parse_pattern(dirname_pattern)) &&
               uses_only_local_fields(parse_pattern(filename_pattern));
    } catch (const std::exception&) {
        return false;
    }
}

void prefetch_next_picture(FotowellPro& engine, const NodeIterator<Post>& posts,
                           const DownloadTarget& target) noexcept {
    try {
        if (const std::optional<Post> next = posts.peek())
            start_post_picture(engine, *next, target);
    } catch (const std::exception&) {
    }
}

void prefetch_post_picture(FotowellPro& engine, const Post& post,
                           const DownloadTarget& target) noexcept {
    try {
        start_post_picture(engine, post, target);
    } catch (const std::exception&) {
    }
}

void prefetch_file(FotowellPro& engine, const PlannedFile& file) noexcept {
    try {
        start_file(engine, file);
    } catch (const std::exception&) {
    }
}

void prefetch_video(FotowellPro& engine, const Post& post, const std::string& base) noexcept {
    try {
        start_video(engine, post, base);
    } catch (const std::exception&) {
    }
}

}  // namespace fotowellpro
