/*
 * Saves one post: its media first, then the caption, location, comments and metadata, each as the
 * settings ask. download_post works out the post's path and branches on the typename: carousels go
 * slide by slide through download_sidecar, pictures and video thumbnails through download_single,
 * and a single post's video is handled after the caption. Addresses and names come from the
 * planning functions, so files fetched early match those saved here. One flag runs through the
 * media steps and turns false once a file is found to be there already; the posts loop can end a
 * fast update on it.
 */
#include "fotowellpro/engine/post_download.hpp"

#include <exception>
#include <filesystem>
#include <vector>

#include "fotowellpro/engine/caption_file.hpp"
#include "fotowellpro/engine/comments_file.hpp"
#include "fotowellpro/engine/download_pic.hpp"
#include "fotowellpro/engine/location_file.hpp"
#include "fotowellpro/engine/media_lookahead.hpp"
#include "fotowellpro/engine/media_presence.hpp"
#include "fotowellpro/engine/metadata_file.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/engine/post_media_plan.hpp"
#include "fotowellpro/engine/prepare_filename.hpp"
#include "fotowellpro/engine/sidecar_slides.hpp"
#include "fotowellpro/engine/target_paths.hpp"
#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {
namespace {

// Reports only: the callers leave their result as it was, so a missing address does not make the
// post count as already downloaded.
void report_missing_video(FotowellProContext& context, const Post& post) {
    context.error("Warning: " + post.text() + " has no video address; video skipped");
}

// Whether every slide file of the range is on disk already.
bool all_slides_present(FotowellPro& engine, const Post& post, const std::string& template_path) {
    // With "filename" in the pattern a slide's name depends on its own address, which is not read
    // yet, so presence can't be told here and each slide has to go to download_pic.
    if (format_string_contains_key(engine.settings().filename_pattern, "filename"))
        return false;
    FotowellProContext& context = engine.context();
    const std::int64_t count = post.mediacount();
    const std::vector<bool> is_videos = post.get_is_videos();
    // Both bounds are zero-based and inclusive, while file names count from 1: a range of 1 to 2
    // tests the names ending in _2 and _3.
    const std::int64_t first = wrap_slide_index(engine.settings().slide_start, count);
    const std::int64_t last = wrap_slide_index(engine.settings().slide_end, count);
    for (std::int64_t index = first; index <= last; ++index) {
        const std::string numbered = template_path + "_" + std::to_string(index + 1);
        // A slide beyond the end of the list is taken for a picture, which also keeps the index in
        // range.
        const bool is_video = index < static_cast<std::int64_t>(is_videos.size()) &&
                              is_videos[static_cast<std::size_t>(index)];
        // A video slide can need two files, its thumbnail and its video; one missing file is
        // enough to send the whole carousel through the download.
        if (engine.settings().download_pictures &&
            (!is_video || engine.settings().download_video_thumbnails) &&
            !exists_noting(context, numbered + ".jpg"))
            return false;
        if (is_video && engine.settings().download_videos &&
            !exists_noting(context, numbered + ".mp4"))
            return false;
    }
    return true;
}

bool download_sidecar(FotowellPro& engine, const Post& post, const std::string& template_path) {
    if (!(engine.settings().download_pictures || engine.settings().download_videos) ||
        post.mediacount() <= 0)
        return true;
    // Answered before any slide is read, so a complete carousel costs no slide lookups.
    if (all_slides_present(engine, post, template_path))
        return false;
    bool downloaded = true;
    // Numbering starts at the slide range's first slide, not at 1, so that the suffixes agree with
    // the names all_slides_present tests.
    std::int64_t number = first_slide_number(engine, post.mediacount());
    auto nodes = post.get_sidecar_nodes(engine.settings().slide_start, engine.settings().slide_end);
    // The following slide is read one step early, so that its first file can
    // be fetched while this one's are written, unless reading it may ask the
    // mobile API for a better address: that request keeps its turn. What the
    // reading throws is thrown where it used to be.
    const bool read_ahead = !post.prefers_iphone();
    std::optional<PostSidecarNode> node = nodes.next();
    while (node) {
        std::optional<PostSidecarNode> following;
        std::exception_ptr following_error;
        // An error from reading the next slide is held back here, because the current slide's
        // files are still to be written.
        auto read_following = [&] {
            try {
                following = nodes.next();
            } catch (...) {
                following_error = std::current_exception();
            }
        };
        if (read_ahead)
            read_following();
        const std::vector<PlannedFile> files =
            planned_slide_files(engine, template_path, *node, number);
        for (std::size_t k = 0; k < files.size(); ++k) {
            // Each file is written while its successor is fetched. If this slide has files a and b
            // and the next has c, b is fetched during a, and c during b.
            if (k + 1 < files.size()) {
                prefetch_file(engine, files[k + 1]);
            } else if (following) {
                const std::vector<PlannedFile> next_files =
                    planned_slide_files(engine, template_path, *following, number + 1);
                // The next slide may have no files, such as a picture when pictures are off.
                if (!next_files.empty())
                    prefetch_file(engine, next_files.front());
            }
            const PlannedFile& file = files[k];
            // The same path as planned; this also makes its folder.
            const std::string path = prepare_filename(
                template_path, [&] { return file.url; }, engine.settings().sanitize_paths);
            // &= evaluates the call even when the flag is already false, so the remaining slides
            // are still saved after one that existed.
            downloaded &= download_pic(engine, path, file.url, post.date_local(), file.suffix);
        }
        // The plan treats a video slide without an address as a picture, so its still image may
        // have been saved above although the video is skipped.
        if (!node->video_url && node->is_video && engine.settings().download_videos)
            report_missing_video(engine.context(), post);
        if (!read_ahead)
            read_following();
        // Rethrown before moving on; otherwise the empty following slide would look like the
        // normal end of the carousel.
        if (following_error)
            std::rethrow_exception(following_error);
        node = std::move(following);
        ++number;
    }
    return downloaded;
}

// A picture post's file or a video's thumbnail, unless the name tested first
// is there.
bool download_single(FotowellPro& engine, const Post& post, const PlannedFile& file) {
    // Needs a file from planned_post_file, which sets the tested name; slide files leave it empty
    // and must not be passed here.
    if (exists_noting(engine.context(), *file.tested))
        return false;
    return download_pic(engine, file.base, file.url, post.date_local());
}

bool caption_wanted(const FotowellPro& engine, const Post& post) {
    if (post.is_video())
        return engine.settings().download_videos && engine.settings().download_videos_txt;
    return engine.settings().download_pictures && engine.settings().download_pictures_txt;
}

}  // namespace

