/*
 * Turns the text of the target box into a kind and a value without any network access.
 * classify_target guards classify, which trims the text and picks one of three readings: an
 * address, a "#" tag or a plain user name. Addresses go on to classify_address, which looks at
 * path segments and query fields. Every accepted text leaves through profile or hashtag, and
 * whatever fits no reading becomes UNSUPPORTED.
 */
#include "app/target_classification.hpp"

#include "fotowellpro/hosts.hpp"
#include "fotowellpro/text.hpp"
#include "fotowellpro/url_encoding.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace fotowell::app {

const std::string UNSUPPORTED_MESSAGE =
    std::string(
        "This app downloads full profiles and hashtags only. To download a single post, "
        "reel, story, highlight or IGTV video, use our website: ") +
    fotowellpro::PRODUCT_SITE_URL;

namespace {

using fotowellpro::first_word;
using fotowellpro::strip_space;
using fotowellpro::unicode_lower;

const TargetClassification UNSUPPORTED{TargetKind::unsupported, ""};

// Path segments of single posts, reels, stories, highlights and share links.
constexpr std::array<std::string_view, 6> POST_MARKERS{"p", "reel", "reels", "tv", "stories", "s"};

// Drops a whole run of c, so "@@anna" gives "anna". For text made of c alone the search finds
// nothing, and the clamp to size() yields an empty view where substr would otherwise throw.
std::string_view without_leading(std::string_view text, char c) {
    return text.substr(std::min(text.find_first_not_of(c), text.size()));
}

// An empty name stays a profile: the job then fails with the service's own
// not-found wording and shows the text the user typed.
TargetClassification profile(std::string_view name) {
    return {TargetKind::profile, std::string(name)};
}

TargetClassification hashtag(std::string_view tag) {
    if (tag.empty())
        return UNSUPPORTED;
    return {TargetKind::hashtag, std::string(tag)};
}

// The checks run from the most specific to the least: post markers, search fields, tag pages, then
// the first segment as a user name. Moving the last one up would turn "/explore/tags/cats" into a
// profile called "explore".
TargetClassification classify_address(const std::string& text) {
    std::vector<std::string> parts;
    fotowellpro::FormFields query;
    const auto split =
        fotowellpro::split_url(text.find("//") == std::string::npos ? "https://" + text : text);
    if (split) {
        std::string_view path = split->path;
        while (!path.empty()) {
            // Empty segments are skipped, so "/a//b/" yields "a" and "b". Both clamps serve a last
            // segment with no slash after it.
            size_t slash = std::min(path.find('/'), path.size());
            if (slash > 0)
                parts.emplace_back(path.substr(0, slash));
            path.remove_prefix(std::min(slash + 1, path.size()));
        }
        query = fotowellpro::parse_qs(split->query);
    }

    // Matches parts index by index: comparisons use the lower-case copy, while the result keeps
    // the spelling that was typed.
    std::vector<std::string> lowered;
    for (const std::string& part : parts)
        lowered.push_back(unicode_lower(part));
    // A marker refuses the address at whatever position it stands, so "/anna/p/xyz" is not
    // mistaken for the profile "anna".
    for (const std::string& part : lowered)
        if (std::find(POST_MARKERS.begin(), POST_MARKERS.end(), part) != POST_MARKERS.end())
            return UNSUPPORTED;

    // The field "query" counts only when "q" has no values, and of several values the first is
    // taken.
    const std::vector<std::string>* search = &query.values("q");
    if (search->empty())
        search = &query.values("query");
    if (!search->empty()) {
        std::string_view tag = without_leading(strip_space(search->front()), '#');
        return hashtag(first_word(strip_space(tag)));
    }

    auto explore = std::find(lowered.begin(), lowered.end(), "explore");
    auto tags = std::find(lowered.begin(), lowered.end(), "tags");
    if (explore != lowered.end() && tags != lowered.end()) {
        // For "/explore/tags/cats" tags is at 1, so parts[2] is the tag; "/explore/tags/" has no
        // segment 2 and is refused.
        size_t following = size_t(tags - lowered.begin()) + 1;
        return following < parts.size() ? hashtag(parts[following]) : UNSUPPORTED;
    }
    if (explore != lowered.end())
        return UNSUPPORTED;
    if (!parts.empty())
        return profile(without_leading(parts.front(), '@'));
    return UNSUPPORTED;
}

TargetClassification classify(const std::optional<std::string>& input) {
    const std::string text(strip_space(input.value_or("")));
    if (text.empty())
        return UNSUPPORTED;

    const std::string lowered = unicode_lower(text);
    // The lower-case copy only decides; the original text is passed on.
    if (lowered.starts_with("http://") || lowered.starts_with("https://") ||
        lowered.find(fotowellpro::SERVICE_DOMAIN) != std::string::npos)
        return classify_address(text);

    if (text.front() == '#')
        return hashtag(first_word(strip_space(std::string_view(text).substr(1))));

    // Cuts a pasted tail: "@anna/?hl=en" becomes "anna/" and then "anna". When a mark is absent,
    // find returns npos and the name stays whole.
    std::string_view name = without_leading(text, '@');
    name = name.substr(0, name.find('?'));
    name = name.substr(0, name.find('/'));
    return profile(name);
}

}  // namespace

TargetClassification classify_target(const std::optional<std::string>& text) {
    try {
        return classify(text);
    } catch (...) {
        // Only allocation or ICU failures land here; refusing is the safe answer.
        return UNSUPPORTED;
    }
}

}  // namespace fotowell::app
