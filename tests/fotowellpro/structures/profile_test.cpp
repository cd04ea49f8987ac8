/*
 * Checks how a Profile is found by name, id, login or mobile record, and how it fills in fields
 * its node lacks. Constructed from a node, it loads metadata on first need, has it normalised to
 * the web key names, and keeps the result for itself and its copies. When the profile cannot be
 * loaded, a search may shape the message of ProfileNotExistsException. The tests register answers
 * first, then compare values, messages and the requests sent; several answers for one path are
 * used up in order.
 */
#include <gtest/gtest.h>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "model_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::ModelTest;

constexpr const char* SEARCH_QUERY = "26347858941511777";
constexpr const char* PROFILE_QUERY = "25980296051578533";
// Compared as text with the sent variables, so key order and spacing count as well as the values.
constexpr const char* PROFILE_VARIABLES =
    R"({"id":"5","render_surface":"PROFILE",)"
    R"("__relay_internal__pv__PolarisCannesGuardianExperienceEnabledrelayprovider":true,)"
    R"("__relay_internal__pv__PolarisCASB976ProfileEnabledrelayprovider":false,)"
    R"("__relay_internal__pv__PolarisRepostsConsumptionEnabledrelayprovider":false})";

// user is raw JSON text put into the answer unquoted, so passing null gives an answer in which the
// user is missing.
std::string user_answer(const std::string& user) {
    return R"({"data": {"user": )" + user + R"(}, "status": "ok"})";
}

class ProfileTest : public ModelTest {
  protected:
    // The message of the ProfileNotExistsException that action throws.
    template <class Action>
    std::string not_exists_message(Action action) {
        try {
            action();
        } catch (const ProfileNotExistsException& error) {
            return error.what();
        }
        // Returned when action does not throw, so the comparison in the caller fails with readable
        // text. Other exception types pass through.
        return "no error";
    }
};

TEST_F(ProfileTest, FromUsernameTakesTheFirstUserMatchingInAnyCase) {
    // The whole name is compared without regard to case and the first match wins: someone_else is
    // skipped, and someone with pk 2 is taken although the exact spelling SomeOne follows with pk
    // 3.
    on_graphql(SEARCH_QUERY, R"({"data": {"xdt_api__v1__fbsearch__non_profiled_serp": {"users": [
        {"username": "someone_else", "pk": "1"}, {"username": "someone", "pk": "2"},
        {"username": "SomeOne", "pk": "3"}]}}, "status": "ok"})");
    Profile profile = Profile::from_username(context, "SomeOne");
    EXPECT_EQ(profile.node()["pk"], "2");
    EXPECT_EQ(profile.username(), "someone");
    auto requests = graphql_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(query_of(requests[0]),
              std::make_pair(std::string(SEARCH_QUERY),
                             std::string(R"({"hasQuery":true,"query":"SomeOne"})")));

    // A null data object counts as no match, not as a broken answer.
    on_graphql(SEARCH_QUERY, R"({"data": null, "status": "ok"})");
    EXPECT_EQ(not_exists_message([&] { Profile::from_username(context, "Nobody"); }),
              "Profile Nobody does not exist.");
}

TEST_F(ProfileTest, MetadataIsFetchedOnceAndNormalised) {
    on_graphql(PROFILE_QUERY, user_answer(R"({"pk": 5, "username": "ann", "media_count": 10,
        "follower_count": 20, "following_count": 30, "biography": "Hi #Tag @Bob", "is_verified": true,
        "friendship_status": {"following": true, "blocking": false}, "external_url": null})"));
    Profile profile(context, Json{{"username", "Ann"}, {"pk", "5"}});
    // Made before the first fetch, the copy must share the metadata it loads with the original;
    // otherwise the request count below would be two.
    Profile copy = profile;
    EXPECT_EQ(copy.userid(), 5);
    EXPECT_EQ(profile.mediacount(), 10);
    EXPECT_EQ(profile.followers(), 20);
    EXPECT_EQ(profile.followees(), 30);
    EXPECT_EQ(profile.igtvcount(), 0);
    EXPECT_EQ(profile.biography_hashtags(), std::vector<std::string>{"tag"});
    EXPECT_EQ(profile.biography_mentions(), std::vector<std::string>{"bob"});
    EXPECT_TRUE(profile.followed_by_viewer());
    // A key holding null gives an empty result, while full_name, which is absent, throws.
    EXPECT_EQ(profile.external_url(), std::nullopt);
    EXPECT_THROW(profile.full_name(), MissingFieldError);
    EXPECT_EQ(profile.text(), "<Profile ann (5)>");

    auto requests = graphql_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(query_of(requests[0]),
              std::make_pair(std::string(PROFILE_QUERY), std::string(PROFILE_VARIABLES)));
}

