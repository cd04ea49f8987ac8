/*
 * Builds the sequences that hang off a profile: its posts, saved and tagged posts, reels,
 * followers and related accounts. Most functions load the full record first, then hand
 * NodeIterator a query, a function that finds the connection in a response, and one that wraps
 * each node. These lambdas keep a pointer to the context, which must outlive the iterator, and
 * some also keep a cheap copy of the profile. get_similar_accounts differs in that it does nothing
 * until its first element is requested.
 */
#include "fotowellpro/structures/profile_collections.hpp"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {
namespace {

// Returns a function that walks the given keys down a response. The keys are copied into strings
// because that function is used after this call has returned.
auto extract(KeyPath keys) {
    std::vector<std::string> path(keys.begin(), keys.end());
    return [path](const Json& response) {
        const Json* at = &response;
        std::string walked;
        for (const auto& key : path) {
            // Records the path so far for the error text: if "data" exists but "user" does not,
            // the message names "data.user".
            walked += (walked.empty() ? "" : ".") + key;
            auto found = at->find(key);
            if (found == at->end())
                throw BadResponseException("The answer has no \"" + walked + "\".");
            at = &*found;
        }
        return *at;
    };
}

// Shared by the logged-in and the anonymous timeline query in get_posts.
Json timeline_data() {
    return Json{{"count", 12},
                {"include_relationship_info", true},
                {"latest_besties_reel_media", true},
                {"latest_reel_media", true}};
}

void require_login(const Profile& profile, const char* message) {
    if (!profile.context().is_logged_in())
        throw LoginRequiredException(message);
}

}  // namespace

// Tells whether a post is later than the current first one. The comparison is strict, so a post
// with the same timestamp does not take over; with no current first, any post qualifies.
bool _is_newest(const Post& post, const std::optional<Post>& current_first) {
    if (!current_first)
        return true;
    // Local wall-clock fields repeat an hour when the clocks go back; UTC
    // fields order the instants themselves.
    auto key = [](const DateTime& time) {
        // Fields are compared from the largest unit down, so the last day of 2020 sorts before the
        // first of 2021. The tuple refers into its argument, so the DateTime must live as long as
        // the tuple is used.
        return std::tie(time.year, time.month, time.day, time.hour, time.minute, time.second,
                        time.microsecond);
    };
    DateTime mine = post.date_utc();
    DateTime theirs = current_first->date_utc();
    return key(mine) > key(theirs);
}

NodeIterator<Post> get_posts(const Profile& profile) {
    // Fetching here makes an unknown profile fail at this call and gives the anonymous branch the
    // connection it passes on.
    profile._obtain_metadata();
    FotowellProContext* context = &profile.context();
    if (context->is_logged_in()) {
        // With a login, the timeline is queried by username and its nodes have the mobile-API
        // shape, hence from_iphone_struct. No first page is passed.
        return NodeIterator<Post>(
            *context, std::nullopt,
            extract({"data", "xdt_api__v1__feed__user_timeline_graphql_connection"}),
            [context](const Json& node) { return Post::from_iphone_struct(*context, node); },
            Json{{"data", timeline_data()}, {"username", profile.username()}},
            profile.profile_page(), std::nullopt, _is_newest, "7898261790222653");
    }
    // Without a login, the query goes by user id, and the connection already in the profile's
    // record is handed over as the first data. Each post gets this profile as its owner.
    return NodeIterator<Post>(
        *context, std::nullopt, extract({"data", "user", "edge_owner_to_timeline_media"}),
        [context, profile](const Json& node) { return Post(*context, node, profile); },
        Json{{"data", timeline_data()}, {"id", profile.userid()}}, profile.profile_page(),
        profile._metadata({"edge_owner_to_timeline_media"}), _is_newest, "7950326061742207");
}

NodeIterator<Post> get_saved_posts(const Profile& profile) {
    FotowellProContext* context = &profile.context();
    // Being logged in is not enough: the session's name must equal this profile's. An unset name
    // counts as an empty string.
    if (profile.username() != context->username.value_or(""))
        throw LoginRequiredException("Login as " + profile.username() +
                                     " required to get that profile's saved posts.");
    return NodeIterator<Post>(
        *context, "f883d95537fbcd400f466f63d42bd8a1", extract({"data", "user", "edge_saved_media"}),
        [context](const Json& node) { return Post(*context, node); },
        Json{{"id", profile.userid()}}, profile.profile_page());
}

