/*
 * Walks paged listings over a fake HTTP service and checks the items handed out, the requests sent
 * and the records used to resume a walk. The fixture connects the context to the service, which
 * picks each page by the cursor in the request. An iterator takes its first page from ready data
 * or queries it at construction, and asks for a later page once the one in hand is used up. Some
 * tests freeze an iterator and thaw the record into another, which must be unused and built from
 * the same query.
 */
#include "fotowellpro/iterators/node_iterator.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/exceptions.hpp"
#include "iterator_fixtures.hpp"
#include "support/fake_service.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::connection_page;
using fotowell::testing::extract_media;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::graphql_answer;
using fotowell::testing::RecordedRequest;
using fotowell::testing::TestContext;
using fotowell::testing::TestItem;
using fotowell::testing::wrap_node;

// The order of the members matters: hosts is built from service, test takes its transport from
// hosts, and context refers into test.
class NodeIteratorTest : public ::testing::Test {
  protected:
    FakeService service;
    FakeHostMap hosts{service};
    TestContext test{fotowell::testing::quick_options(hosts.transport())};
    FotowellProContext& context = test.context;

    // Without first_data the constructor already sends a query, so the pages have to be served
    // before this is called. With it, a test can start in the middle of a listing and control
    // exactly which requests follow.
    NodeIterator<TestItem> by_hash(Json variables, std::optional<Json> first_data = std::nullopt,
                                   NodeIterator<TestItem>::IsFirst is_first = nullptr) {
        return NodeIterator<TestItem>(context, "qh", extract_media, wrap_node, std::move(variables),
                                      "https://www.instagram.com/alice/", std::move(first_data),
                                      std::move(is_first));
    }

    // Answers GraphQL queries by their cursor: pages[""] without one.
    void serve_pages(const std::string& method, std::map<std::string, Json> pages) {
        // When the pages are served by POST, a GET query still meets this error, so an iterator
        // using the wrong method fails visibly. For GET pages the next registration takes its
        // place.
        service.on("GET", "/graphql/query", Answer::json("{}", 500));
        service.on(method, "/graphql/query", [pages](const RecordedRequest& request) {
            // GET queries carry their variables in the URL, POST queries in the form body.
            auto variables =
                request.method == "GET" ? request.param("variables") : request.field("variables");
            Json parsed = parse_json(variables.value_or("{}"));
            // A first query has no "after" member and so looks up the page stored under the empty
            // string.
            std::string after = parsed.value("after", "");
            auto page = pages.find(after);
            // A cursor the test did not plan for gets an error, not some default page, so a wrong
            // cursor cannot pass unnoticed.
            if (page == pages.end())
                return Answer::json("{}", 500);
            return Answer::json(graphql_answer(page->second));
        });
    }

    // The flag form selects the request body over the URL as the source. A request without
    // variables adds "-", which keeps one entry per request and the positions aligned.
    std::vector<std::string> variables_sent(bool form) {
        std::vector<std::string> sent;
        for (const RecordedRequest& request : service.requests())
            sent.push_back(form ? request.field("variables").value_or("-")
                                : request.param("variables").value_or("-"));
        return sent;
    }
};

// Takes items until next() returns nothing. If next() throws, the exception passes through and the
// ids gathered so far are lost, so tests that need both run their own loop.
std::vector<std::string> drain(NodeIterator<TestItem>& iterator) {
    std::vector<std::string> ids;
    while (auto item = iterator.next())
        ids.push_back(item->id);
    return ids;
}

TEST_F(NodeIteratorTest, FirstDataOfOnePageYieldsItsNodesWithoutRequests) {
    auto iterator = by_hash({{"id", "1"}}, connection_page(1, 3, false));
    // The fixture writes 99 into every page, whatever nodes it holds, so this shows that count()
    // reports the listing's own figure and not the three nodes present.
    EXPECT_EQ(iterator.count(), 99);
    EXPECT_EQ(drain(iterator), (std::vector<std::string>{"n1", "n2", "n3"}));
    EXPECT_EQ(iterator.total_index(), 3);
    // Asking again after the end has to stay harmless: still no item, and, as the next check
    // shows, no request.
    EXPECT_FALSE(iterator.next());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(NodeIterator<TestItem>::page_length(), 12);
}

