/*
 * Builds profile handles from several kinds of response and loads the rest of an account's data on
 * demand. A handle starts with whatever node its source supplied; _metadata answers from that node
 * and calls _obtain_metadata when a key is missing, which replaces the node with the normalized
 * full record. The mobile record is held separately and loaded by _iphone_struct. All of this sits
 * in one State that copies of a handle share, so a fetch through one copy shows in the others.
 */
#include "fotowellpro/structures/profile.hpp"

#include <stdexcept>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/top_search_results.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {

// Reached through a shared_ptr, which is why const methods of Profile can fill it in.
struct Profile::State {
    Json node;
    // Set only after node holds the full record; while false, _obtain_metadata may still send its
    // query.
    bool has_full_metadata = false;
    std::optional<Json> iphone_struct;
    // Only a true answer is kept: a story may appear later.
    bool has_public_story = false;
};

Profile::Profile(FotowellProContext& context, Json node)
    : context_(&context), state_(std::make_shared<State>()) {
    // Either id key will do, since _obtain_metadata falls back to "pk". The username is required
    // because that method reads it while preparing its query, and a missing one would lead back
    // into the same method.
    if (!node.is_object() || !node.contains("username") ||
        !(node.contains("id") || node.contains("pk")))
        throw std::invalid_argument("a profile node needs \"username\" and \"id\" or \"pk\"");
    // Copied out before the node is moved away below, as a moved-from node can no longer be
    // searched.
    if (auto found = node.find("iphone_struct"); found != node.end())
        state_->iphone_struct = *found;
    state_->node = std::move(node);
}

// Resolves a name through the search query and accepts only a full match that ignores case: "Foo"
// finds "foo" but not "foo_bar". The first match wins. A response without the expected users array
// ends in the same exception as a search with no match.
Profile Profile::from_username(FotowellProContext& context, const std::string& username) {
    Json response = context.doc_id_graphql_query("26347858941511777",
                                                 Json{{"hasQuery", true}, {"query", username}});
    const Json* data = response.is_object() ? find_path(response, {"data"}) : nullptr;
    const Json* users = nullptr;
    if (data && json_truthy(*data))
        users = find_path(*data, {"xdt_api__v1__fbsearch__non_profiled_serp", "users"});
    if (users && users->is_array()) {
        const std::string wanted = unicode_lower(username);
        for (const Json& user : *users) {
            const Json* name = user.is_object() ? find_path(user, {"username"}) : nullptr;
            if (name && name->is_string() && unicode_lower(name->get<std::string>()) == wanted)
                return Profile(context, user);
        }
    }
    throw ProfileNotExistsException("Profile " + username + " does not exist.");
}

Profile Profile::from_id(FotowellProContext& context, std::int64_t profile_id) {
    // The cache holds std::any, and the pointer form of any_cast yields null for another type, so
    // such an entry falls through to the query. A hit returns a copy that shares its State with
    // the cached handle.
    if (auto cached = context.profile_id_cache.find(profile_id);
        cached != context.profile_id_cache.end())
        if (const auto* profile = std::any_cast<Profile>(&cached->second))
            return *profile;
    Json response = context.graphql_query("7c16654f22c819fb63d1183034a5162f",
                                          Json{{"user_id", std::to_string(profile_id)},
                                               {"include_chaining", false},
                                               {"include_reel", true},
                                               {"include_suggested_users", false},
                                               {"include_logged_out_extras", false},
                                               {"include_highlight_reels", false}});
    // The user object serves as the existence test, while the profile itself is built from the
    // owner nested in its reel.
    const Json& user = at_path(response, {"data", "user"});
    if (!json_truthy(user))
        throw ProfileNotExistsException("No profile found, the user may have blocked you (ID: " +
                                        std::to_string(profile_id) + ").");
    Profile profile(context, at_path(user, {"reel", "owner"}));
    context.profile_id_cache[profile_id] = profile;
    return profile;
}

// Renames mobile-API keys to the web names the accessors look up. Passing the whole record as
// "iphone_struct" lets the constructor store it, so _iphone_struct needs no request for this
// profile.
Profile Profile::from_iphone_struct(FotowellProContext& context, const Json& media) {
    Json node{{"id", at_key(media, "pk")},
              {"username", at_key(media, "username")},
              {"is_private", at_key(media, "is_private")},
              {"full_name", at_key(media, "full_name")},
              {"profile_pic_url_hd", at_key(media, "profile_pic_url")},
              {"iphone_struct", media}};
    return Profile(context, std::move(node));
}

