/*
 * Reads the media addresses, captions, counts, tagged users, sponsors and location of a post out
 * of its node. Most getters go through _field, a few look at the node alone. For addresses the web
 * value is the base, and when the context prefers the mobile API its record is asked for a better
 * version; a failure there goes through reported and the web value stands. Sidecar children are
 * produced lazily, and the location is kept in the shared state once built.
 */
#include <algorithm>

#include "fotowellpro/caption_tags.hpp"
#include "fotowellpro/format/utf8_characters.hpp"
#include "fotowellpro/python_regex.hpp"
#include "fotowellpro/structures/media_text.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/post_state.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {

namespace {

std::optional<std::int64_t> optional_int64(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    return json_int64(value);
}

// Stricter than a plain conversion: a number held as text, such as "12.5", throws JsonValueError.
std::optional<double> optional_double(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number())
        throw JsonValueError("expected a number, got " + value.dump());
    return value.get<double>();
}

// Null stays distinct from false, so callers can tell an unknown answer from a negative one.
std::optional<bool> optional_bool(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    return json_truthy(value);
}

}  // namespace

// Removes each "se=<digits>" parameter but keeps the separator in front of it. "a.jpg?se=7&x=1"
// becomes "a.jpg?x=1"; "a.jpg?x=1&se=7" first becomes "a.jpg?x=1&" and then loses the trailing "&"
// in the loop. A lone parameter leaves the "?" behind.
std::string remove_expiry_parameter(const std::string& url) {
    static const PythonRegex expiry(R"(([?&])se=\d+&?)");
    std::string cleaned = expiry.sub(url, R"(\1)");
    while (!cleaned.empty() && cleaned.back() == '&')
        cleaned.pop_back();
    return cleaned;
}

std::string first_candidate_url(const Json& media) {
    return json_text(at_key(at_index(at_path(media, {"image_versions2", "candidates"}), 0), "url"));
}

// The caption edges win when the list has an entry; an empty list falls through to the plain
// "caption" key. With neither, there is no caption.
std::optional<std::string> caption_of_node(const Json& node) {
    if (const Json* edges = find_path(node, {"edge_media_to_caption"});
        edges && json_truthy(at_key(*edges, "edges")))
        return nfc(json_text(at_path(at_index((*edges)["edges"], 0), {"node", "text"})));
    if (auto found = node.find("caption"); found != node.end())
        return optional_normalize(json_optional_text(*found));
    return std::nullopt;
}

// Makes a one-line caption of at most 31 characters: non-empty lines are joined with a space, and
// "/" becomes U+2215 so that the result holds no path separator. A text of 31 characters stays
// whole, one of 32 is cut to 30 plus an ellipsis.
std::string printable_caption(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return "";
    std::string joined;
    for (const std::string& line : splitlines(*text)) {
        if (line.empty())
            continue;
        if (!joined.empty())
            joined += ' ';
        // Going byte by byte is sound in UTF-8, where the byte of "/" never occurs inside a
        // multi-byte character.
        for (char character : line)
            joined += character == '/' ? std::string("\u2215") : std::string(1, character);
    }
    std::string stripped(strip_space(joined));
    // Length is counted in characters, not bytes, so the cut cannot split a UTF-8 sequence.
    auto characters = split_characters(stripped);
    if (characters.size() <= 31)
        return stripped;
    std::string shortened;
    for (std::size_t i = 0; i < 30; ++i)
        shortened += characters[i];
    return shortened + "\u2026";
}

