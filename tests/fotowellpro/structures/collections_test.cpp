/*
 * Drives the getters that turn a profile into a lazy walk over posts, followers, hashtags or
 * similar accounts, against a scripted service. A test first registers the answers, with
 * script_metadata for the profile record and on_graphql for the pages, then walks the iterator and
 * compares the items and the requests the service recorded. Timing is part of what is checked:
 * whether a query or a login error comes when the iterator is built or when it is first advanced.
 * The last test leaves the service aside and compares posts by time in a zone with clock changes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/profile_collections.hpp"
#include "model_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::ModelTest;
using fotowell::testing::RecordedRequest;

constexpr const char* PROFILE_QUERY = "25980296051578533";
// Spliced in after an edges list to mark the last page, so that a walk ends without asking for
// more.
constexpr const char* END = R"("page_info": {"has_next_page": false})";

std::string user_answer(const std::string& user) {
    return R"({"data": {"user": )" + user + R"(}, "status": "ok"})";
}

// A web post node of owner 5 with the given shortcode and timestamp.
std::string post_edge(const std::string& shortcode, int date, int owner = 5) {
    // The owner carries an id but no username, so a test that reads the username shows that it
    // came from elsewhere.
    return R"({"node": {"shortcode": ")" + shortcode + R"(", "taken_at_timestamp": )" +
           std::to_string(date) + R"(, "owner": {"id": ")" + std::to_string(owner) + R"("}}})";
}

class CollectionsTest : public ModelTest {
  protected:
    // Holds just the username and id, so a getter that needs more has to fetch the record set up
    // by script_metadata. The id 5 matches the default owner of post_edge.
    Profile ann() { return Profile(context, Json{{"username", "ann"}, {"id", "5"}}); }

    // The full record of ann, fetched by the getters that need metadata.
    void script_metadata(const std::string& extra = "") {
        // extra is spliced inside the user object after the username, so it has to start with a
        // comma.
        on_graphql(PROFILE_QUERY, user_answer(R"({"pk": "5", "username": "ann")" + extra + "}"));
    }

    // The requests after the metadata fetch.
    std::vector<RecordedRequest> collection_requests() const {
        std::vector<RecordedRequest> found;
        for (const auto& request : graphql_requests())
            if (query_of(request).first != PROFILE_QUERY)
                found.push_back(request);
        return found;
    }
};

TEST_F(CollectionsTest, LoggedInPostsUseTheMobileTimelineAndTrackTheNewest) {
    log_in();
    script_metadata();
    on_graphql("7898261790222653",
               R"({"data": {"xdt_api__v1__feed__user_timeline_graphql_connection": {"edges": [
        {"node": {"code": "A", "pk": "1", "media_type": 1, "taken_at": 100, "like_count": 0, "has_liked": false}},
        {"node": {"code": "B", "pk": "2", "media_type": 1, "taken_at": 300, "like_count": 0, "has_liked": false}},
        {"node": {"code": "C", "pk": "3", "media_type": 1, "taken_at": 200, "like_count": 0, "has_liked": false}}],
        )" + std::string(END) +
                   R"(}}, "status": "ok"})");
    auto posts = get_posts(ann());
    std::vector<std::string> codes;
    while (auto post = posts.next())
        codes.push_back(post->shortcode());
    EXPECT_EQ(codes, (std::vector<std::string>{"A", "B", "C"}));
    // first_item is the newest item seen, not the first one returned: the dates are 100, 300 and
    // 200, so B wins.
    EXPECT_EQ(posts.first_item()->shortcode(), "B");

    auto requests = collection_requests();
    ASSERT_EQ(requests.size(), 1u);
    auto [doc_id, variables] = query_of(requests[0]);
    EXPECT_EQ(doc_id, "7898261790222653");
    // rfind with position 0 can match at the start alone, which makes this a starts-with check;
    // the variables after the username are left open.
    EXPECT_EQ(variables.rfind(R"({"data":{"count":12,"include_relationship_info":true,)"
                              R"("latest_besties_reel_media":true,"latest_reel_media":true},)"
                              R"("username":"ann")",
                              0),
              0u)
        << variables;
    EXPECT_EQ(requests[0].header("Referer"), "https://www.instagram.com/ann/");
}

TEST_F(CollectionsTest, AnonymousPostsStartFromTheRecordsConnection) {
    script_metadata(R"(, "edge_owner_to_timeline_media": {"count": 2, "edges": [)" +
                    post_edge("A", 100) + "," + post_edge("B", 200) +
                    R"(], "page_info": {"has_next_page": true, "end_cursor": "c1"}})");
    on_graphql("7950326061742207", user_answer(R"({"edge_owner_to_timeline_media": {"edges": [)" +
                                               post_edge("C", 50) + "], " + END + "}}"));
    auto posts = get_posts(ann());
    EXPECT_EQ(posts.next()->shortcode(), "A");
    EXPECT_EQ(posts.next()->owner_username(), "ann");
    // Two items have come out of the record itself, so no collection query has been sent yet; the
    // next call needs C and sends it.
    EXPECT_TRUE(collection_requests().empty());
    EXPECT_EQ(posts.next()->shortcode(), "C");
    EXPECT_FALSE(posts.next());
    // The newest date is kept across pages: 200 for B beats both 100 for A and the later fetched
    // 50 for C.
    EXPECT_EQ(posts.first_item()->shortcode(), "B");

    auto requests = collection_requests();
    ASSERT_EQ(requests.size(), 1u);
    auto [doc_id, variables] = query_of(requests[0]);
    EXPECT_EQ(doc_id, "7950326061742207");
    EXPECT_EQ(variables.rfind(R"({"data":{"count":12,"include_relationship_info":true,)"
                              R"("latest_besties_reel_media":true,"latest_reel_media":true},)"
                              R"("id":5)",
                              0),
              0u)
        << variables;
}

// A record whose connection holds only its count starts the walk with the
// first page query; an answer without the connection is a bad response that
// names where the connection should be.
TEST_F(CollectionsTest, ConnectionsOfTheRecordOrTheAnswerThatHoldNoPages) {
    struct Case {
        const char* edge;
        const char* query;
        std::function<NodeIterator<Post>(const Profile&)> walk;
    };
    const Case cases[] = {
        {"edge_owner_to_timeline_media", "7950326061742207", get_posts},
        {"edge_felix_video_timeline", "bc78b344a68ed16dd5d7f264681c4c76", get_igtv_posts},
    };
    script_metadata(R"(, "edge_owner_to_timeline_media": {"count": 1},)"
                    R"( "edge_felix_video_timeline": {"count": 1})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        const std::string edge = c.edge;
        // The walk gets the page, then an answer without the connection.
        on_graphql(c.query, user_answer(R"({")" + edge + R"(": {"edges": [)" + post_edge("A", 1) +
                                        "], " + END + "}}"));
        on_graphql(c.query, user_answer("{}"));
        // Requests pile up over both cases, so the count is taken before the walk and compared
        // with one more after it.
        const std::size_t before = collection_requests().size();
        auto posts = c.walk(ann());
        EXPECT_EQ(posts.next()->shortcode(), "A");
        EXPECT_FALSE(posts.next());
        EXPECT_EQ(collection_requests().size(), before + 1);

        try {
            // Consumes the second scripted answer. The first page is requested while the iterator
            // is built, so the error comes from this call and no next() is needed.
            c.walk(ann());
            ADD_FAILURE() << "no error";
        } catch (const BadResponseException& error) {
            EXPECT_EQ(std::string(error.what()), "The answer has no \"data.user." + edge + "\".");
        }
    }
}

TEST_F(CollectionsTest, LoggedInAndAnonymousPostsResumeFromDifferentFiles) {
    script_metadata(R"(, "edge_owner_to_timeline_media": {"edges": [], )" + std::string(END) + "}");
    on_graphql(
        "7898261790222653",
        R"({"data": {"xdt_api__v1__feed__user_timeline_graphql_connection": {"edges": [], )" +
            std::string(END) + R"(}}, "status": "ok"})");
    Profile profile = ann();
    // Taken before log_in and from the same profile object, so that the login state is the one
    // thing that differs between the two magic values.
    std::string anonymous = get_posts(profile).magic();
    log_in();
    EXPECT_NE(get_posts(profile).magic(), anonymous);
}

// Getters whose first query goes out when the iterator is built.
TEST_F(CollectionsTest, QueriesVariablesAndReferersOfEachCollection) {
    struct Case {
        const char* name;
        std::function<std::size_t(const Profile&)> walk;
        const char* query;
        const char* answer_path;
        const char* variables;
        const char* referer;
    };
    // Generic and by value, so that it fits whatever iterator type a getter returns and can use it
    // up.
    auto count = [](auto iterator) {
        std::size_t n = 0;
        while (iterator.next())
            ++n;
        return n;
    };
    // An answer_path starting with user/ lies under data.user, the reels one directly under data.
    // The prefixes pin the type of the id as well: a number 5 for tagged and saved posts, a text
    // "5" for the others.
    const std::vector<Case> cases = {
        {"tagged", [&](const Profile& p) { return count(get_tagged_posts(p)); },
         "e31a871f7301132ceaab56507a66bbb7", "user/edge_user_to_photos_of_you", R"({"id":5)",
         "https://www.instagram.com/ann/"},
        {"saved", [&](const Profile& p) { return count(get_saved_posts(p)); },
         "f883d95537fbcd400f466f63d42bd8a1", "user/edge_saved_media", R"({"id":5)",
         "https://www.instagram.com/ann/"},
        {"hashtags", [&](const Profile& p) { return count(get_followed_hashtags(p)); },
         "e6306cc3dbe69d6a82ef8b5f8654c50b", "user/edge_following_hashtag", R"({"id":"5")",
         "https://www.instagram.com/ann/"},
        {"followers", [&](const Profile& p) { return count(get_followers(p)); },
         "37479f2b8209594dde7facb0d904896a", "user/edge_followed_by", R"({"id":"5")",
         "https://www.instagram.com/ann/"},
        {"followees", [&](const Profile& p) { return count(get_followees(p)); },
         "58712303d941c6855d4e888c5f0cd22f", "user/edge_follow", R"({"id":"5")",
         "https://www.instagram.com/ann/"},
        {"reels", [&](const Profile& p) { return count(get_reels(p)); }, "7845543455542541",
         "xdt_api__v1__clips__user__connection_v2",
         R"({"data":{"page_size":12,"include_feed_video":true,"target_user_id":"5"})",
         "https://www.instagram.com/ann/"},
    };
    // Saved posts are given out only to the profile's own login, so the context has to be ann with
    // id 5 here and not the user set by log_in.
    context.username = "ann";
    context.user_id = "5";
    script_metadata();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.answer_path;
        std::string connection = R"({"edges": [], )" + std::string(END) + "}";
        // substr(5) drops the user/ prefix: user/edge_follow becomes data.user.edge_follow in the
        // answer.
        std::string body =
            path.rfind("user/", 0) == 0
                ? user_answer(R"({")" + path.substr(5) + R"(": )" + connection + "}")
                : R"({"data": {")" + path + R"(": )" + connection + R"(}, "status": "ok"})";
        on_graphql(c.query, body);
        service.clear_requests();
        EXPECT_EQ(c.walk(ann()), 0u);
        auto requests = collection_requests();
        ASSERT_EQ(requests.size(), 1u);
        auto [query, variables] = query_of(requests[0]);
        EXPECT_EQ(query, c.query);
        EXPECT_EQ(variables.rfind(c.variables, 0), 0u) << variables;
        EXPECT_EQ(requests[0].header("Referer"), c.referer);
    }
}

TEST_F(CollectionsTest, TaggedPostsKeepTheProfileOnlyAsTheirOwnOwner) {
    script_metadata();
    on_graphql("e31a871f7301132ceaab56507a66bbb7",
               user_answer(R"({"edge_user_to_photos_of_you": {"edges": [)" + post_edge("A", 1) +
                           "," + post_edge("B", 2, 7) + "], " + END + "}}"));
    auto posts = get_tagged_posts(ann());
    EXPECT_EQ(posts.next()->owner_id(), 5);
    // This answer holds nothing, and 7 stands in B's own node alone, so owner_id below cannot have
    // taken the id of the walked profile.
    on_graphql("8845758582119845", "{}");
    Post other = *posts.next();
    service.clear_requests();
    EXPECT_EQ(other.owner_id(), 7);
    EXPECT_EQ(posts.first_item()->shortcode(), "B");
}

TEST_F(CollectionsTest, LoginIsCheckedBeforeAnyRequest) {
    Profile profile = ann();
    // Thrown by the getter call itself, unlike get_similar_accounts below, which waits for next().
    EXPECT_THROW(get_followers(profile), LoginRequiredException);
    EXPECT_THROW(get_followees(profile), LoginRequiredException);
    EXPECT_THROW(get_followed_hashtags(profile), LoginRequiredException);
    // Being logged in is not enough for saved posts: log_in uses another user than ann, and the
    // message names the one required.
    log_in();
    try {
        get_saved_posts(profile);
        ADD_FAILURE() << "saved posts of another user";
    } catch (const LoginRequiredException& error) {
        EXPECT_STREQ(error.what(), "Login as ann required to get that profile's saved posts.");
    }
    // Not even the profile record was fetched, as the check comes first; this looks at the whole
    // request list and not at collection_requests.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CollectionsTest, SimilarAccountsFailOnlyWhenWalked) {
    auto logged_out = get_similar_accounts(ann());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_THROW(logged_out.next(), LoginRequiredException);

    log_in();
    script_metadata();
    on_graphql("ad99dd9d3646cc3c0dda65debcd266a7",
               user_answer(R"({"edge_chaining": {"edges": [{"node": {"username": "bo",
               "id": "8"}}]}})"));
    auto similar = get_similar_accounts(ann()).to_vector();
    ASSERT_EQ(similar.size(), 1u);
    EXPECT_EQ(similar[0].username(), "bo");
    auto requests = collection_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(query_of(requests[0]).second, R"({"user_id":"5","include_chaining":true})");
    EXPECT_EQ(requests[0].header("Referer"), "https://www.instagram.com/ann/");
}

TEST_F(CollectionsTest, NewestPostIsTheLaterInstantAcrossClockChanges) {
    const char* saved = std::getenv("TZ");
    // Copied into a string, because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // mine is the candidate and theirs the post it is compared with. In the first case mine is
    // 2400 seconds later although the local clock reads 02:10 against 02:30, so comparing local
    // clock times would give the wrong answer.
    struct Case {
        std::int64_t mine, theirs;
        bool newest;
    };
    // Berlin's clocks go back at 01:00 UTC on 2026-10-25 and forward at 01:00
    // UTC on 2026-03-29.
    const std::vector<Case> cases = {
        {1792890600, 1792888200, true},   // 01:10 UTC (02:10 CET) after 00:30 UTC (02:30 CEST)
        {1792888200, 1792890600, false},  // and the other way round
        {1792890000, 1792889999, true},   // first second of CET after the last of CEST
        {1774746060, 1774745940, true},   // 01:01 UTC (03:01 CEST) after 00:59 UTC (01:59 CET)
        {1792888200, 1792888200, false},  // the same instant is not newer
    };
    auto post = [this](std::int64_t date) {
        return Post(context, parse_json(post_edge("X", int(date))).at("node"));
    };
    // EXPECT and not ASSERT, so a failed case does not return early and the zone is still restored
    // below.
    for (const Case& item : cases)
        EXPECT_EQ(_is_newest(post(item.mine), post(item.theirs)), item.newest)
            << item.mine << " vs " << item.theirs;
    // A variable that was not set before is removed again, not left empty, and the final tzset
    // makes the C library take up the restored zone.
    if (previous)
        ::setenv("TZ", previous->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace fotowellpro