Profile Profile::own_profile(FotowellProContext& context) {
    if (!context.is_logged_in())
        throw LoginRequiredException("Login required to access own profile.");
    Json response = context.graphql_query("d6f4427fbe92d846298cf93df0b937d3", Json::object());
    return Profile(context, at_path(response, {"data", "user"}));
}

// The referenced node is overwritten when _obtain_metadata succeeds, so do not keep references to
// values inside it across calls that may fetch.
const Json& Profile::node() const {
    return state_->node;
}

bool Profile::has_full_metadata() const {
    return state_->has_full_metadata;
}

// Returns a copy, because a later fetch replaces the node and would leave a reference into it
// dangling. A path the full record also lacks goes to at_path and causes no second query, since
// the flag is set by then.
Json Profile::_metadata(KeyPath keys) const {
    if (const Json* found = find_path(state_->node, keys))
        return *found;
    _obtain_metadata();
    return at_path(state_->node, keys);
}

void Profile::_obtain_metadata() const {
    if (state_->has_full_metadata)
        return;
    const Json& node = state_->node;
    const Json* id = find_path(node, {"id"});
    // An id that is present but empty or zero is passed over in favour of "pk".
    if (!id || !json_truthy(*id))
        id = &at_key(node, "pk");
    // Both strings are taken from the old node, which is replaced at the end. username() cannot
    // recurse into this method, because the constructor made sure the key exists.
    const std::string user_id = std::to_string(json_int64(*id));
    const std::string name = username();

    Json record;
    try {
        Json response = context_->doc_id_graphql_query(
            "25980296051578533",
            Json{
                {"id", user_id},
                {"render_surface", "PROFILE"},
                {"__relay_internal__pv__PolarisCannesGuardianExperienceEnabledrelayprovider", true},
                {"__relay_internal__pv__PolarisCASB976ProfileEnabledrelayprovider", false},
                {"__relay_internal__pv__PolarisRepostsConsumptionEnabledrelayprovider", false}});
        if (response.is_null())
            throw QueryReturnedNotFoundException("empty response");
        const Json& data = at_key(response, "data");
        const Json* user = data.is_object() ? find_path(data, {"user"}) : nullptr;
        if (!user || user->is_null())
            throw ProfileNotExistsException("Profile " + name + " does not exist.");
        record = *user;
    } catch (const QueryReturnedNotFoundException&) {
        throw_profile_not_found(*context_, name);
    } catch (const MissingFieldError&) {
        throw_profile_not_found(*context_, name);
    }
    // Normalizing comes first and may throw; the node and the flag then stay as they were, and the
    // next call tries again.
    state_->node = _normalize_profile_data(record);
    state_->has_full_metadata = true;
}

