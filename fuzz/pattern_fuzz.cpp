// Feeds arbitrary naming patterns to the parser and formats each against one
// fixed post, as a download names its directories and files. A pattern is
// either refused with PatternError or makes a name; nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fuzz_support.hpp"

namespace {

const fotowellpro::Post& fixed_post() {
    static auto context = fuzz::offline_context();
    static const fotowellpro::Post post(*context, fotowellpro::parse_json(R"({
        "shortcode": "CxYz_-12", "id": "3172", "date": 1704164645, "__typename": "GraphSidecar",
        "is_video": false, "caption": "Hi #Tag @ann \u00e9\u0301", "title": null,
        "accessibility_caption": "a cat", "display_url": "https://cdn.example/a.jpg",
        "edge_media_preview_like": {"count": 3}, "edge_media_to_comment": {"count": 1},
        "edge_media_to_tagged_user": {"edges": [{"node": {"user": {"username": "bo"}}}]},
        "edge_sidecar_to_children": {"edges": [
            {"node": {"is_video": false, "display_url": "https://cdn.example/1.jpg"}},
            {"node": {"is_video": true, "display_url": "https://cdn.example/2.jpg",
                      "video_url": "https://cdn.example/2.mp4"}}]},
        "location": null, "is_sponsored": false, "viewer_has_liked": false,
        "owner": {"id": "5", "username": "A:b"}})"));
    return post;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [selector, pattern] = fuzz::take_selector({reinterpret_cast<const char*>(data), size});
    try {
        fotowellpro::parse_pattern(pattern);
        fotowellpro::format_string_contains_key(pattern, "date_utc");
    } catch (const fotowellpro::PatternError&) {
        return 0;
    }
    const fotowellpro::NamedArguments arguments{
        {"target", fotowellpro::FormatValue::text("#cats/dogs")},
        {"filename", fotowellpro::FormatValue::text("x.jpg")}};
    try {
        if (selector & 1) {
            fotowellpro::PostPathFormatter(fixed_post(), selector & 2).format(pattern, arguments);
        } else {
            fotowellpro::ArbitraryItemFormatter(fixed_post()).format(pattern, arguments);
        }
    } catch (const fotowellpro::PatternError&) {
    } catch (const fotowellpro::Error&) {  // a field the post can only fetch, offline here
    }
    return 0;
}