TEST(ProfileNormalisation, FillsWebKeysFromTheirMobileNames) {
    Json data = Profile::_normalize_profile_data(parse_json(R"({"pk": 1, "is_business": true,
        "category": "Shop", "hd_profile_pic_url_info": {}, "profile_pic_url": "u",
        "edge_follow": null})"));
    EXPECT_EQ(data["id"], 1);
    EXPECT_EQ(data["is_business_account"], true);
    EXPECT_EQ(data["business_category_name"], "Shop");
    // The hd record is empty here, so the plain picture address steps in; further down a filled
    // record wins, and without either source the key stays absent.
    EXPECT_EQ(data["profile_pic_url_hd"], "u");
    EXPECT_EQ(data["edge_felix_video_timeline"], Json({{"count", 0}}));
    // A key holding null counts as present; keys without a source stay absent.
    EXPECT_TRUE(data["edge_follow"].is_null());
    EXPECT_FALSE(data.contains("edge_followed_by"));
    EXPECT_FALSE(data.contains("edge_owner_to_timeline_media"));

    // A friendship status that is absent, null or empty must give the same six false flags.
    for (const char* friendship :
         {"", R"(, "friendship_status": null)", R"(, "friendship_status": {})"}) {
        Json flags = Profile::_normalize_profile_data(
            parse_json(R"({"id": 1)" + std::string(friendship) + "}"));
        for (const char* key :
             {"followed_by_viewer", "follows_viewer", "blocked_by_viewer", "has_blocked_viewer",
              "has_requested_viewer", "requested_by_viewer"})
            EXPECT_EQ(flags[key], false) << key << friendship;
    }
    Json info = Profile::_normalize_profile_data(parse_json(
        R"({"hd_profile_pic_url_info": {"url": "hd"}, "profile_pic_url": "u", "id": 1})"));
    EXPECT_EQ(info["profile_pic_url_hd"], "hd");
    EXPECT_FALSE(Profile::_normalize_profile_data(Json{{"id", 1}}).contains("profile_pic_url_hd"));
}

// The search result picks the message. No users gives the plain text, one gives the singular form,
// and seven are cut to the first five names. A user equal to the wanted name apart from case, as
// Ann for ann, means that the profile seems to exist but failed to load.
TEST_F(ProfileTest, AnUnknownProfileNamesSimilarOnesFromATopSearch) {
    struct Case {
        const char* users;
        const char* message;
    } cases[] = {
        {"{}", "Profile ann does not exist."},
        {R"({"users": [{"user": {"pk": 1, "username": "anna"}}]})",
         "Profile ann does not exist.\nThe most similar profile is: anna."},
        {R"({"users": [{"user": {"pk": 1, "username": "a1"}}, {"user": {"pk": 2, "username": "a2"}},
            {"user": {"pk": 3, "username": "a3"}}, {"user": {"pk": 4, "username": "a4"}},
            {"user": {"pk": 5, "username": "a5"}}, {"user": {"pk": 6, "username": "a6"}},
            {"user": {"pk": 7, "username": "a7"}}]})",
         "Profile ann does not exist.\nThe most similar profiles are: a1, a2, a3, a4, a5."},
        {R"({"users": [{"user": {"pk": 1, "username": "bob"}}, {"user": {"pk": 2, "username": "Ann"}}]})",
         "Profile ann seems to exist, but could not be loaded."},
    };
    on_graphql(PROFILE_QUERY, "{}", 404);
    // The answers are queued in the order of the cases, and the loop below uses one per case, so
    // both loops must run over the same order.
    for (const auto& c : cases)
        service.on("GET", "/web/search/topsearch/", Answer::json(c.users));
    for (const auto& c : cases) {
        EXPECT_EQ(not_exists_message([&] {
                      Profile(context, Json{{"username", "ann"}, {"id", 5}}).mediacount();
                  }),
                  c.message);
    }
    auto searches = service.requests_to("/web/search/topsearch/");
    ASSERT_EQ(searches.size(), 4u);
    EXPECT_EQ(searches[0].query, "context=blended&query=ann&include_reel=False&__a=1");

    // A response without "data" is as good as not found.
    on_graphql(PROFILE_QUERY, R"({"status": "ok"})");
    // No new search answer is registered, so the last one, which contains Ann, is used again and
    // explains the expected message.
    EXPECT_EQ(not_exists_message([&] {
                  Profile(context, Json{{"username", "ann"}, {"id", 5}}).mediacount();
              }),
              "Profile ann seems to exist, but could not be loaded.");
}