NodeIterator<Post> get_tagged_posts(const Profile& profile) {
    profile._obtain_metadata();
    FotowellProContext* context = &profile.context();
    return NodeIterator<Post>(
        *context, "e31a871f7301132ceaab56507a66bbb7",
        extract({"data", "user", "edge_user_to_photos_of_you"}),
        [context, profile](const Json& node) {
            // The id can arrive as a string or as a number, so both forms are converted before
            // comparing.
            const Json& owner_id = node.at("owner").at("id");
            std::int64_t id = owner_id.is_string() ? std::stoll(owner_id.get<std::string>())
                                                   : owner_id.get<std::int64_t>();
            // The tagged profile is not necessarily the author. It is passed as the owner only
            // when the ids agree; otherwise the post is built from its node alone.
            if (id == profile.userid())
                return Post(*context, node, profile);
            return Post(*context, node);
        },
        Json{{"id", profile.userid()}}, profile.profile_page(), std::nullopt, _is_newest);
}

NodeIterator<Post> get_reels(const Profile& profile) {
    profile._obtain_metadata();
    FotowellProContext* context = &profile.context();
    return NodeIterator<Post>(
        *context, std::nullopt, extract({"data", "xdt_api__v1__clips__user__connection_v2"}),
        [context](const Json& node) {
            // Only the media's code is taken from the node, and the post is built from that.
            return Post::from_shortcode(*context, node.at("media").at("code").get<std::string>());
        },
        Json{{"data",
              {{"page_size", 12},
               {"include_feed_video", true},
               {"target_user_id", std::to_string(profile.userid())}}}},
        profile.profile_page(), std::nullopt, _is_newest, "7845543455542541");
}

// Like the anonymous timeline, it starts from the connection held in the profile's record; the
// referer is the profile page with "channel/" appended.
NodeIterator<Post> get_igtv_posts(const Profile& profile) {
    profile._obtain_metadata();
    FotowellProContext* context = &profile.context();
    return NodeIterator<Post>(
        *context, "bc78b344a68ed16dd5d7f264681c4c76",
        extract({"data", "user", "edge_felix_video_timeline"}),
        [context, profile](const Json& node) { return Post(*context, node, profile); },
        Json{{"id", profile.userid()}}, profile.profile_page() + "channel/",
        profile._metadata({"edge_felix_video_timeline"}), _is_newest);
}

NodeIterator<Hashtag> get_followed_hashtags(const Profile& profile) {
    // Checked before the full record is loaded, so a call without a login fails without sending
    // anything.
    require_login(profile, "Login required to get a profile's followed hashtags.");
    profile._obtain_metadata();
    FotowellProContext* context = &profile.context();
    return NodeIterator<Hashtag>(
        *context, "e6306cc3dbe69d6a82ef8b5f8654c50b",
        extract({"data", "user", "edge_following_hashtag"}),
        [context](const Json& node) { return Hashtag(*context, node); },
        Json{{"id", std::to_string(profile.userid())}}, profile.profile_page());
}

namespace {

// Common body of get_followers and get_followees, which differ only in message, query and edge
// name. The login check precedes any request.
NodeIterator<Profile> profiles_of(const Profile& profile, const char* login_message,
                                  const char* query_hash, const char* edge) {
    require_login(profile, login_message);
    profile._obtain_metadata();
    FotowellProContext* context = &profile.context();
    return NodeIterator<Profile>(
        *context, query_hash, extract({"data", "user", edge}),
        [context](const Json& node) { return Profile(*context, node); },
        Json{{"id", std::to_string(profile.userid())}}, profile.profile_page());
}

}  // namespace

NodeIterator<Profile> get_followers(const Profile& profile) {
    return profiles_of(profile, "Login required to get a profile's followers.",
                       "37479f2b8209594dde7facb0d904896a", "edge_followed_by");
}

NodeIterator<Profile> get_followees(const Profile& profile) {
    return profiles_of(profile, "Login required to get a profile's followees.",
                       "58712303d941c6855d4e888c5f0cd22f", "edge_follow");
}

// The login check and the query both wait for the first element, so their exceptions surface
// during iteration and not at this call.
LazySequence<Profile> get_similar_accounts(const Profile& profile) {
    struct Walk {
        std::optional<Json> edges;
        std::size_t index = 0;
    };
    // Held by shared_ptr so that copies of the lambda advance one common position and use one
    // fetched list.
    auto walk = std::make_shared<Walk>();
    return LazySequence<Profile>([profile, walk]() -> std::optional<Profile> {
        FotowellProContext& context = profile.context();
        if (!walk->edges) {
            require_login(profile, "Login required to get a profile's similar accounts.");
            profile._obtain_metadata();
            Json response = context.graphql_query(
                "ad99dd9d3646cc3c0dda65debcd266a7",
                Json{{"user_id", std::to_string(profile.userid())}, {"include_chaining", true}},
                profile.profile_page());
            // Assigned only once the whole path has been found, so after a failure another call
            // would query again.
            walk->edges = response.at("data").at("user").at("edge_chaining").at("edges");
        }
        // With two edges, the third call returns nullopt, and so does each call after it.
        if (walk->index >= walk->edges->size())
            return std::nullopt;
        return Profile(context, (*walk->edges)[walk->index++].at("node"));
    });
}

}  // namespace fotowellpro