// Peeking shows what next() hands out while it is on the page in hand, and
// never fetches a page or moves the walk.
TEST_F(NodeIteratorTest, PeekShowsTheNextItemOfThePageInHandOnly) {
    serve_pages("GET",
                {{"", connection_page(1, 2, true, "c1")}, {"c1", connection_page(3, 3, false)}});
    auto iterator = by_hash({{"id", "1"}});
    std::vector<std::string> peeked_then_taken;
    for (;;) {
        const std::size_t requests = service.requests().size();
        // peek() stands between two readings of the request count, so a fetch made by it would
        // show at once, before next() makes one of its own.
        const auto peeked = iterator.peek();
        EXPECT_EQ(service.requests().size(), requests);
        const auto taken = iterator.next();
        if (!taken)
            break;
        // Each entry pairs the peeked id with the taken one, with "-" for an empty peek. At the
        // page border this gives "->n3": nothing to see before the call, then n3 from the page
        // that next() fetched.
        peeked_then_taken.push_back((peeked ? peeked->id : "-") + ">" + taken->id);
    }
    // The first item of the second page could not be seen before its page came.
    EXPECT_EQ(peeked_then_taken, (std::vector<std::string>{"n1>n1", "n2>n2", "->n3"}));
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(iterator.total_index(), 3);
}

TEST_F(NodeIteratorTest, QueryHashPagesMergeThePagingVariablesIntoTheQuerysOwn) {
    serve_pages("GET",
                {{"", connection_page(1, 2, true, "c1")}, {"c1", connection_page(3, 4, false)}});
    // The query brings its own "first" of 50, which the page length of 12 must replace, while "id"
    // and "include" go out unchanged.
    auto iterator = by_hash({{"id", "123"}, {"first", 50}, {"include", true}});
    // The first page is fetched at construction, the second only when needed.
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(drain(iterator), (std::vector<std::string>{"n1", "n2", "n3", "n4"}));

    // The variables are compared as text, so the order of the members counts too: "first" keeps
    // its place and "after" is added at the end.
    EXPECT_EQ(variables_sent(false),
              (std::vector<std::string>{R"({"id":"123","first":12,"include":true})",
                                        R"({"id":"123","first":12,"include":true,"after":"c1"})"}));
    for (const RecordedRequest& request : service.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.param("query_hash"), "qh");
        EXPECT_EQ(request.header("referer"), "https://www.instagram.com/alice/");
    }
}

TEST_F(NodeIteratorTest, DocumentIdPagesSendTheRelayFlagAndFullCursorSet) {
    serve_pages("POST", {{"", connection_page(1, 1, true, "c1")},
                         {"c1", connection_page(2, 2, true, "c2")},
                         {"c2", connection_page(3, 3, false)}});
    // With a document id in place of the query hash, the pages are requested by POST. No first
    // data is given, so the constructor sends the first of the three queries.
    NodeIterator<TestItem> iterator(context, std::nullopt, extract_media, wrap_node,
                                    {{"id", "123"}, {"first", 3}}, "https://www.instagram.com/bob/",
                                    std::nullopt, nullptr, "777");
    EXPECT_EQ(drain(iterator), (std::vector<std::string>{"n1", "n2", "n3"}));

    const std::string flag = R"("__relay_internal__pv__PolarisFeedShareMenurelayprovider":false)";
    // The first query keeps the caller's "first" of 3, and only the later ones ask for 12. Those
    // also send "before" and "last" as explicit nulls next to the cursor.
    EXPECT_EQ(
        variables_sent(true),
        (std::vector<std::string>{
            R"({"id":"123","first":3,)" + flag + "}",
            R"({"id":"123","first":12,)" + flag + R"(,"after":"c1","before":null,"last":null})",
            R"({"id":"123","first":12,)" + flag + R"(,"after":"c2","before":null,"last":null})"}));
    for (const RecordedRequest& request : service.requests()) {
        EXPECT_EQ(request.field("doc_id"), "777");
        EXPECT_EQ(request.header("referer"), "https://www.instagram.com/bob/");
    }
}

