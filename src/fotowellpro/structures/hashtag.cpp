/*
 * Answers questions about a hashtag from its JSON node, fetching the full record only when a key
 * is missing. Accessors go through _metadata, which looks in the node, loads the record at most
 * once on success and looks again. Node and flag live in a state shared by all copies, so a fetch
 * through one handle serves the others. The name is read straight from the node and sends nothing.
 */
#include "fotowellpro/structures/hashtag.hpp"

#include <stdexcept>

#include "fotowellpro/text.hpp"

namespace fotowellpro {

struct Hashtag::State {
    Json node;
    bool has_full_metadata = false;
};

Hashtag::Hashtag(FotowellProContext& context, Json node)
    : context_(&context), state_(std::make_shared<State>()) {
    // Checked before the node is moved into the state, as name() and every query rely on this key.
    if (!node.is_object() || !node.contains("name"))
        throw std::invalid_argument("a hashtag node needs \"name\"");
    state_->node = std::move(node);
}

Hashtag Hashtag::from_name(FotowellProContext& context, const std::string& name) {
    Hashtag hashtag(context, Json{{"name", unicode_lower(name)}});
    hashtag._obtain_metadata();
    return hashtag;
}

const Json& Hashtag::node() const {
    return state_->node;
}

Json Hashtag::_query(Json params) const {
    params["tag_name"] = name();
    Json response = context_->get_iphone_json("api/v1/tags/web_info/", params);
    // The record comes in one of two shapes: nested under "graphql" or directly under "data".
    if (response.is_object() && response.contains("graphql"))
        return at_path(response, {"graphql", "hashtag"});
    return at_key(response, "data");
}

void Hashtag::_obtain_metadata() const {
    if (state_->has_full_metadata)
        return;
    // Replaces the whole node, so references into the old one end here. The flag is set
    // afterwards: if the query throws, node and flag are unchanged and the next call tries again.
    state_->node = _query(Json{{"__a", 1}, {"__d", "dis"}});
    state_->has_full_metadata = true;
}

Json Hashtag::_metadata(KeyPath keys) const {
    if (const Json* found = find_path(state_->node, keys))
        return *found;
    _obtain_metadata();
    return at_path(state_->node, keys);
}

std::string Hashtag::name() const {
    // Lower-cased on every read, so handles built from "Sunset" and "sunset" compare equal and
    // hash alike.
    return unicode_lower(json_text(at_key(state_->node, "name")));
}

std::int64_t Hashtag::hashtagid() const {
    return json_int64(_metadata({"id"}));
}

std::string Hashtag::profile_pic_url() const {
    return json_text(_metadata({"profile_pic_url"}));
}

std::optional<std::string> Hashtag::description() const {
    return json_optional_text(_metadata({"description"}));
}

bool Hashtag::allow_following() const {
    return json_truthy(_metadata({"allow_following"}));
}

bool Hashtag::is_following() const {
    // The two record shapes name this field differently. The first lookup has already loaded the
    // record when it fails, so the second sends no further request.
    try {
        return json_truthy(_metadata({"is_following"}));
    } catch (const MissingFieldError&) {
        return json_truthy(_metadata({"following"}));
    }
}

std::int64_t Hashtag::mediacount() const {
    try {
        return json_int64(_metadata({"edge_hashtag_to_media", "count"}));
    } catch (const MissingFieldError&) {
        return json_int64(_metadata({"media_count"}));
    }
}

std::string Hashtag::hashtag_page() const {
    return std::string("https://") + WEB_HOST + "/explore/tags/" + name() + "/";
}

Json Hashtag::export_node() const {
    // Erases from a copy; the shared node keeps its posts for the walks that read them.
    Json node = state_->node;
    for (const char* key : {"edge_hashtag_to_top_posts", "top", "edge_hashtag_to_media", "recent"})
        node.erase(key);
    return node;
}

// Reading a field may send a request when its key is not in the node yet. Unknown names give
// nullopt.
std::optional<FormatValue> Hashtag::attribute(std::string_view field) const {
    if (field == "name")
        return FormatValue::text(name());
    if (field == "hashtagid")
        return FormatValue::integer(hashtagid());
    if (field == "profile_pic_url")
        return FormatValue::text(profile_pic_url());
    if (field == "description")
        return FormatValue::optional_text(description());
    if (field == "allow_following")
        return FormatValue::boolean(allow_following());
    if (field == "is_following")
        return FormatValue::boolean(is_following());
    if (field == "mediacount")
        return FormatValue::integer(mediacount());
    return std::nullopt;
}

std::string Hashtag::text() const {
    return "<Hashtag #" + name() + ">";
}

}  // namespace fotowellpro
