/*
 * Walks pages of sections through the iterator and compares the codes that come out with the
 * requests that reach a fake service. The fixture links the service, a host map over it and a
 * context that uses the map's transport, so a test can count requests and read their queries.
 * Pages come in two ways: handed over as first data, or served wrapped in the envelope that
 * extract_recent opens again.
 */
#include "fotowellpro/iterators/section_iterator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iterator_fixtures.hpp"
#include "support/fake_service.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::TestContext;

// A page of sections, each a row of medias {"code": ...}.
Json sections_page(const std::vector<std::vector<std::string>>& rows, bool more,
                   const std::string& next_max_id = "") {
    Json sections = Json::array();
    for (const auto& row : rows) {
        Json medias = Json::array();
        for (const std::string& code : row)
            medias.push_back({{"media", {{"code", code}}}});
        sections.push_back({{"layout_content", {{"medias", medias}}}});
    }
    Json page = {{"sections", sections}, {"more_available", more}};
    // With no cursor the key is left out entirely, so the page looks like a last one rather than
    // one with an empty cursor.
    if (!next_max_id.empty())
        page["next_max_id"] = next_max_id;
    return page;
}

Json extract_recent(const Json& response) {
    return response.at("data").at("recent");
}

std::string answer_with(const Json& page) {
    return to_json_compact(Json{{"data", {{"recent", page}}}, {"status", "ok"}});
}

class SectionIteratorTest : public ::testing::Test {
  protected:
    // The order of these three members matters: hosts is built from service and test from hosts,
    // and C++ initializes members in the order of declaration.
    FakeService service;
    FakeHostMap hosts{service};
    TestContext test{fotowell::testing::quick_options(hosts.transport())};

    SectionIterator<std::string> iterate(std::optional<Json> first_data) {
        return SectionIterator<std::string>(
            test.context, extract_recent,
            [](const Json& media) { return media.at("code").get<std::string>(); },
            "explore/tags/cats/", std::move(first_data));
    }
};

std::vector<std::string> drain(SectionIterator<std::string>& iterator) {
    std::vector<std::string> codes;
    while (auto code = iterator.next())
        codes.push_back(*code);
    return codes;
}

TEST_F(SectionIteratorTest, FirstDataSectionsAreWalkedInOrderWithoutRequests) {
    auto iterator = iterate(sections_page({{"a", "b", "c"}, {"d", "e"}}, false));
    EXPECT_EQ(drain(iterator), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_FALSE(iterator.next());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(SectionIteratorTest, MoreAvailableFetchesTheNextPageByItsCursor) {
    service.on("GET", "/explore/tags/cats/",
               Answer::json(answer_with(sections_page({{"f"}}, false))));
    auto iterator = iterate(sections_page({{"a", "b", "c"}, {"d", "e"}}, true, "QVFC"));
    // The first page holds 3 + 2 = 5 medias, so five calls use it up without a request and the
    // sixth has to fetch.
    for (int i = 0; i < 5; ++i)
        iterator.next();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(iterator.next(), "f");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].query, "__a=1&__d=dis&max_id=QVFC");
    EXPECT_EQ(test.rate().waits, std::vector<std::string>{"other"});
    EXPECT_FALSE(iterator.next());
}

TEST_F(SectionIteratorTest, EmptyOrMissingFirstDataFetchesTheFirstPage) {
    service.on("GET", "/explore/tags/cats/",
               Answer::json(answer_with(sections_page({{"x"}}, false))));
    for (std::optional<Json> first : {std::optional<Json>(), std::optional<Json>(Json::object())}) {
        // Requests are cleared for each round, so the count of one below belongs to this iterator
        // alone.
        service.clear_requests();
        auto iterator = iterate(first);
        // Nothing has called next() yet, so this request comes from the constructor.
        ASSERT_EQ(service.requests().size(), 1u);
        EXPECT_EQ(service.requests()[0].query, "__a=1&__d=dis");
        EXPECT_EQ(drain(iterator), std::vector<std::string>{"x"});
    }
}

TEST_F(SectionIteratorTest, SectionsWithoutMediasAreSkipped) {
    service.on("GET", "/explore/tags/cats/",
               Answer::json(answer_with(sections_page({{}, {"z"}, {}}, false))));
    // The trailing empty section must not end the walk: after "b" the iterator still has to see
    // more_available and fetch the page with "z".
    auto iterator = iterate(sections_page({{}, {"a"}, {}, {}, {"b"}, {}}, true, "next"));
    EXPECT_EQ(drain(iterator), (std::vector<std::string>{"a", "b", "z"}));
}

TEST_F(SectionIteratorTest, APageWithoutItsEntriesIsAnError) {
    // Construction stands outside EXPECT_THROW: a page with one entry missing is accepted at
    // first, and the error appears only on next().
    auto no_sections = iterate(Json{{"more_available", false}});
    EXPECT_THROW(no_sections.next(), Json::out_of_range);
    auto no_flag = iterate(Json{{"sections", Json::array()}});
    EXPECT_THROW(no_flag.next(), Json::out_of_range);
}

}  // namespace
}  // namespace fotowellpro
