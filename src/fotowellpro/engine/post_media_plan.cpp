/*
 * Works out which media files a post leads to, with address, name and kind, without downloading
 * them. post_wants applies the settings to a picture or video post, and planned_post_file and
 * planned_slide_files build the entries. planned_files_from_record joins these into one list for
 * the whole post, but first makes sure through addresses_in_record that reading it takes no
 * request. Its order and slide numbers have to stay in step with download_post, or files fetched
 * early would not be the ones saved.
 */
#include "fotowellpro/engine/post_media_plan.hpp"

#include <utility>

#include "fotowellpro/engine/download_pic.hpp"
#include "fotowellpro/engine/prepare_filename.hpp"
#include "fotowellpro/engine/sidecar_slides.hpp"
#include "fotowellpro/engine/target_paths.hpp"
#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {
namespace {

// Used for slides: "{filename}" comes from the slide's own address, and the tested name stays
// unset.
PlannedFile planned(const FotowellPro& engine, MediaKind kind, const std::string& template_path,
                    std::string url, std::optional<std::string> suffix) {
    PlannedFile file;
    file.kind = kind;
    file.base = expand_filename_token(
        template_path, [&] { return url; }, engine.settings().sanitize_paths);
    file.suffix = std::move(suffix);
    // With base a/b, suffix 2 and extension jpg the name is a/b_2.jpg; without a suffix it is
    // a/b.jpg.
    file.name = (file.suffix ? file.base + "_" + *file.suffix : file.base) + "." +
                nominal_extension(url, engine.settings().sanitize_paths);
    // Moved last, since the base and the extension above are both read from url.
    file.url = std::move(url);
    return file;
}

}  // namespace

// Tests the raw record for keys before calling the post's accessors, since an accessor may send a
// request for a field that is absent.
bool addresses_in_record(const Post& post) {
    const Json& node = post.node();
    // A field missing from a listing's record would be asked for.
    for (const char* key : {"__typename", "shortcode", "taken_at_timestamp"})
        if (!node.contains(key))
            return false;
    if (post.prefers_iphone())
        return false;
    // Only a video can lack an address here, and the key's presence is what counts, not its value.
    if (post.typename_() != "GraphSidecar")
        return !(post.is_video() && !node.contains("video_url"));
    const Json* edges = find_path(node, {"edge_sidecar_to_children", "edges"});
    if (!edges || !edges->is_array())
        return false;
    // One video slide without its address is enough to rule out the whole carousel.
    for (const Json& edge : *edges) {
        const Json* slide = find_path(edge, {"node"});
        if (!slide || !slide->is_object() ||
            (json_truthy(at_key(*slide, "is_video")) && !slide->contains("video_url")))
            return false;
    }
    return true;
}

// Picture and thumbnail depend on the typename, but video goes by is_video for every type except
// carousels. A GraphVideo can therefore want two files, and a carousel wants none here because its
// slides are planned separately.
bool post_wants(const FotowellPro& engine, const Post& post, MediaKind kind) {
    const std::string type = post.typename_();
    switch (kind) {
        case MediaKind::picture:
            return type == "GraphImage" && engine.settings().download_pictures;
        case MediaKind::thumbnail:
            return type == "GraphVideo" && engine.settings().download_pictures &&
                   engine.settings().download_video_thumbnails;
        case MediaKind::video:
            return type != "GraphSidecar" && post.is_video() && engine.settings().download_videos;
    }
    return false;
}

PlannedFile planned_post_file(const FotowellPro& engine, MediaKind kind, const std::string& base,
                              std::string url) {
    PlannedFile file;
    file.kind = kind;
    file.base = base;
    file.name = base + "." + nominal_extension(url, engine.settings().sanitize_paths);
    // The tested name has a fixed extension, while name follows the address, so the two can
    // differ.
    file.tested = base + (kind == MediaKind::video ? ".mp4" : ".jpg");
    file.url = std::move(url);
    return file;
}

std::vector<PlannedFile> planned_slide_files(const FotowellPro& engine,
                                             const std::string& template_path,
                                             const PostSidecarNode& node, std::int64_t number) {
    const std::optional<std::string> suffix = slide_suffix(
        format_string_contains_key(engine.settings().filename_pattern, "filename"), number);
    std::vector<PlannedFile> files;
    // The choice rests on the video address, not on is_video: a video slide without one is planned
    // as a picture, whatever the thumbnail setting. With all settings on, a slide with a video
    // address gives its thumbnail, then its video, both with the same suffix.
    if (engine.settings().download_pictures &&
        (!node.video_url || engine.settings().download_video_thumbnails))
        files.push_back(planned(engine, node.video_url ? MediaKind::thumbnail : MediaKind::picture,
                                template_path, node.display_url, suffix));
    if (node.video_url && engine.settings().download_videos)
        files.push_back(planned(engine, MediaKind::video, template_path, *node.video_url, suffix));
    return files;
}

std::int64_t first_slide_number(const FotowellPro& engine, std::int64_t slide_count) {
    return wrap_slide_index(engine.settings().slide_start, slide_count) + 1;
}

std::optional<std::vector<PlannedFile>> planned_files_from_record(FotowellPro& engine,
                                                                  const Post& post,
                                                                  const DownloadTarget& target) {
    // Both tests come before anything else is read, which keeps the rest free of requests. An
    // absent result means the files can't be told yet; an empty list means there are none to save.
    if (!engine.names_need_only_post_record() || !addresses_in_record(post))
        return std::nullopt;
    const std::string template_path = post_template_path(engine, post, target);
    std::vector<PlannedFile> files;
    if (post.typename_() == "GraphSidecar") {
        if (!(engine.settings().download_pictures || engine.settings().download_videos) ||
            post.mediacount() <= 0)
            return files;
        std::int64_t number = first_slide_number(engine, post.mediacount());
        auto nodes =
            post.get_sidecar_nodes(engine.settings().slide_start, engine.settings().slide_end);
        while (const std::optional<PostSidecarNode> node = nodes.next()) {
            for (PlannedFile& file : planned_slide_files(engine, template_path, *node, number))
                files.push_back(std::move(file));
            // Counts slides that gave no file too: with pictures off, a video in second place is
            // still number 2, as in download_sidecar.
            ++number;
        }
        return files;
    }
    const std::string picture_url = post.url();
    const std::string base = expand_filename_token(
        template_path, [&] { return picture_url; }, engine.settings().sanitize_paths);
    // The typename lets at most one of these two through; the video follows, in the order
    // download_post saves them.
    for (MediaKind kind : {MediaKind::picture, MediaKind::thumbnail})
        if (post_wants(engine, post, kind))
            files.push_back(planned_post_file(engine, kind, base, picture_url));
    // A video without an address is left out silently; the warning belongs to the download itself.
    if (post_wants(engine, post, MediaKind::video))
        if (const std::optional<std::string> url = post.video_url())
            files.push_back(planned_post_file(engine, MediaKind::video, base, *url));
    return files;
}

}  // namespace fotowellpro
