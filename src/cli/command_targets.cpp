/*
 * Turns one command-line word into a kind and a value. Fixed words and locations are matched
 * first, then post addresses, and what is left goes to the classifier in app, from which only
 * profiles and hashtags are accepted. The order matters: an address without a post shortcode still
 * gets its chance as a profile or tag address. Text that fits nowhere ends in UsageError.
 */
#include "cli/command_targets.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "app/target_classification.hpp"
#include "cli/command_options.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/text.hpp"
#include "fotowellpro/url_encoding.hpp"

namespace fotowell::cli {
namespace {

// Path segments that a post's shortcode follows.
constexpr std::array<std::string_view, 3> POST_SEGMENTS{"p", "reel", "tv"};

bool is_address(const std::string& text) {
    const std::string lowered = fotowellpro::unicode_lower(text);
    return lowered.starts_with("http://") || lowered.starts_with("https://") ||
           lowered.find(fotowellpro::SERVICE_DOMAIN) != std::string::npos;
}

// The path's non-empty parts in order; none if the address cannot be split. "/p/abc/" yields "p"
// and "abc".
std::vector<std::string> path_segments(const std::string& address) {
    std::vector<std::string> segments;
    const auto split = fotowellpro::split_url(
        address.find("//") == std::string::npos ? "https://" + address : address);
    if (!split)
        return segments;
    std::string_view path = split->path;
    while (!path.empty()) {
        // Without a further slash the rest of the path is the segment, and both min calls keep the
        // cut within its length.
        const std::size_t slash = std::min(path.find('/'), path.size());
        if (slash > 0)
            segments.emplace_back(path.substr(0, slash));
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    return segments;
}

// The shortcode of a post address, or empty.
std::string post_shortcode(const std::string& address) {
    const std::vector<std::string> segments = path_segments(address);
    // Stops one short of the end, since a marker needs a segment after it: "name/reel/abc" gives
    // "abc", "name/reel" nothing. Only the marker is compared in lower case; the shortcode keeps
    // its own.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        if (std::find(POST_SEGMENTS.begin(), POST_SEGMENTS.end(),
                      fotowellpro::unicode_lower(segments[i])) != POST_SEGMENTS.end())
            return segments[i + 1];
    return "";
}

bool all_digits(std::string_view text) {
    // all_of is true for empty text, so without the first test a lone "%" would pass as a
    // location.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

CommandTarget classify_command_target(const std::string& input) {
    const std::string text(fotowellpro::strip_space(input));
    if (text == ":feed")
        return {TargetKind::feed, ""};
    if (text == ":saved")
        return {TargetKind::saved, ""};
    if (text == ":stories")
        return {TargetKind::stories, ""};
    if (text.starts_with("%")) {
        if (!all_digits(std::string_view(text).substr(1)))
            throw UsageError("a location is % and its numeric id, not \"" + input + "\"");
        return {TargetKind::location, text.substr(1)};
    }
    if (is_address(text))
        if (std::string shortcode = post_shortcode(text); !shortcode.empty())
            return {TargetKind::post, shortcode};
    const app::TargetClassification classified = app::classify_target(text);
    // An empty name, or one starting with ":" like a mistyped fixed word, falls through to the
    // error below.
    if (classified.kind == app::TargetKind::profile && !classified.value.empty() &&
        !classified.value.starts_with(":"))
        return {TargetKind::profile, classified.value};
    if (classified.kind == app::TargetKind::hashtag)
        return {TargetKind::hashtag, classified.value};
    throw UsageError("cannot download \"" + input +
                     "\": name a profile, #tag, %location, post address, :feed, :saved or "
                     ":stories");
}

}  // namespace fotowell::cli
