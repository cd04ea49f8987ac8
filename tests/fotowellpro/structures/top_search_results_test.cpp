/*
 * One search answer with users, places and hashtags is read through all accessors of the result,
 * which have to share a single request. The lists mix complete entries with incomplete ones to
 * show which are skipped, which are kept and which raise an error.
 */
#include <gtest/gtest.h>

#include "fotowellpro/structures/top_search_results.hpp"
#include "model_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::ModelTest;

class TopSearchResultsTest : public ModelTest {};

TEST_F(TopSearchResultsTest, ReadsProfilesPlacesAndHashtagsFromOneSearch) {
    service.on("GET", "/web/search/topsearch/", Answer::json(R"({
        "users": [{"user": {"pk": 5, "id": 7, "username": "abc"}},
                  {"user": {"pk": 6, "username": "xab"}}, {"user": {"pk": 8, "username": "Abc"}}],
        "places": [{"place": {"slug": "town", "location": {"pk": "3", "name": "Town", "lat": 1.5}}},
                   {"place": {"location": {"pk": 4, "name": "Village"}}},
                   {"place": {"location": {"name": "Nowhere"}}}],
        "hashtags": [{"hashtag": {"name": "abc", "id": 1}}, {"hashtag": {"name": ""}},
                     {"hashtag": {"id": 2}}],
        "status": "ok"})"));
    TopSearchResults results(context, "ab");
    EXPECT_EQ(results.searchstring(), "ab");

    auto profiles = results.get_profiles().to_vector();
    ASSERT_EQ(profiles.size(), 3u);
    // The entry has pk 5 and id 7, and pk wins.
    EXPECT_EQ(profiles[0].userid(), 5);
    // The prefix must match at the start and in the same case: xab contains ab but does not begin
    // with it, and Abc differs in its capital.
    EXPECT_EQ(results.get_prefixed_usernames().to_vector(), std::vector<std::string>{"abc"});

    auto places = results.get_locations();
    // The slug stands beside the location, not inside it, and the id may be text or a number. A
    // latitude without a longitude is kept by itself.
    EXPECT_EQ(places.next(), PostLocation(3, "Town", "town", std::nullopt, 1.5, std::nullopt));
    EXPECT_EQ(places.next(),
              PostLocation(4, "Village", std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    // Places are read one at a time, so the entry without a pk raises its error only when it is
    // reached, after two good ones. This is why next() is used here instead of to_vector().
    EXPECT_THROW(places.next(), MissingFieldError);

    // The plain names leave out the empty one, while the hashtag objects keep it. The entry
    // without a name is left out of both.
    EXPECT_EQ(results.get_hashtag_strings().to_vector(), std::vector<std::string>{"abc"});
    auto hashtags = results.get_hashtags().to_vector();
    ASSERT_EQ(hashtags.size(), 2u);
    EXPECT_EQ(hashtags[0].name(), "abc");
    EXPECT_EQ(hashtags[1].name(), "");

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "context=blended&query=ab&include_reel=False&__a=1");
}

TEST_F(TopSearchResultsTest, MissingListsYieldNothing) {
    // An answer without any of the lists is valid and gives empty sequences, not an error.
    service.on("GET", "/web/search/topsearch/", Answer::json(R"({"status": "ok"})"));
    TopSearchResults results(context, "x");
    EXPECT_TRUE(results.get_profiles().to_vector().empty());
    EXPECT_TRUE(results.get_prefixed_usernames().to_vector().empty());
    EXPECT_TRUE(results.get_locations().to_vector().empty());
    EXPECT_TRUE(results.get_hashtags().to_vector().empty());
}

}  // namespace
}  // namespace fotowellpro
