/*
 * Keeps a post as a thin handle on shared state and reads most fields from the node first, asking
 * the service only when the node cannot answer. _field and field_in_place look in the node and
 * then call _obtain_metadata, which fetches the full record once and rewrites its type names to
 * the ones used here. The mobile-API record and the owner's profile are cached in the same state,
 * so a fetch through one copy serves all copies. export_node folds these caches back into the
 * node. A static initialiser registers the structure-file loaders.
 */
#include "fotowellpro/structures/post.hpp"

#include <stdexcept>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/model_loaders.hpp"
#include "fotowellpro/structures/post_state.hpp"
#include "fotowellpro/structures/shortcode.hpp"

namespace fotowellpro {

namespace {

// Whatever links posts in can load them from structure files.
[[maybe_unused]] const bool loaders_registered = (register_model_structure_loaders(), true);

}  // namespace

Post::Post(FotowellProContext& context, Json node, std::optional<Profile> owner_profile)
    : context_(&context), state_(std::make_shared<State>()) {
    if (!node.is_object() || !(node.contains("shortcode") || node.contains("code")))
        throw std::invalid_argument("a post node needs \"shortcode\" or \"code\"");
    // The record an earlier export_node stored is taken up again here, which spares a request; it
    // must be copied before the node is moved away.
    if (auto found = node.find("iphone_struct"); found != node.end())
        state_->iphone_struct = *found;
    state_->node = std::move(node);
    state_->owner_profile = std::move(owner_profile);
}

Post Post::from_shortcode(FotowellProContext& context, const std::string& shortcode) {
    // The provisional node holds just the shortcode, which is all _obtain_metadata needs; the
    // fetched record then replaces it whole.
    Post post(context, Json{{"shortcode", shortcode}});
    post.state_->node = post._full_metadata();
    return post;
}

Post Post::from_mediaid(FotowellProContext& context, std::uint64_t mediaid) {
    return from_shortcode(context, mediaid_to_shortcode(mediaid));
}

Post Post::from_iphone_struct(FotowellProContext& context, const Json& media) {
    std::optional<Profile> owner;
    if (auto user = media.find("user"); user != media.end() && !user->is_null())
        owner = Profile::from_iphone_struct(context, *user);
    return Post(context, node_from_iphone_struct(media), std::move(owner));
}

std::uint64_t Post::shortcode_to_mediaid(std::string_view shortcode) {
    return fotowellpro::shortcode_to_mediaid(shortcode);
}

std::string Post::mediaid_to_shortcode(std::uint64_t mediaid) {
    return fotowellpro::mediaid_to_shortcode(mediaid);
}

std::vector<std::string> Post::supported_graphql_types() {
    return {"GraphImage", "GraphVideo", "GraphSidecar"};
}

const Json& Post::node() const {
    return state_->node;
}

std::string Post::shortcode() const {
    const Json& node = state_->node;
    auto found = node.find("shortcode");
    return json_text(found != node.end() ? *found : at_key(node, "code"));
}

std::uint64_t Post::mediaid() const {
    return json_uint64(at_key(state_->node, "id"));
}

std::optional<std::string> Post::title() const {
    try {
        return json_optional_text(_field({"title"}));
    } catch (const MissingFieldError&) {
        return std::nullopt;
    }
}

std::string Post::typename_() const {
    return json_text(_field({"__typename"}));
}

void Post::_obtain_metadata() const {
    if (state_->full_metadata)
        return;
    Json response =
        context_->doc_id_graphql_query("8845758582119845", Json{{"shortcode", shortcode()}});
    Json record = at_path(response, {"data", "xdt_shortcode_media"});
    if (record.is_null())
        throw BadResponseException("Fetching Post metadata failed.");
    const Json& type = at_key(record, "__typename");
    const std::string type_text = type.is_string() ? type.get<std::string>() : type.dump();
    if (type_text == "XDTGraphImage")
        record["__typename"] = "GraphImage";
    else if (type_text == "XDTGraphVideo")
        record["__typename"] = "GraphVideo";
    else if (type_text == "XDTGraphSidecar")
        record["__typename"] = "GraphSidecar";
    else
        throw BadResponseException("Unknown __typename in metadata: " + type_text + ".");
    // Stored before the shortcodes are compared, so after PostChangedException the new record
    // stays cached and a further call returns at once. Merging it into the node makes shortcode()
    // give the new code from then on, even for a node that only had "code", because "shortcode" is
    // looked up first.
    state_->full_metadata = record;
    if (json_text(at_key(record, "shortcode")) != shortcode()) {
        for (const auto& [key, value] : record.items())
            state_->node[key] = value;
        throw PostChangedException();
    }
}

const Json& Post::_full_metadata() const {
    _obtain_metadata();
    return *state_->full_metadata;
}

Json Post::_field(KeyPath keys) const {
    // Only a missing key leads on to the metadata; a null or other non-mapping in the middle of
    // the path already throws JsonValueError here.
    if (const Json* found = find_path(state_->node, keys))
        return *found;
    return at_path(_full_metadata(), keys);
}

// Gives a reference into the shared state, so a write through it is seen by every copy of the
// post.
Json& Post::field_in_place(KeyPath keys) const {
    if (Json* found = find_path(state_->node, keys))
        return *found;
    _obtain_metadata();
    std::string missing;
    Json* found = find_path(*state_->full_metadata, keys, &missing);
    if (!found)
        throw MissingFieldError::key(missing);
    return *found;
}

bool Post::prefers_iphone() const {
    return context_->iphone_support && context_->is_logged_in();
}

Json Post::_iphone_struct() const {
    // Both checks come before the cache, so even a record already in hand is refused without
    // iPhone support or a login.
    if (!context_->iphone_support)
        throw IPhoneSupportDisabledException("iPhone support is disabled.");
    if (!context_->is_logged_in())
        throw LoginRequiredException("Login required to access iPhone media info endpoint.");
    if (!state_->iphone_struct) {
        Json response =
            context_->get_iphone_json("api/v1/media/" + std::to_string(mediaid()) + "/info/");
        state_->iphone_struct = at_index(at_key(response, "items"), 0);
    }
    return *state_->iphone_struct;
}

Profile Post::owner_profile() const {
    if (!state_->owner_profile) {
        // A node without "owner" throws MissingFieldError here and fetches nothing; an owner
        // without "username" is taken from the full metadata instead.
        const Json& owner = at_key(state_->node, "owner");
        if (owner.is_object() && owner.contains("username"))
            state_->owner_profile = Profile(*context_, owner);
        else
            state_->owner_profile = Profile(*context_, at_key(_full_metadata(), "owner"));
    }
    return *state_->owner_profile;
}

std::string Post::owner_username() const {
    return owner_profile().username();
}

std::int64_t Post::owner_id() const {
    // An owner such as {"id": "25"} gives 25 without the request that owner_profile() could make
    // for want of a username.
    if (const Json* id = find_path(state_->node, {"owner"});
        id && id->is_object() && id->contains("id"))
        return json_int64((*id)["id"]);
    return owner_profile().userid();
}

double Post::creation_timestamp() const {
    const Json& node = state_->node;
    auto found = node.find("date");
    const Json& value = found != node.end() ? *found : at_key(node, "taken_at_timestamp");
    if (!value.is_number())
        throw JsonValueError("a post's time must be a number, got " + value.dump());
    return value.get<double>();
}

DateTime Post::date_local() const {
    return local_from_timestamp(creation_timestamp());
}

DateTime Post::date_utc() const {
    return utc_from_timestamp(creation_timestamp());
}

Json Post::export_node() const {
    Json& node = state_->node;
    // The metadata goes in first because it overwrites whole top-level keys; the owner, location
    // and mobile record set after it therefore win over whatever it holds under the same names.
    if (state_->full_metadata)
        for (const auto& [key, value] : state_->full_metadata->items())
            node[key] = value;
    if (state_->owner_profile)
        node["owner"] = state_->owner_profile->export_node();
    if (state_->location)
        node["location"] = state_->location->to_json();
    if (state_->iphone_struct)
        node["iphone_struct"] = *state_->iphone_struct;
    return node;
}

std::string Post::text() const {
    return "<Post " + shortcode() + ">";
}

}  // namespace fotowellpro