// Collects the web address and, if iphone_record is not null, those of the mobile record, then
// picks one. Requests to compare sizes are sent only when at least two different addresses remain.
// Returns nothing when no source gave an address.
std::optional<std::string> best_video_url(FotowellProContext& context, const std::string& item_text,
                                          const std::function<std::string()>& web_candidate,
                                          const std::function<Json()>* iphone_record) {
    std::vector<std::string> candidates;
    if (auto web =
            reported(context, "Warning: Unable to fetch video from graphql of " + item_text + ": ",
                     web_candidate))
        candidates.push_back(*web);
    if (iphone_record)
        reported(context, "Unable to fetch high-quality video version of " + item_text + ": ", [&] {
            const Json record = (*iphone_record)();
            for (const Json& version : at_key(record, "video_versions"))
                candidates.push_back(json_text(at_key(version, "url")));
            // The value only marks success. Addresses added before a later version fails stay
            // among the candidates.
            return true;
        });

    std::vector<std::string> unique;
    // Keeps the first occurrence, so the web address, if there is one, stays in front and serves
    // as the fallback at the end.
    for (auto& candidate : candidates)
        if (std::find(unique.begin(), unique.end(), candidate) == unique.end())
            unique.push_back(std::move(candidate));
    if (unique.empty())
        return std::nullopt;
    if (unique.size() == 1)
        return unique.front();

    // The service offers several encodings; the largest file is the best one.
    std::optional<std::string> best;
    // Starts below zero so that a candidate of length 0, which is what a missing Content-Length
    // counts as, is still accepted and fills best before a tie can read it.
    std::int64_t best_length = -1;
    for (std::size_t i = 0; i < unique.size(); ++i) {
        auto length = reported(context,
                               "Video URL candidate " + std::to_string(i + 1) + "/" +
                                   std::to_string(unique.size()) + " for " + item_text + ": ",
                               [&] {
                                   HttpResponse response = context.head(unique[i], true);
                                   auto header = response.header("Content-Length");
                                   return header ? json_int64(Json(*header)) : std::int64_t{0};
                               });
        if (!length)
            continue;
        // On equal length the greater address string wins, which makes the choice independent of
        // candidate order. With lengths 500, 800 and 800 the last two are compared as text.
        if (*length > best_length || (*length == best_length && unique[i] > *best)) {
            best = unique[i];
            best_length = *length;
        }
    }
    // No candidate gave a length, so the first one is returned untested.
    return best ? *best : unique.front();
}

std::int64_t Post::mediacount() const {
    if (typename_() == "GraphSidecar")
        return static_cast<std::int64_t>(_field({"edge_sidecar_to_children", "edges"}).size());
    return 1;
}

// Holds one entry per medium in edge order, so its size matches mediacount().
std::vector<bool> Post::get_is_videos() const {
    if (typename_() != "GraphSidecar")
        return {is_video()};
    std::vector<bool> videos;
    for (const Json& edge : _field({"edge_sidecar_to_children", "edges"}))
        videos.push_back(json_truthy(at_path(edge, {"node", "is_video"})));
    return videos;
}

