#include "fotowellpro/engine/post_download.hpp"

#include <exception>
#include <filesystem>
#include <vector>

#include "fotowellpro/engine/caption_file.hpp"
#include "fotowellpro/engine/comments_file.hpp"
#include "fotowellpro/engine/download_pic.hpp"
#include "fotowellpro/engine/location_file.hpp"
#include "fotowellpro/engine/media_lookahead.hpp"
#include "fotowellpro/engine/metadata_file.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/engine/prepare_filename.hpp"
#include "fotowellpro/engine/sidecar_slides.hpp"
#include "fotowellpro/engine/target_paths.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {
bool exists_noting(FotowellProContext& context, const std::string& path) {
    if (!std::filesystem::exists(path))
        return false;
    context.log(path + " exists", " ", true);
    return true;
}

namespace {

void report_missing_video(FotowellProContext& context, const Post& post) {
    context.error("Warning: " + post.text() + " has no video address; video skipped");
}

// Whether every slide file of the range is on disk already.
bool all_slides_present(FotowellPro& engine, const Post& post, const std::string& template_path) {
    if (format_string_contains_key(engine.filename_pattern, "filename"))
        return false;
    FotowellProContext& context = engine.context();
    const std::int64_t count = post.mediacount();
    const std::vector<bool> is_videos = post.get_is_videos();
    const std::int64_t first = wrap_slide_index(engine.slide_start, count);
    const std::int64_t last = wrap_slide_index(engine.slide_end, count);
    for (std::int64_t index = first; index <= last; ++index) {
        const std::string numbered = template_path + "_" + std::to_string(index + 1);
        const bool is_video = index < static_cast<std::int64_t>(is_videos.size()) &&
                              is_videos[static_cast<std::size_t>(index)];
        if (engine.download_pictures && (!is_video || engine.download_video_thumbnails) &&
            !exists_noting(context, numbered + ".jpg"))
            return false;
        if (is_video && engine.download_videos && !exists_noting(context, numbered + ".mp4"))
            return false;
    }
    return true;
}

bool download_sidecar(FotowellPro& engine, const Post& post, const std::string& template_path) {
    if (!(engine.download_pictures || engine.download_videos) || post.mediacount() <= 0)
        return true;
    if (all_slides_present(engine, post, template_path))
        return false;
    const bool by_address = format_string_contains_key(engine.filename_pattern, "filename");
    bool downloaded = true;
    std::int64_t number = wrap_slide_index(engine.slide_start, post.mediacount()) + 1;
    auto nodes = post.get_sidecar_nodes(engine.slide_start, engine.slide_end);
    // The following slide is read one step early, so that its first file can
    // be fetched while this one's are written, unless reading it may ask the
    // mobile API for a better address: that request keeps its turn. What the
    // reading throws is thrown where it used to be.
    const bool read_ahead = !post.prefers_iphone();
    std::optional<PostSidecarNode> node = nodes.next();
    while (node) {
        std::optional<PostSidecarNode> following;
        std::exception_ptr following_error;
        auto read_following = [&] {
            try {
                following = nodes.next();
            } catch (...) {
                following_error = std::current_exception();
            }
        };
        if (read_ahead)
            read_following();
        const std::optional<std::string> suffix = slide_suffix(by_address, number);
        const std::vector<std::string> urls = slide_addresses(engine, *node);
        for (std::size_t k = 0; k < urls.size(); ++k) {
            if (k + 1 < urls.size()) {
                prefetch_media(engine, template_path, urls[k + 1], suffix);
            } else if (following) {
                const std::vector<std::string> next_urls = slide_addresses(engine, *following);
                if (!next_urls.empty())
                    prefetch_media(engine, template_path, next_urls.front(),
                                   slide_suffix(by_address, number + 1));
            }
            const std::string path = prepare_filename(
                template_path, [&] { return urls[k]; }, engine.sanitize_paths);
            downloaded &= download_pic(engine, path, urls[k], post.date_local(), suffix);
        }
        if (!node->video_url && node->is_video && engine.download_videos)
            report_missing_video(engine.context(), post);
        if (!read_ahead)
            read_following();
        if (following_error)
            std::rethrow_exception(following_error);
        node = std::move(following);
        ++number;
    }
    return downloaded;
}

bool caption_wanted(const FotowellPro& engine, const Post& post) {
    if (post.is_video())
        return engine.download_videos && engine.download_videos_txt;
    return engine.download_pictures && engine.download_pictures_txt;
}

}  // namespace

bool download_post(FotowellPro& engine, const Post& post, const DownloadTarget& target) {
    FotowellProContext& context = engine.context();
    const std::string template_path = post_template_path(engine, post, target);
    const std::string base = prepare_filename(
        template_path, [&] { return post.url(); }, engine.sanitize_paths);

    bool downloaded = true;
    const std::string type = post.typename_();
    if (type == "GraphSidecar") {
        downloaded = download_sidecar(engine, post, template_path);
    } else if (type == "GraphImage") {
        if (engine.download_pictures) {
            downloaded = exists_noting(context, base + ".jpg")
                             ? false
                             : download_pic(engine, base, post.url(), post.date_local());
        }
    } else if (type == "GraphVideo") {
        prefetch_video(engine, post, base);
        if (engine.download_pictures && engine.download_video_thumbnails) {
            context.error_catcher("Video thumbnail of " + post.text(), [&] {
                downloaded = exists_noting(context, base + ".jpg")
                                 ? false
                                 : download_pic(engine, base, post.url(), post.date_local());
            });
        }
    } else {
        context.error("Warning: " + post.text() + " has unknown typename: " + type);
    }

    if (caption_wanted(engine, post) && !engine.post_metadata_txt_pattern.empty()) {
        const std::string caption(
            strip_space(ArbitraryItemFormatter(post).format(engine.post_metadata_txt_pattern)));
        if (!caption.empty())
            save_caption(engine, base, post.date_local(), caption);
    }

    // The address is looked up only when needed: finding the best one may
    // take several requests.
    if (post.is_video() && engine.download_videos) {
        if (exists_noting(context, base + ".mp4"))
            downloaded = false;
        else if (const auto video_url = post.video_url())
            downloaded &= download_pic(engine, base, *video_url, post.date_local());
        else
            report_missing_video(context, post);
    }

    if (engine.download_geotags) {
        if (const auto location = post.location())
            save_location(engine, base, *location, post.date_local());
    }
    if (engine.download_comments)
        update_comments(engine, base, post);
    if (engine.save_metadata)
        save_metadata_json(engine, base, post);
    context.log("");
    return downloaded;
}

}  // namespace fotowellpro
