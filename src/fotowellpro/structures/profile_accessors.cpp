/*
 * Turns raw profile JSON into typed values and offers them to patterns by name. Nearly every
 * accessor goes through _metadata, so reading a field that the current node lacks fetches the full
 * record, and may throw if that fails. Once that record is held, the plain fields are read from
 * memory. attribute() and text() are built on these accessors and share their cost and their
 * errors.
 */
#include "fotowellpro/caption_tags.hpp"
#include "fotowellpro/structures/format_values.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {

// Looks only for "id". A node built with just "pk" therefore triggers the full fetch, after which
// normalization has supplied the key.
std::int64_t Profile::userid() const {
    return json_int64(_metadata({"id"}));
}

// Lowercased on every read, so profile_page(), text() and the saved-posts check work with one
// spelling whatever case the node has.
std::string Profile::username() const {
    return unicode_lower(json_text(_metadata({"username"})));
}

bool Profile::is_private() const {
    return json_truthy(_metadata({"is_private"}));
}

bool Profile::followed_by_viewer() const {
    return json_truthy(_metadata({"followed_by_viewer"}));
}

// The path has two steps, so a node that has the connection but no "count" inside it also causes a
// fetch.
std::int64_t Profile::mediacount() const {
    return json_int64(_metadata({"edge_owner_to_timeline_media", "count"}));
}

std::int64_t Profile::igtvcount() const {
    return json_int64(_metadata({"edge_felix_video_timeline", "count"}));
}

std::int64_t Profile::followers() const {
    return json_int64(_metadata({"edge_followed_by", "count"}));
}

std::int64_t Profile::followees() const {
    return json_int64(_metadata({"edge_follow", "count"}));
}

std::optional<std::string> Profile::external_url() const {
    return json_optional_text(_metadata({"external_url"}));
}

bool Profile::is_business_account() const {
    return json_truthy(_metadata({"is_business_account"}));
}

std::string Profile::business_category_name() const {
    return json_text(_metadata({"business_category_name"}));
}

// Composes the text to NFC, so an "e" followed by a combining acute accent becomes the single
// character "é". The hashtag and mention lists are extracted from this form.
std::string Profile::biography() const {
    return nfc(json_text(_metadata({"biography"})));
}

std::vector<std::string> Profile::biography_hashtags() const {
    return extract_hashtags(biography());
}

std::vector<std::string> Profile::biography_mentions() const {
    return extract_mentions(biography());
}

bool Profile::blocked_by_viewer() const {
    return json_truthy(_metadata({"blocked_by_viewer"}));
}

bool Profile::follows_viewer() const {
    return json_truthy(_metadata({"follows_viewer"}));
}

std::string Profile::full_name() const {
    return json_text(_metadata({"full_name"}));
}

bool Profile::has_blocked_viewer() const {
    return json_truthy(_metadata({"has_blocked_viewer"}));
}

// The public-story check runs first and may send a query; the follow flag is read only if it says
// no. As has_highlight_reels() is constantly true, the second half depends on followed_by_viewer()
// alone.
bool Profile::has_viewable_story() const {
    return has_public_story() || (followed_by_viewer() && has_highlight_reels());
}

bool Profile::has_requested_viewer() const {
    return json_truthy(_metadata({"has_requested_viewer"}));
}

bool Profile::is_verified() const {
    return json_truthy(_metadata({"is_verified"}));
}

bool Profile::requested_by_viewer() const {
    return json_truthy(_metadata({"requested_by_viewer"}));
}

// After a full fetch this key may hold the ordinary picture, which _normalize_profile_data puts
// there when no larger one is known.
std::string Profile::profile_pic_url_no_iphone() const {
    return json_text(_metadata({"profile_pic_url_hd"}));
}

// Printing a profile can send a request, because userid() fetches when the node has no "id".
std::string Profile::text() const {
    return "<Profile " + username() + " (" + std::to_string(userid()) + ")>";
}

// Compares names one after another and calls only the accessor that matches, so a pattern pays
// just for the fields it uses. A new accessor stays invisible to patterns until it gets a branch
// here.
std::optional<FormatValue> Profile::attribute(std::string_view name) const {
    using V = FormatValue;
    if (name == "userid")
        return V::integer(userid());
    if (name == "username")
        return V::text(username());
    if (name == "is_private")
        return V::boolean(is_private());
    if (name == "followed_by_viewer")
        return V::boolean(followed_by_viewer());
    if (name == "mediacount")
        return V::integer(mediacount());
    if (name == "igtvcount")
        return V::integer(igtvcount());
    if (name == "followers")
        return V::integer(followers());
    if (name == "followees")
        return V::integer(followees());
    if (name == "external_url")
        return V::optional_text(external_url());
    if (name == "is_business_account")
        return V::boolean(is_business_account());
    if (name == "business_category_name")
        return V::text(business_category_name());
    if (name == "biography")
        return V::text(biography());
    if (name == "biography_hashtags")
        return text_list(biography_hashtags());
    if (name == "biography_mentions")
        return text_list(biography_mentions());
    if (name == "blocked_by_viewer")
        return V::boolean(blocked_by_viewer());
    if (name == "follows_viewer")
        return V::boolean(follows_viewer());
    if (name == "full_name")
        return V::text(full_name());
    if (name == "has_blocked_viewer")
        return V::boolean(has_blocked_viewer());
    if (name == "has_highlight_reels")
        return V::boolean(has_highlight_reels());
    if (name == "has_public_story")
        return V::boolean(has_public_story());
    if (name == "has_viewable_story")
        return V::boolean(has_viewable_story());
    if (name == "has_requested_viewer")
        return V::boolean(has_requested_viewer());
    if (name == "is_verified")
        return V::boolean(is_verified());
    if (name == "requested_by_viewer")
        return V::boolean(requested_by_viewer());
    // Unlike profile_pic_url_no_iphone below, this one may contact the mobile API.
    if (name == "profile_pic_url")
        return V::text(profile_pic_url());
    if (name == "profile_pic_url_no_iphone")
        return V::text(profile_pic_url_no_iphone());
    return std::nullopt;
}

}  // namespace fotowellpro