// Both bounds are inclusive and nothing is read before the first element is asked for. Any
// negative bound means the last child, not an offset from the end: with 5 children, a start of -1
// or -3 becomes 4. A post that is not a sidecar yields nothing.
LazySequence<PostSidecarNode> Post::get_sidecar_nodes(std::int64_t start, std::int64_t end) const {
    struct Walk {
        bool started = false;
        Json edges = Json::array();
        std::int64_t start;
        std::int64_t end;
        std::size_t index = 0;
    };
    // Shared by both lambdas, so the bounds and edges that select_edges settles are the ones the
    // walk then reads.
    auto walk = std::make_shared<Walk>();
    walk->start = start;
    walk->end = end;
    // The sequence can outlive this object, so the lambdas capture a copy rather than this.
    Post post = *this;

    auto select_edges = [post, walk] {
        walk->started = true;
        if (post.typename_() != "GraphSidecar")
            return;
        walk->edges = post._field({"edge_sidecar_to_children", "edges"});
        const auto last = static_cast<std::int64_t>(walk->edges.size()) - 1;
        if (walk->end < 0)
            walk->end = last;
        if (walk->start < 0)
            walk->start = last;
        // The web node leaves out some carousel video addresses; the full
        // metadata has them all.
        for (std::int64_t index = std::max<std::int64_t>(walk->start, 0);
             index <= std::min(walk->end, last); ++index) {
            // Only the selected range is checked; a video without an address outside it causes no
            // metadata lookup.
            const Json& node = at_key(walk->edges[index], "node");
            if (json_truthy(at_key(node, "is_video")) && !node.contains("video_url")) {
                // Replaces the whole list, so node refers to freed data from here on. One
                // replacement covers all children, hence the break.
                walk->edges = at_path(post._full_metadata(), {"edge_sidecar_to_children", "edges"});
                break;
            }
        }
    };

    return LazySequence<PostSidecarNode>(
        [post, walk, select_edges]() -> std::optional<PostSidecarNode> {
            if (!walk->started)
                select_edges();
            while (walk->index < walk->edges.size()) {
                // The position advances before the node is read, so an error in one child does not
                // leave the walk stuck on it.
                const auto index = static_cast<std::int64_t>(walk->index++);
                if (index < walk->start || index > walk->end)
                    continue;
                const Json& node = at_key(walk->edges[index], "node");
                const bool video = json_truthy(at_key(node, "is_video"));
                std::string display_url = json_text(at_key(node, "display_url"));
                // Only images are looked up in the mobile record; a video keeps the web's display
                // address. The index is the child's position in the whole post, not within the
                // selected range, because it also addresses "carousel_media".
                if (!video && post.prefers_iphone()) {
                    auto better = reported(
                        post.context(),
                        "Unable to fetch high quality image version of " + post.text() + ": ", [&] {
                            return remove_expiry_parameter(first_candidate_url(
                                at_index(at_key(post._iphone_struct(), "carousel_media"),
                                         static_cast<std::size_t>(index))));
                        });
                    if (better)
                        display_url = *better;
                }
                std::optional<std::string> video_url;
                if (video)
                    video_url = json_text(at_key(node, "video_url"));
                return PostSidecarNode(video, std::move(display_url), std::move(video_url));
            }
            return std::nullopt;
        });
}

// Only single images ask the mobile record. Other types, and a failed attempt, use "display_url"
// or else "display_src"; a node with neither throws.
std::string Post::url() const {
    if (typename_() == "GraphImage" && prefers_iphone()) {
        auto better = reported(
            *context_, "Unable to fetch high quality image version of " + text() + ": ",
            [&] { return remove_expiry_parameter(first_candidate_url(_iphone_struct())); });
        if (better)
            return *better;
    }
    const Json& node = state_->node;
    auto found = node.find("display_url");
    return json_text(found != node.end() ? *found : at_key(node, "display_src"));
}

bool Post::is_video() const {
    return json_truthy(at_key(state_->node, "is_video"));
}

std::optional<std::string> Post::video_url() const {
    if (!is_video())
        return std::nullopt;
    // Needs a name because best_video_url takes a pointer to it. It is used only during that call,
    // so capturing this is enough.
    const std::function<Json()> iphone = [this] { return _iphone_struct(); };
    return best_video_url(
        *context_, text(), [this] { return json_text(_field({"video_url"})); },
        prefers_iphone() ? &iphone : nullptr);
}

// Testing is_video() first spares images the field lookup, as in the next two getters.
std::optional<std::int64_t> Post::video_view_count() const {
    return is_video() ? optional_int64(_field({"video_view_count"})) : std::nullopt;
}

std::optional<std::int64_t> Post::video_play_count() const {
    return is_video() ? optional_int64(_field({"video_play_count"})) : std::nullopt;
}

std::optional<double> Post::video_duration() const {
    return is_video() ? optional_double(_field({"video_duration"})) : std::nullopt;
}