// An answer with a null user settles the question, so no search for similar names follows, unlike
// after the 404 above.
TEST_F(ProfileTest, AMissingUserIsReportedWithoutSearching) {
    on_graphql(PROFILE_QUERY, user_answer("null"));
    Profile profile(context, Json{{"username", "ann"}, {"id", "5"}});
    EXPECT_EQ(not_exists_message([&] { profile.followers(); }), "Profile ann does not exist.");
    EXPECT_TRUE(service.requests_to("/web/search/topsearch/").empty());
}

TEST_F(ProfileTest, ProfilePictureFromTheMobileApiFallsBackWithAReport) {
    service.on("GET", "/api/v1/users/5/info/",
               Answer::json(
                   R"({"user": {"hd_profile_pic_url_info": {"url": "hd.jpg"}}, "status": "ok"})"));
    service.on("GET", "/api/v1/users/6/info/", Answer::json(R"({"user": {}, "status": "ok"})"));
    // Id 5 leads to a mobile record with a picture and id 6 to one without it. The node's address
    // is used when logged out and, with a report, when the mobile record lacks the key.
    Json node{{"username", "ann"}, {"id", "5"}, {"profile_pic_url_hd", "web.jpg"}};
    EXPECT_EQ(Profile(context, node).profile_pic_url(), "web.jpg");
    log_in();
    Profile profile(context, node);
    EXPECT_EQ(profile.profile_pic_url(), "hd.jpg");
    EXPECT_EQ(profile.get_profile_pic_url(), "hd.jpg");
    // Both picture accessors read one held mobile record.
    EXPECT_EQ(service.requests_to("/api/v1/users/5/info/").size(), 1u);
    EXPECT_EQ(profile.export_node()["iphone_struct"],
              parse_json(R"({"hd_profile_pic_url_info": {"url": "hd.jpg"}})"));

    node["id"] = "6";
    EXPECT_EQ(Profile(context, node).profile_pic_url(), "web.jpg");
    EXPECT_EQ(test.errors,
              std::vector<std::string>{
                  "Unable to fetch high quality profile pic: 'hd_profile_pic_url_info'"});
    EXPECT_TRUE(graphql_requests().empty());
}

