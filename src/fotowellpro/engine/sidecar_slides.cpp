#include "fotowellpro/engine/sidecar_slides.hpp"

namespace fotowellpro {

std::int64_t wrap_slide_index(std::int64_t index, std::int64_t count) {
    return ((index % count) + count) % count;
}

std::optional<std::string> slide_suffix(bool named_by_address, std::int64_t number) {
    return named_by_address ? std::nullopt : std::optional<std::string>(std::to_string(number));
}

std::vector<std::string> slide_addresses(const FotowellPro& engine, const PostSidecarNode& node) {
    std::vector<std::string> urls;
    if (engine.download_pictures && (!node.video_url || engine.download_video_thumbnails))
        urls.push_back(node.display_url);
    if (node.video_url && engine.download_videos)
        urls.push_back(*node.video_url);
    return urls;
}

}  // namespace fotowellpro