std::optional<bool> Post::viewer_has_liked() const {
    if (!context_->is_logged_in())
        return std::nullopt;
    // "likes" can be present without being an object, so its type is tested before the key.
    if (const Json* liked = find_path(state_->node, {"likes"});
        liked && liked->is_object() && liked->contains("viewer_has_liked"))
        return optional_bool((*liked)["viewer_has_liked"]);
    return optional_bool(_field({"viewer_has_liked"}));
}

std::int64_t Post::likes() const {
    return json_int64(_field({"edge_media_preview_like", "count"}));
}

std::optional<std::string> Post::caption() const {
    return caption_of_node(state_->node);
}

std::vector<std::string> Post::caption_hashtags() const {
    return extract_hashtags(caption());
}

std::vector<std::string> Post::caption_mentions() const {
    return extract_mentions(caption());
}

std::string Post::pcaption() const {
    return printable_caption(caption());
}

std::optional<std::string> Post::accessibility_caption() const {
    try {
        return json_optional_text(_field({"accessibility_caption"}));
    } catch (const MissingFieldError&) {
        return std::nullopt;
    }
}

// If any edge lacks its username, the names gathered so far are dropped and the list is empty.
std::vector<std::string> Post::tagged_users() const {
    std::vector<std::string> users;
    try {
        for (const Json& edge : _field({"edge_media_to_tagged_user", "edges"}))
            users.push_back(unicode_lower(json_text(at_path(edge, {"node", "user", "username"}))));
    } catch (const MissingFieldError&) {
        return {};
    }
    return users;
}

bool Post::is_sponsored() const {
    try {
        Json edges = _field({"edge_media_to_sponsor_user", "edges"});
        return edges.is_array() && !edges.empty();
    } catch (const MissingFieldError&) {
        return false;
    }
}

// The is_sponsored() check must come first: it absorbs a missing field, which the lookup below
// would throw.
std::vector<Profile> Post::sponsor_users() const {
    std::vector<Profile> sponsors;
    if (!is_sponsored())
        return sponsors;
    for (const Json& edge : _field({"edge_media_to_sponsor_user", "edges"}))
        sponsors.emplace_back(*context_, at_path(edge, {"node", "sponsor"}));
    return sponsors;
}

// Returns the location built earlier if there is one, and nothing if the field is empty or the
// context is not logged in. Otherwise it completes the field in place and stores the result, so
// later calls send no location request.
std::optional<PostLocation> Post::location() const {
    Json& field = field_in_place({"location"});
    if (state_->location || !json_truthy(field))
        return state_->location;
    if (!context_->is_logged_in())
        return std::nullopt;
    const std::int64_t id = json_int64(at_key(field, "id"));
    // One missing key is enough to ask the service, and a single response fills them all, hence
    // the break. With all five present no request is sent.
    for (const char* key : {"name", "slug", "has_public_page", "lat", "lng"}) {
        if (field.contains(key))
            continue;
        Json response = context_->get_json("explore/locations/" + std::to_string(id) + "/",
                                           Json{{"__a", 1}, {"__d", "dis"}});
        // Held in the node or the metadata, so a later export carries it.
        for (const auto& [name, value] :
             at_path(response, {"native_location_data", "location_info"}).items())
            field[name] = value;
        break;
    }
    // The coordinates may still be absent after the request and then stay unset, whereas name,
    // slug and has_public_page must exist by now or at_key throws.
    auto optional_key = [&field](const char* key) {
        auto found = field.find(key);
        return found != field.end() ? optional_double(*found) : std::nullopt;
    };
    state_->location = PostLocation(
        id, json_optional_text(at_key(field, "name")), json_optional_text(at_key(field, "slug")),
        optional_bool(at_key(field, "has_public_page")), optional_key("lat"), optional_key("lng"));
    return state_->location;
}

// Looks at the node alone; an absent key counts as not pinned.
bool Post::is_pinned() const {
    auto found = state_->node.find("pinned_for_users");
    return found != state_->node.end() && json_truthy(*found);
}

}  // namespace fotowellpro