TEST_F(NodeIteratorTest, ARepeatedOrEmptyNextPageEndsTheWalk) {
    // Both pages claim a successor, so has_next_page alone would keep the walk going. The repeated
    // page equals the one already in hand; the empty one comes from the range 1 to 0, for which
    // the fixture adds no edges.
    const std::pair<const char*, Json> cases[] = {
        {"repeated", connection_page(1, 2, true, "c1")},
        {"empty", connection_page(1, 0, true, "c2")},
    };
    for (const auto& [name, next_page] : cases) {
        SCOPED_TRACE(name);
        service.clear_requests();
        serve_pages("GET", {{"c1", next_page}});
        // The first page is handed in, so the single request counted below is the one for "c1". A
        // walk that accepted the repeated page would ask for "c1" again and again.
        auto iterator = by_hash(Json::object(), connection_page(1, 2, true, "c1"));
        EXPECT_EQ(drain(iterator), (std::vector<std::string>{"n1", "n2"}));
        EXPECT_EQ(service.requests().size(), 1u);
        EXPECT_EQ(iterator.total_index(), 2);
    }
}

TEST_F(NodeIteratorTest, APageWithoutPageInfoEndsTheWalk) {
    Json page = connection_page(1, 1, true, "c1");
    // The nodes are still there and have to be handed out; only the knowledge of a next page is
    // gone.
    page.erase("page_info");
    auto iterator = by_hash(Json::object(), page);
    EXPECT_EQ(drain(iterator), std::vector<std::string>{"n1"});
    EXPECT_TRUE(service.requests().empty());
}