TEST_F(ProfileTest, PublicStoryAnswerIsKeptOnlyWhenTrue) {
    on_graphql(PROFILE_QUERY,
               user_answer(R"({"id": "5", "username": "ann", "followed_by_viewer": true})"));
    const char* hash = "9ca88e465c3f866a76f7adee3871bdd8";
    // The false answer is not kept, so a later read asks again; once true arrives it stays. The
    // four reads below therefore cost two story queries, which with the metadata request makes
    // three.
    on_graphql(hash, R"({"data": {"user": {"has_public_story": false}}, "status": "ok"})");
    on_graphql(hash, R"({"data": {"user": {"has_public_story": true}}, "status": "ok"})");
    Profile profile(context, Json{{"username", "ann"}, {"id", "5"}});
    EXPECT_FALSE(profile.has_public_story());
    EXPECT_TRUE(profile.has_viewable_story());
    EXPECT_TRUE(profile.has_public_story());
    EXPECT_TRUE(profile.has_public_story());
    auto requests = graphql_requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(query_of(requests[0]).first, PROFILE_QUERY);
    EXPECT_EQ(query_of(requests[1]),
              std::make_pair(
                  std::string(hash),
                  std::string(R"({"user_id":5,"include_chaining":false,"include_reel":false,)"
                              R"("include_suggested_users":false,"include_logged_out_extras":true,)"
                              R"("include_highlight_reels":false})")));
    EXPECT_EQ(requests[1].header("Referer"), "https://www.instagram.com/ann/");
}

TEST_F(ProfileTest, FromIdIsServedFromTheContextCache) {
    const char* hash = "7c16654f22c819fb63d1183034a5162f";
    on_graphql(
        hash,
        R"({"data": {"user": {"reel": {"owner": {"id": "5", "username": "ann"}}}}, "status": "ok"})");
    // This null answer would make the second from_id call throw if it reached the service. Served
    // from the cache, that call leaves the answer for id 6.
    on_graphql(hash, user_answer("null"));
    Profile first = Profile::from_id(context, 5);
    Profile second = Profile::from_id(context, 5);
    EXPECT_EQ(second.username(), "ann");
    EXPECT_EQ(first, second);
    auto requests = graphql_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(query_of(requests[0]).second,
              R"({"user_id":"5","include_chaining":false,"include_reel":true,)"
              R"("include_suggested_users":false,"include_logged_out_extras":false,)"
              R"("include_highlight_reels":false})");

    EXPECT_EQ(not_exists_message([&] { Profile::from_id(context, 6); }),
              "No profile found, the user may have blocked you (ID: 6).");
    // A failed lookup leaves nothing in the cache under its id.
    EXPECT_EQ(context.profile_id_cache.count(6), 0u);
}

TEST_F(ProfileTest, OwnProfileNeedsALogin) {
    // The login check comes before any request.
    EXPECT_THROW(Profile::own_profile(context), LoginRequiredException);
    EXPECT_TRUE(service.requests().empty());
    log_in();
    on_graphql("d6f4427fbe92d846298cf93df0b937d3",
               user_answer(R"({"id": "42", "username": "viewer"})"));
    EXPECT_EQ(Profile::own_profile(context).userid(), 42);
    EXPECT_EQ(query_of(graphql_requests().at(0)).second, "{}");
}

TEST_F(ProfileTest, MobileRecordBuildsAProfileAndExportLeavesConnectionsOut) {
    Json media = parse_json(R"({"pk": 5, "username": "Ann", "is_private": true, "full_name": "A",
        "profile_pic_url": "p.jpg"})");
    Profile profile = Profile::from_iphone_struct(context, media);
    EXPECT_TRUE(profile.is_private());
    EXPECT_EQ(profile.profile_pic_url_no_iphone(), "p.jpg");
    EXPECT_EQ(profile.export_node()["iphone_struct"], media);
    // full_name is required of a mobile record, so a record without it is refused at construction.
    media.erase("full_name");
    EXPECT_THROW(Profile::from_iphone_struct(context, media), MissingFieldError);

    // The export drops the first three edge keys and the video timeline; edge_follow with its
    // count stays.
    Profile full(context, parse_json(R"({"username": "a", "id": 1, "edge_media_collections": {},
        "edge_owner_to_timeline_media": {}, "edge_saved_media": {}, "edge_felix_video_timeline": {},
        "edge_follow": {"count": 1}})"));
    EXPECT_EQ(full.export_node(),
              parse_json(R"({"username": "a", "id": 1, "edge_follow": {"count": 1}})"));
    // A user name alone is not enough; the node also needs an id.
    EXPECT_THROW(Profile(context, Json{{"username", "a"}}), std::invalid_argument);
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace fotowellpro