// Works on a copy and fills only absent keys, so a web value always wins over its mobile
// counterpart. For example, a media_count of 7 without the web key becomes
// edge_owner_to_timeline_media {"count": 7}, the shape mediacount() reads.
Json Profile::_normalize_profile_data(const Json& record) {
    if (!record.is_object())
        throw JsonValueError(std::string("a user record must be a mapping, got ") +
                             record.type_name());
    Json data = record;
    auto absent = [&data](const char* key) { return !data.contains(key); };
    auto present = [&data](const char* key) { return data.contains(key); };
    if (absent("id") && present("pk"))
        data["id"] = data["pk"];
    if (absent("edge_owner_to_timeline_media") && present("media_count"))
        data["edge_owner_to_timeline_media"] = Json{{"count", data["media_count"]}};
    // There is no mobile key to copy from here, so the count falls back to 0 and igtvcount() still
    // finds its path.
    if (absent("edge_felix_video_timeline"))
        data["edge_felix_video_timeline"] = Json{{"count", 0}};
    if (absent("edge_followed_by") && present("follower_count"))
        data["edge_followed_by"] = Json{{"count", data["follower_count"]}};
    if (absent("edge_follow") && present("following_count"))
        data["edge_follow"] = Json{{"count", data["following_count"]}};
    if (absent("is_business_account") && present("is_business"))
        data["is_business_account"] = data["is_business"];
    if (absent("business_category_name") && present("category"))
        data["business_category_name"] = data["category"];

    // Stays an empty object when the status is missing or not a mapping, which turns every flag
    // derived from it into false.
    Json friendship = Json::object();
    if (auto found = data.find("friendship_status");
        found != data.end() && found->is_object() && !found->empty())
        friendship = *found;
    auto from_friendship = [&](const char* key, const char* source) {
        if (absent(key))
            data[key] = friendship.contains(source) ? friendship[source] : Json(false);
    };
    // The two records see the relation from opposite ends: "following" means the viewer follows
    // this profile, so it fills followed_by_viewer, and "followed_by" fills follows_viewer.
    from_friendship("followed_by_viewer", "following");
    from_friendship("follows_viewer", "followed_by");
    from_friendship("blocked_by_viewer", "blocking");
    if (absent("has_blocked_viewer"))
        data["has_blocked_viewer"] = false;
    from_friendship("has_requested_viewer", "incoming_request");
    from_friendship("requested_by_viewer", "outgoing_request");

    // Prefers the large picture's address and settles for the ordinary one; with neither, the key
    // stays absent.
    if (absent("profile_pic_url_hd")) {
        const Json* info = find_path(data, {"hd_profile_pic_url_info"});
        if (info && info->is_object() && info->contains("url"))
            data["profile_pic_url_hd"] = (*info)["url"];
        else if (present("profile_pic_url"))
            data["profile_pic_url_hd"] = data["profile_pic_url"];
    }
    return data;
}

// Both checks come before the lookup of the held record, so a record already stored is also
// refused when iPhone support is off or nobody is logged in.
Json Profile::_iphone_struct() const {
    if (!context_->iphone_support)
        throw IPhoneSupportDisabledException("iPhone support is disabled.");
    if (!context_->is_logged_in())
        throw LoginRequiredException("Login required to access iPhone profile info endpoint.");
    if (!state_->iphone_struct) {
        Json response =
            context_->get_iphone_json("api/v1/users/" + std::to_string(userid()) + "/info/");
        state_->iphone_struct = at_key(response, "user");
    }
    return *state_->iphone_struct;
}

// Loads the full record first, so an unknown profile fails there before the story query is sent. A
// false answer is asked for again on each call.
bool Profile::has_public_story() const {
    if (!state_->has_public_story) {
        _obtain_metadata();
        Json response = context_->graphql_query("9ca88e465c3f866a76f7adee3871bdd8",
                                                Json{{"user_id", userid()},
                                                     {"include_chaining", false},
                                                     {"include_reel", false},
                                                     {"include_suggested_users", false},
                                                     {"include_logged_out_extras", true},
                                                     {"include_highlight_reels", false}},
                                                profile_page());
        state_->has_public_story =
            json_truthy(at_path(response, {"data", "user", "has_public_story"}));
    }
    return state_->has_public_story;
}

// Tries the mobile record only when it is enabled and the session is logged in. The two exception
// kinds caught here are reported through the context and lead to the web picture; others pass to
// the caller.
std::string Profile::profile_pic_url() const {
    if (context_->iphone_support && context_->is_logged_in()) {
        try {
            return json_text(at_path(_iphone_struct(), {"hd_profile_pic_url_info", "url"}));
        } catch (const FotowellProException& error) {
            context_->error(std::string("Unable to fetch high quality profile pic: ") +
                            error.what());
        } catch (const MissingFieldError& error) {
            context_->error(std::string("Unable to fetch high quality profile pic: ") +
                            error.what());
        }
    }
    return profile_pic_url_no_iphone();
}

std::string Profile::profile_page() const {
    return std::string("https://") + WEB_HOST + "/" + username() + "/";
}

// Edits a copy, so the shared node keeps its connections. A profile rebuilt from the export
// fetches the full record when mediacount() is asked for, but gets its mobile record back through
// the constructor.
Json Profile::export_node() const {
    Json node = state_->node;
    for (const char* key : {"edge_media_collections", "edge_owner_to_timeline_media",
                            "edge_saved_media", "edge_felix_video_timeline"})
        node.erase(key);
    if (state_->iphone_struct)
        node["iphone_struct"] = *state_->iphone_struct;
    return node;
}

}  // namespace fotowellpro