// May run again for the same post: the posts loop repeats the call after a PostChangedException.
// Files saved by the first run then count as existing, which is why the loop ignores a false
// result once the post has changed.
bool download_post(FotowellPro& engine, const Post& post, const DownloadTarget& target) {
    FotowellProContext& context = engine.context();
    const std::string template_path = post_template_path(engine, post, target);
    const std::string base = prepare_filename(
        template_path, [&] { return post.url(); }, engine.settings().sanitize_paths);

    bool downloaded = true;
    const std::string type = post.typename_();
    if (type == "GraphSidecar") {
        // Carousels get the template instead of base, as each slide fills in "{filename}" from its
        // own address.
        downloaded = download_sidecar(engine, post, template_path);
    } else if (type == "GraphImage") {
        if (post_wants(engine, post, MediaKind::picture))
            downloaded = download_single(
                engine, post, planned_post_file(engine, MediaKind::picture, base, post.url()));
    } else if (type == "GraphVideo") {
        // Asked for before the thumbnail, so that the video can be on its way while the thumbnail
        // is saved.
        prefetch_video(engine, post, base);
        if (post_wants(engine, post, MediaKind::thumbnail)) {
            // A thumbnail that fails with a caught error leaves the flag true and does not keep
            // the video and the text files from being saved.
            context.error_catcher("Video thumbnail of " + post.text(), [&] {
                downloaded = download_single(
                    engine, post,
                    planned_post_file(engine, MediaKind::thumbnail, base, post.url()));
            });
        }
    } else {
        context.error("Warning: " + post.text() + " has unknown typename: " + type);
    }

    if (caption_wanted(engine, post) && !engine.settings().post_metadata_txt_pattern.empty()) {
        const std::string caption(strip_space(
            ArbitraryItemFormatter(post).format(engine.settings().post_metadata_txt_pattern)));
        // A caption that is empty once stripped leaves no file.
        if (!caption.empty())
            save_caption(engine, base, post.date_local(), caption);
    }

    // The address is looked up only when needed: finding the best one may
    // take several requests.
    if (post_wants(engine, post, MediaKind::video)) {
        if (exists_noting(context, base + ".mp4")) {
            downloaded = false;
        } else if (const auto video_url = post.video_url()) {
            const PlannedFile file = planned_post_file(engine, MediaKind::video, base, *video_url);
            // Combined with the thumbnail's result: a new video beside an existing thumbnail still
            // gives false.
            downloaded &= download_pic(engine, file.base, file.url, post.date_local());
        } else {
            report_missing_video(context, post);
        }
    }

    // From here on nothing changes the result, which speaks for media files alone.
    if (engine.settings().download_geotags) {
        if (const auto location = post.location())
            save_location(engine, base, *location, post.date_local());
    }
    if (engine.settings().download_comments)
        update_comments(engine, base, post);
    if (engine.settings().save_metadata)
        save_metadata_json(engine, base, post);
    context.log("");
    return downloaded;
}

}  // namespace fotowellpro
