/*
 * Maps a query's document id or hash to a JSON answer built from the feeds, the profile records
 * and the stories. Both answer functions compare the key with the constants below, read what they
 * need from the variables and wrap the result in the same envelope. An unknown key gives nullopt,
 * while a known query about an unknown name still gives a normal answer with null or empty
 * content. The caller has to consult query_needs_session before answer_query_hash, which checks
 * the session itself for just one query.
 */
#include "fake_instagram/fake_queries.hpp"

#include <algorithm>
#include <cctype>

#include "fake_instagram/fake_collections.hpp"
#include "fake_instagram/fake_private_profile.hpp"
#include "fake_instagram/fake_stories.hpp"

namespace fotowell::fake_instagram {
namespace {

constexpr const char* kSearchDoc = "26347858941511777";
constexpr const char* kProfileDoc = "25980296051578533";
// The service's built-in configuration moves the profile query to this one.
constexpr const char* kMovedProfileDoc = "27937681195819736";
constexpr const char* kTimelineDoc = "7950326061742207";
constexpr const char* kLoggedInTimelineDoc = "7898261790222653";
constexpr const char* kPostDoc = "8845758582119845";
constexpr const char* kHashtagPostsHash = "9b498c08113f1e09617a1703c22b2f32";
// The own-profile query doubles as the first page of the signed-in user's feed.
constexpr const char* kOwnProfileHash = "d6f4427fbe92d846298cf93df0b937d3";
constexpr const char* kReelsDoc = "7845543455542541";
constexpr const char* kStoriesTrayHash = "d15efd8c0c5b23f0ef71f18bf363c704";
constexpr const char* kReelsMediaHash = "303a4ae99711322310f25250d988f3b7";
constexpr const char* kHighlightsHash = "7c16654f22c819fb63d1183034a5162f";
constexpr const char* kHighlightItemsHash = "45246d3fe16ccc6577e0bd297a5db1ab";
constexpr const char* kSavedHash = "f883d95537fbcd400f466f63d42bd8a1";
constexpr const char* kTaggedHash = "e31a871f7301132ceaab56507a66bbb7";
constexpr const char* kIgtvHash = "bc78b344a68ed16dd5d7f264681c4c76";
constexpr const char* kExploreHash = "df0dcc250c2b18d9fd27c5581ef33c7c";

// The envelope shared by the answers here, including those that report a null user or post.
Json ok(Json data) {
    return Json{{"data", std::move(data)}, {"status", "ok"}};
}

// Ids may arrive as JSON strings or integers; both become the same text, so "42" and 42 compare
// equal. A missing key or a value of another type gives an empty string.
std::string text_of(const Json& variables, const char* key) {
    auto found = variables.find(key);
    if (found == variables.end())
        return "";
    if (found->is_string())
        return found->get<std::string>();
    if (found->is_number_integer())
        return std::to_string(found->get<std::int64_t>());
    return "";
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool names_fake_user(const Json& variables, const char* key) {
    return text_of(variables, key) == std::to_string(FAKE_USER_ID);
}

}  // namespace

std::optional<Json> answer_doc_id_query(const FakeFeeds& feeds, const std::string& doc_id,
                                        const Json& variables) {
    if (doc_id == kSearchDoc) {
        Json users = Json::array();
        // Only the whole name matches, in either case: "Private_User" finds the private profile,
        // "private" finds nobody.
        if (lower(text_of(variables, "query")) == FAKE_USERNAME)
            users.push_back(fake_user_search_entry());
        if (lower(text_of(variables, "query")) == FAKE_PRIVATE_USERNAME)
            users.push_back(fake_private_user_search_entry());
        return ok(Json{{"xdt_api__v1__fbsearch__non_profiled_serp", Json{{"users", users}}}});
    }
    // Has to come before the general profile branch, which would answer the private user's id with
    // a null user.
    if ((doc_id == kProfileDoc || doc_id == kMovedProfileDoc) &&
        text_of(variables, "id") == std::to_string(FAKE_PRIVATE_USER_ID))
        return ok(Json{{"user", fake_private_user_record()}});
    if (doc_id == kProfileDoc || doc_id == kMovedProfileDoc) {
        if (!names_fake_user(variables, "id"))
            return ok(Json{{"user", nullptr}});
        return ok(Json{{"user", fake_user_record(feeds.profile)}});
    }
    if (doc_id == kTimelineDoc) {
        if (!names_fake_user(variables, "id"))
            return ok(Json{{"user", nullptr}});
        return ok(Json{{"user", Json{{"edge_owner_to_timeline_media",
                                      feeds.profile.web_page(text_of(variables, "after"))}}}});
    }
    if (doc_id == kLoggedInTimelineDoc) {
        // An unknown name gets this empty last page instead of a null user, as this answer has no
        // user object to set to null.
        Json page = Json{{"edges", Json::array()}, {"page_info", {{"has_next_page", false}}}};
        if (lower(text_of(variables, "username")) == FAKE_USERNAME)
            page = feeds.profile.iphone_page(text_of(variables, "after"));
        return ok(Json{{"xdt_api__v1__feed__user_timeline_graphql_connection", page}});
    }
    if (doc_id == kReelsDoc) {
        Json page = Json{{"edges", Json::array()}, {"page_info", {{"has_next_page", false}}}};
        // The user id sits one level down, in the "data" object of the variables. The empty object
        // as default makes a missing "data" read as an unknown user.
        if (text_of(variables.value("data", Json::object()), "target_user_id") ==
            std::to_string(FAKE_USER_ID))
            page = fake_clips_page(feeds.profile);
        return ok(Json{{"xdt_api__v1__clips__user__connection_v2", page}});
    }
    if (doc_id == kPostDoc) {
        const std::string shortcode = text_of(variables, "shortcode");
        // The profile feed is searched first, so a shortcode present in both feeds is answered
        // from there.
        for (const FakeFeed* feed : {&feeds.profile, &feeds.hashtag})
            if (auto post = feed->find_by_shortcode(shortcode)) {
                // This query names the types with a prefix the feeds leave out.
                Json node = feed->web_node(*post);
                node["__typename"] = "XDT" + node["__typename"].get<std::string>();
                return ok(Json{{"xdt_shortcode_media", std::move(node)}});
            }
        return ok(Json{{"xdt_shortcode_media", nullptr}});
    }
    return std::nullopt;
}

// The own-profile query is left out because it answers without a session too, with a null user.
// Hashtag, tagged and IGTV queries are open to all. A new query that needs a login has to be added
// to this list.
bool query_needs_session(const std::string& query_hash) {
    for (const char* hash : {kStoriesTrayHash, kReelsMediaHash, kHighlightsHash,
                             kHighlightItemsHash, kSavedHash, kExploreHash})
        if (query_hash == hash)
            return true;
    return false;
}

// valid_session matters only to the own-profile query; the other branches answer whether it is set
// or not.
std::optional<Json> answer_query_hash(const FakeFeeds& feeds, const std::string& query_hash,
                                      const Json& variables, bool valid_session) {
    if (query_hash == kHashtagPostsHash) {
        if (lower(text_of(variables, "tag_name")) != FAKE_HASHTAG)
            return ok(Json{{"hashtag", nullptr}});
        return ok(Json{{"hashtag", Json{{"edge_hashtag_to_media",
                                         feeds.hashtag.web_page(text_of(variables, "after"))}}}});
    }
    if (query_hash == kOwnProfileHash) {
        if (!valid_session)
            return ok(Json{{"user", nullptr}});
        // The search entry gives the user's basic fields and the feed page is added to it. The
        // cursor has a name of its own here, not "after" as in the other paged queries.
        Json user = fake_user_search_entry();
        user["edge_web_feed_timeline"] =
            feeds.profile.web_page(text_of(variables, "fetch_media_item_cursor"));
        return ok(Json{{"user", std::move(user)}});
    }
    if (query_hash == kStoriesTrayHash)
        return ok(Json{{"user", fake_stories_tray()}});
    // A missing list of ids is passed on as JSON null, for which the stories code returns an empty
    // list. The highlights query below gets a null user in the same way.
    if (query_hash == kReelsMediaHash)
        return ok(Json{{"reels_media", fake_reels_media(variables.value("reel_ids", Json()))}});
    if (query_hash == kHighlightsHash)
        return ok(Json{{"user", fake_highlights_user(variables.value("user_id", Json()))}});
    if (query_hash == kHighlightItemsHash)
        return ok(Json{{"reels_media", fake_highlight_reels_media(
                                           variables.value("highlight_reel_ids", Json()))}});
    if (query_hash == kExploreHash)
        return ok(Json{{"user", Json{{"edge_web_discover_media",
                                      feeds.hashtag.web_page(text_of(variables, "after"))}}}});
    // These three queries have the same shape, a user holding one connection, and differ in the
    // edge name and the source of the page. A new one of this kind needs a row here and, unless it
    // shows the hashtag feed, a case in the page choice below.
    const std::pair<const char*, const char*> user_connections[] = {
        {kSavedHash, "edge_saved_media"},
        {kTaggedHash, "edge_user_to_photos_of_you"},
        {kIgtvHash, "edge_felix_video_timeline"}};
    for (const auto& [hash, edge] : user_connections) {
        if (query_hash != hash)
            continue;
        if (!names_fake_user(variables, "id"))
            return ok(Json{{"user", nullptr}});
        // Saved and tagged posts both show the hashtag feed and follow the "after" cursor; the
        // IGTV page is drawn from the profile feed and ignores the cursor.
        Json page = query_hash == kIgtvHash ? fake_igtv_page(feeds.profile)
                                            : feeds.hashtag.web_page(text_of(variables, "after"));
        return ok(Json{{"user", Json{{edge, std::move(page)}}}});
    }
    return std::nullopt;
}

}  // namespace fotowell::fake_instagram
