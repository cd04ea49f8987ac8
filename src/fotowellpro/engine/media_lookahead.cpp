#include "fotowellpro/engine/media_lookahead.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "fotowellpro/engine/download_pic.hpp"
#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/engine/prepare_filename.hpp"
#include "fotowellpro/engine/sidecar_slides.hpp"
#include "fotowellpro/engine/target_paths.hpp"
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

// Starts url for the file download_pic saves as base plus the address's own
// extension, unless that file or also_tested (the name download_post tests
// first) is there by the time it runs.
void start_for(FotowellPro& engine, const std::string& base, const std::string& url,
               const std::optional<std::string>& also_tested = std::nullopt) {
    std::vector<std::string> present_if{base + "." + nominal_extension(url, engine.sanitize_paths)};
    // Mostly the same name: one test of the disk is enough then.
    if (also_tested && *also_tested != present_if.front())
        present_if.push_back(*also_tested);
    engine.media_prefetcher().start(url, std::move(present_if));
}

// One file of a carousel: base from the template path and the slide suffix,
// as download_pic names it.
void start_slide(FotowellPro& engine, const std::string& template_path, const std::string& url,
                 const std::optional<std::string>& suffix) {
    const std::string path = expand_filename_token(
        template_path, [&] { return url; }, engine.sanitize_paths);
    start_for(engine, suffix ? path + "_" + *suffix : path, url);
}

// The first slide download_sidecar fetches, when reading the slides takes no
// request: none is a video without its address (those come from the full
// metadata) and the mobile API's better picture addresses are not wanted.
void start_first_slide(FotowellPro& engine, const Post& post, const std::string& template_path) {
    const Json* edges = find_path(post.node(), {"edge_sidecar_to_children", "edges"});
    if (!edges || !edges->is_array() || edges->empty() || post.prefers_iphone())
        return;
    for (const Json& edge : *edges) {
        const Json* node = find_path(edge, {"node"});
        if (!node || !node->is_object() ||
            (json_truthy(at_key(*node, "is_video")) && !node->contains("video_url")))
            return;
    }
    auto slides = post.get_sidecar_nodes(engine.slide_start, engine.slide_end);
    const std::optional<PostSidecarNode> first = slides.next();
    if (!first)
        return;
    const std::vector<std::string> urls = slide_addresses(engine, *first);
    if (urls.empty())
        return;
    // Numbered as download_sidecar numbers it.
    const std::int64_t number =
        wrap_slide_index(engine.slide_start, static_cast<std::int64_t>(edges->size())) + 1;
    start_slide(
        engine, template_path, urls.front(),
        slide_suffix(format_string_contains_key(engine.filename_pattern, "filename"), number));
}

void start_post_picture(FotowellPro& engine, const Post& post, const DownloadTarget& target) {
    if (!engine.names_need_only_post_record())
        return;
    const std::string type = post.typename_();
    if (type == "GraphSidecar") {
        if (engine.download_pictures || engine.download_videos)
            start_first_slide(engine, post, post_template_path(engine, post, target));
        return;
    }
    // The first picture download_post asks for: a picture post's own, or a
    // video's thumbnail. The mobile API's better address would take a request.
    const bool first_is_picture = (type == "GraphImage" && !post.prefers_iphone()) ||
                                  (type == "GraphVideo" && engine.download_video_thumbnails);
    if (!engine.download_pictures || !first_is_picture)
        return;
    const std::string url = post.url();
    const std::string base = expand_filename_token(
        post_template_path(engine, post, target), [&] { return url; }, engine.sanitize_paths);
    start_for(engine, base, url, base + ".jpg");
}

void start_video(FotowellPro& engine, const Post& post, const std::string& base) {
    if (!engine.download_videos || post.prefers_iphone())
        return;
    const Json& node = post.node();
    const auto video = node.find("video_url");
    if (video == node.end() || !video->is_string() || !post.is_video())
        return;
    const std::string url = video->get<std::string>();
    start_for(engine, base, url, base + ".mp4");
}

}  // namespace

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

void prefetch_media(FotowellPro& engine, const std::string& template_path, const std::string& url,
                    const std::optional<std::string>& suffix) noexcept {
    try {
        start_slide(engine, template_path, url, suffix);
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
