/*
 * Rewrites a media record of the mobile API into the shape of a web node, so that the getters of
 * Post can read both kinds alike. The basic keys are copied first, and a missing required one
 * aborts the conversion. Image address, video data and carousel children follow as far as the
 * record has them. The untouched record is kept in the node under "iphone_struct".
 */
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {

namespace {

// Only the integers 1, 2 and 8 are known. Another number such as 3, or a value that is not an
// integer, such as the text "1", ends in the throw below, which names the value itself as the
// missing key.
std::string mapped_media_type(const Json& media) {
    const Json& type = at_key(media, "media_type");
    if (type.is_number_integer()) {
        switch (type.get<std::int64_t>()) {
            case 1:
                return "GraphImage";
            case 2:
                return "GraphVideo";
            case 8:
                return "GraphSidecar";
        }
    }
    throw MissingFieldError::key(type.dump());
}

// A mapping's value, or null when the key is absent.
Json value_or_null(const Json& media, const char* key) {
    auto found = media.find(key);
    return found != media.end() ? *found : Json(nullptr);
}

// The "url" of image_versions2 -> candidates -> first entry. Missing keys throw
// MissingFieldError; a null on the way or an empty list fails otherwise.
const Json& first_candidate_url(const Json& media) {
    return at_key(at_index(at_path(media, {"image_versions2", "candidates"}), 0), "url");
}

// Yields only the keys the carousel getters read. A video child without versions gets no
// "video_url", which Post::get_sidecar_nodes takes as the sign to consult the full metadata.
Json convert_carousel_child(const Json& child) {
    Json node{{"display_url", first_candidate_url(child)},
              {"is_video", mapped_media_type(child) == "GraphVideo"}};
    if (auto versions = child.find("video_versions");
        versions != child.end() && !versions->is_null())
        node["video_url"] = at_key(at_index(*versions, 0), "url");
    return node;
}

}  // namespace

Json node_from_iphone_struct(const Json& media) {
    const std::string type = mapped_media_type(media);
    // The record nests the caption as an object with a "text" key, while the node holds the bare
    // text. An absent or null caption becomes null.
    Json caption = nullptr;
    if (auto found = media.find("caption"); found != media.end() && !found->is_null())
        caption = value_or_null(*found, "text");

    // Keys read with at_key are required and throw when absent; those read with value_or_null turn
    // into null instead.
    Json node{{"shortcode", at_key(media, "code")},
              {"id", at_key(media, "pk")},
              {"__typename", type},
              {"is_video", type == "GraphVideo"},
              {"date", at_key(media, "taken_at")},
              {"caption", caption},
              {"title", value_or_null(media, "title")},
              {"viewer_has_liked", at_key(media, "has_liked")},
              {"edge_media_preview_like", Json{{"count", at_key(media, "like_count")}}},
              {"accessibility_caption", value_or_null(media, "accessibility_caption")},
              {"comments", value_or_null(media, "comment_count")},
              {"iphone_struct", media}};

    // A record without image candidates is still usable, so a missing key here just leaves
    // "display_url" out.
    try {
        node["display_url"] = first_candidate_url(media);
    } catch (const MissingFieldError&) {
    }

    // Each value is set as far as the record goes; what was set stays.
    if (auto versions = media.find("video_versions");
        versions != media.end() && !versions->is_null()) {
        // Must come before back(), which is undefined on an empty array.
        if (!versions->is_array() || versions->empty())
            throw MissingIndexError(0);
        if (auto url = versions->back().find("url"); url != versions->back().end()) {
            node["video_url"] = *url;
            // The steps are nested: a record with a "view_count" but no "video_duration" gets
            // neither key in the node.
            if (auto duration = media.find("video_duration"); duration != media.end()) {
                node["video_duration"] = *duration;
                if (auto views = media.find("view_count"); views != media.end())
                    node["video_view_count"] = *views;
            }
        }
    }

    if (auto carousel = media.find("carousel_media");
        carousel != media.end() && carousel->is_array()) {
        try {
            // The edges are collected aside and stored only once every child is converted. A key
            // missing in one child therefore drops the whole carousel entry rather than leaving a
            // shorter one with shifted positions.
            Json edges = Json::array();
            for (const Json& child : *carousel)
                edges.push_back(Json{{"node", convert_carousel_child(child)}});
            node["edge_sidecar_to_children"] = Json{{"edges", std::move(edges)}};
        } catch (const MissingFieldError&) {
        }
    }
    return node;
}

}  // namespace fotowellpro