// Pages whose shape is off: the walk ends, starts from the first query, or
// fails with a bad response, and never loops or leaks a JSON library error.
TEST_F(NodeIteratorTest, MalformedPagesEndTheWalkOrFailAsBadResponses) {
    // Null is itself one of the cursor values to try, so a discarded Json value serves as the mark
    // for removing the member altogether.
    auto with_cursor = [](Json page, const Json& cursor) {
        if (cursor.is_discarded())
            page["page_info"].erase("end_cursor");
        else
            page["page_info"]["end_cursor"] = cursor;
        return page;
    };
    Json without_edges = connection_page(1, 1, false);
    without_edges.erase("edges");
    // Only the second edge lacks its node. The walk is therefore expected to hand out n1 first and
    // to fail when it reaches the broken edge.
    Json edge_without_node = connection_page(1, 2, false);
    edge_without_node["edges"][1] = Json{{"cursor", "x"}};
    // A case without first_data starts with a query. The ids are those handed out before the end
    // or the failure, and bad_response tells which of the two is expected.
    struct Case {
        const char* name;
        std::optional<Json> first_data;
        std::map<std::string, Json> pages;
        std::vector<std::string> ids;
        bool bad_response;
        const char* logged;
    };
    const std::string no_cursor = "The listing claims more pages but names none; ending it here.\n";
    const Case cases[] = {
        {"null cursor after the first page",
         std::nullopt,
         {{"", connection_page(1, 2, true, "c1")},
          {"c1", with_cursor(connection_page(3, 3, true), nullptr)}},
         {"n1", "n2", "n3"},
         false,
         no_cursor.c_str()},
        {"missing cursor",
         std::nullopt,
         {{"", with_cursor(connection_page(1, 2, true), Json(Json::value_t::discarded))}},
         {"n1", "n2"},
         false,
         no_cursor.c_str()},
        {"numeric cursor",
         std::nullopt,
         {{"", with_cursor(connection_page(1, 1, true), 7)}},
         {"n1"},
         true,
         ""},
        {"record with a count only",
         Json{{"count", 3}},
         {{"", connection_page(1, 2, false)}},
         {"n1", "n2"},
         false,
         ""},
        {"page without edges", std::nullopt, {{"", without_edges}}, {}, true, ""},
        {"edge without node", std::nullopt, {{"", edge_without_node}}, {"n1"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clear_requests();
        test.logged.clear();
        serve_pages("GET", c.pages);
        // Construction stands outside the try block. Even when the first page has no edges, the
        // error therefore has to come from next() and not from the constructor.
        auto iterator = by_hash(Json::object(), c.first_data);
        std::vector<std::string> ids;
        bool bad_response = false;
        try {
            // Bounded, so that a walk that starts over shows as extra items.
            while (ids.size() < 10) {
                auto item = iterator.next();
                if (!item)
                    break;
                ids.push_back(item->id);
            }
        } catch (const BadResponseException&) {
            bad_response = true;
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(bad_response, c.bad_response);
        // Each case lists just the pages its walk should reach, so an equal count means that none
        // was skipped or fetched twice.
        EXPECT_EQ(service.requests().size(), c.pages.size());
        EXPECT_EQ(test.logged, c.logged);
    }
}

// The two items in hand are used up first, so the third call has to fetch "c1" and meets the
// error. The iterator must stay usable after that.
TEST_F(NodeIteratorTest, AFailedPageFetchKeepsThePositionAndIsAskedAgain) {
    auto iterator = by_hash(Json::object(), connection_page(1, 2, true, "c1"));
    service.on("GET", "/graphql/query", Answer::json("{}", 500));
    ASSERT_TRUE(iterator.next());
    ASSERT_TRUE(iterator.next());
    EXPECT_THROW(iterator.next(), ConnectionException);
    EXPECT_EQ(iterator.total_index(), 2);
    // The last item handed out is still the one a resumed walk repeats.
    FrozenNodeIterator frozen = iterator.freeze();
    // Two items were handed out, but the record counts one, because n2 is kept in the remaining
    // data to be repeated.
    EXPECT_EQ(frozen.total_index, 1);
    EXPECT_EQ(frozen.remaining_data->at("edges").size(), 1u);
    EXPECT_EQ(frozen.remaining_data->at("edges")[0]["node"]["id"], "n2");

    // This later registration takes the place of the failing answer. The same iterator then asks
    // for "c1" once more and goes on with n3, without repeating n2 itself.
    serve_pages("GET", {{"c1", connection_page(3, 3, false)}});
    EXPECT_EQ(drain(iterator), std::vector<std::string>{"n3"});
    EXPECT_EQ(parse_json(*service.requests().back().param("variables"))["after"], "c1");
}

TEST_F(NodeIteratorTest, FreezeKeepsTheLastItemHandedOutAndThawRepeatsIt) {
    Json first_page = connection_page(1, 12, true, "c1");
    auto iterator = by_hash({{"id", "1"}}, first_page);
    FrozenNodeIterator fresh = iterator.freeze();
    // With nothing handed out yet there is no item to step back to, so the index is 0 and the
    // whole page remains.
    EXPECT_EQ(fresh.total_index, 0);
    EXPECT_EQ(fresh.remaining_data, first_page);

    for (int i = 0; i < 5; ++i)
        iterator.next();
    // The name is set after construction and still appears in the record, so it is read from the
    // context at the time of freezing.
    context.username = "alice";
    FrozenNodeIterator frozen = iterator.freeze();
    // Five items were taken, n1 to n5. The record steps back by one, giving index 4, and keeps 12
    // - 4 = 8 edges, n5 to n12.
    EXPECT_EQ(frozen.total_index, 4);
    EXPECT_EQ(frozen.query_hash, "qh");
    EXPECT_EQ(frozen.query_variables, (Json{{"id", "1"}}));
    EXPECT_EQ(frozen.query_referer, "https://www.instagram.com/alice/");
    EXPECT_EQ(frozen.context_username, "alice");
    EXPECT_FALSE(frozen.doc_id);
    EXPECT_EQ(frozen.first_node, first_page["edges"][0]["node"]);
    ASSERT_TRUE(frozen.best_before);
    const Json& edges = frozen.remaining_data->at("edges");
    ASSERT_EQ(edges.size(), 8u);
    EXPECT_EQ(edges[0]["node"]["id"], "n5");
    EXPECT_EQ(frozen.remaining_data->at("page_info"), first_page["page_info"]);
    // Freezing does not move the iterator.
    EXPECT_EQ(iterator.next()->id, "n6");

    serve_pages("GET", {{"c1", connection_page(13, 13, false)}});
    auto thawed = by_hash({{"id", "1"}}, connection_page(1, 12, true, "c1"));
    thawed.thaw(frozen);
    EXPECT_EQ(thawed.total_index(), 4);
    EXPECT_EQ(thawed.next()->id, "n5");
    EXPECT_EQ(thawed.total_index(), 5);
    // This iterator has handed out n5 only, so n1 must have come from the record's first_node.
    EXPECT_EQ(thawed.first_item()->id, "n1");
    std::vector<std::string> rest = drain(thawed);
    // Left after n5 are n6 to n12 from the saved page and n13 from the fetched one, 8 items, which
    // takes the index from 5 to 13.
    EXPECT_EQ(rest.size(), 8u);
    EXPECT_EQ(rest.back(), "n13");
    EXPECT_EQ(thawed.total_index(), 13);
}

// Two items are taken from the source so that the good record stands at n2. Each case then spoils
// either a copy of that record or the iterator that is to receive it.
TEST_F(NodeIteratorTest, ThawRefusesRecordsThatDoNotBelongToAFreshIterator) {
    context.username = "alice";
    auto source = by_hash({{"id", "1"}, {"tag", "x"}}, connection_page(1, 3, false));
    source.next();
    source.next();
    const FrozenNodeIterator good = source.freeze();

    // A case sets change, to edit the record, or prepare, to use the target beforehand. The one
    // left null is skipped, as calling an empty std::function would throw.
    struct Case {
        const char* name;
        std::function<void(FrozenNodeIterator&)> change;
        std::function<void(NodeIterator<TestItem>&)> prepare;
        const char* message;
    };
    // A thaw counts as use even before next() is called. A zero date is treated like an absent
    // one, and a record without a user does not match a context that has one.
    const Case cases[] = {
        {"used iterator", nullptr, [](auto& it) { it.next(); },
         "thaw() called on already-used iterator."},
        {"thawed before", nullptr, [&](auto& it) { it.thaw(good); },
         "thaw() called on already-used iterator."},
        {"other user", [](auto& f) { f.context_username = "bob"; }, nullptr,
         "Mismatching resume information."},
        {"anonymous record", [](auto& f) { f.context_username.reset(); }, nullptr,
         "Mismatching resume information."},
        {"other variables", [](auto& f) { f.query_variables["id"] = "2"; }, nullptr,
         "Mismatching resume information."},
        {"other hash", [](auto& f) { f.query_hash = "qq"; }, nullptr,
         "Mismatching resume information."},
        {"other referer", [](auto& f) { f.query_referer.reset(); }, nullptr,
         "Mismatching resume information."},
        {"other document id", [](auto& f) { f.doc_id = "1"; }, nullptr,
         "Mismatching resume information."},
        {"no best before", [](auto& f) { f.best_before.reset(); }, nullptr,
         "\"best before\" date missing."},
        {"zero best before", [](auto& f) { f.best_before = 0.0; }, nullptr,
         "\"best before\" date missing."},
        {"no remaining data", [](auto& f) { f.remaining_data.reset(); }, nullptr,
         "\"remaining_data\" missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrozenNodeIterator record = good;
        if (c.change)
            c.change(record);
        // Built anew for each case, since prepare and thaw() both change the iterator.
        auto target = by_hash({{"id", "1"}, {"tag", "x"}}, connection_page(1, 3, false));
        if (c.prepare)
            c.prepare(target);
        try {
            target.thaw(record);
            // Reached only if thaw() accepted the record.
            ADD_FAILURE() << "thawed";
        } catch (const InvalidArgumentException& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }

    // Variables are compared by content, not by member order.
    auto reordered = by_hash({{"tag", "x"}, {"id", "1"}}, connection_page(1, 3, false));
    reordered.thaw(good);
    EXPECT_EQ(reordered.next()->id, "n2");
}

TEST_F(NodeIteratorTest, FirstItemFollowsTheIsFirstRule) {
    Json page = connection_page(1, 3, false);
    std::swap(page["edges"][0], page["edges"][1]);  // n2, n1, n3
    auto plain = by_hash(Json::object(), page);
    // Before the first call of next() there is no first item, although the page is already in
    // hand. Without a rule the first item handed out is kept, here n2.
    EXPECT_FALSE(plain.first_item());
    drain(plain);
    EXPECT_EQ(plain.first_item()->id, "n2");

    // The rule is asked for each item along with the current choice. Here n2 is taken because
    // there is none yet, n1 fails with 1 > 2, and n3 wins with 3 > 2.
    auto newest = by_hash(Json::object(), page,
                          [](const TestItem& item, const std::optional<TestItem>& current) {
                              return !current || item.taken_at > current->taken_at;
                          });
    EXPECT_EQ(drain(newest), (std::vector<std::string>{"n2", "n1", "n3"}));
    EXPECT_EQ(newest.first_item()->id, "n3");
    // The record stores the node chosen by the rule, so a resumed walk can go on comparing against
    // it.
    EXPECT_EQ(newest.freeze().first_node->at("id"), "n3");
}

}  // namespace
}  // namespace fotowellpro
