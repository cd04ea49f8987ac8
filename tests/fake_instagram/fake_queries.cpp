#include "fake_instagram/fake_queries.hpp"

#include <algorithm>
#include <cctype>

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
constexpr const char* kOwnProfileHash = "d6f4427fbe92d846298cf93df0b937d3";

Json ok(Json data) {
    return Json{{"data", std::move(data)}, {"status", "ok"}};
}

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
        if (lower(text_of(variables, "query")) == FAKE_USERNAME)
            users.push_back(fake_user_search_entry());
        return ok(Json{{"xdt_api__v1__fbsearch__non_profiled_serp", Json{{"users", users}}}});
    }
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
        Json page = Json{{"edges", Json::array()}, {"page_info", {{"has_next_page", false}}}};
        if (lower(text_of(variables, "username")) == FAKE_USERNAME)
            page = feeds.profile.iphone_page(text_of(variables, "after"));
        return ok(Json{{"xdt_api__v1__feed__user_timeline_graphql_connection", page}});
    }
    if (doc_id == kPostDoc) {
        const std::string shortcode = text_of(variables, "shortcode");
        for (const FakeFeed* feed : {&feeds.profile, &feeds.hashtag})
            if (auto post = feed->find_by_shortcode(shortcode))
                return ok(Json{{"xdt_shortcode_media", feed->web_node(*post)}});
        return ok(Json{{"xdt_shortcode_media", nullptr}});
    }
    return std::nullopt;
}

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
        return ok(Json{{"user", fake_user_search_entry()}});
    }
    return std::nullopt;
}

}  // namespace fotowell::fake_instagram
