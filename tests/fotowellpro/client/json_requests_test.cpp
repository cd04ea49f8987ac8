/*
 * Covers the context's JSON and GraphQL queries: encoding of parameters, retries, redirects,
 * mapping of failures to exception types, and paging. The fixture's context sends to the fake
 * service, while test records the rate controller's waits and back-offs and the reported errors.
 * Most tests compare three views of one call: its result or exception, the requests that arrived,
 * and those records. The records and the context's settings persist within a test, so they are
 * cleared or counted on where several calls follow each other.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "client_fakes.hpp"
#include "fotowellpro/exceptions.hpp"
#include "support/fake_service.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::RecordedRequest;
using fotowell::testing::TestContext;

class JsonRequestTest : public fotowell::testing::FakeServiceTest {
  protected:
    // The exception type name and message get_json ends with.
    std::pair<std::string, std::string> failure_of(const std::string& path,
                                                   const Json& params = Json::object()) {
        // A call that succeeds returns "none", so an unexpected success shows up as a plain
        // mismatch in the caller. Exceptions not derived from Error pass through and fail the
        // test.
        try {
            context.get_json(path, params);
        } catch (const Error& error) {
            return {error.type_name(), error.what()};
        }
        return {"none", ""};
    }
};

TEST_F(JsonRequestTest, ReturnsTheDecodedBodyAndWaitsAsOtherQuery) {
    // The id is above the signed 64-bit maximum of 9223372036854775807 but fits into an unsigned
    // one, so a parser that fell back to signed or floating-point numbers would lose its value.
    service.on("GET", "/api/v1/users/web_profile_info/",
               Answer::json(R"({"data":{"id":12345678901234567890},"status":"ok"})"));
    Json result =
        context.get_json("api/v1/users/web_profile_info/",
                         {{"username", "alice"}, {"flag", true}, {"skip", nullptr}, {"n", 7}});
    EXPECT_EQ(result["data"]["id"].get<std::uint64_t>(), 12345678901234567890ull);
    EXPECT_EQ(test.rate().waits, std::vector<std::string>{"other"});
    // Booleans are written as True with a capital letter, null parameters are left out, and
    // numbers appear as plain digits.
    EXPECT_EQ(service.requests().at(0).query, "username=alice&flag=True&n=7");
    EXPECT_TRUE(test.errors.empty());
}

TEST_F(JsonRequestTest, RetryableFailuresAreRetriedThenEndInTheirType) {
    struct Case {
        const char* path;
        Answer answer;
        const char* type;
        const char* message;
    };
    Answer stalled = Answer::json("{}");
    // The delay is longer than the 8 seconds allowed below for three attempts together, so this
    // case passes only if a timeout cuts each attempt short.
    stalled.delay_seconds = 10;
    Answer truncated = Answer::json(R"({"status":"ok","pad":")" + std::string(5000, 'x') + "\"}");
    truncated.truncate_after = 100;
    const Case cases[] = {
        {"nf/", Answer::json(R"({"status":"fail","message":"no"})", 404),
         "QueryReturnedNotFoundException",
         "JSON Query to nf/: 404 Not Found - \"fail\" status, message \"no\" when accessing "
         "https://www.instagram.com/nf/"},
        {"down/", Answer::text("oops", 503), "ConnectionException",
         "JSON Query to down/: 503 Service Unavailable when accessing "
         "https://www.instagram.com/down/"},
        {"fail/", Answer::json(R"({"status":"fail"})"), "ConnectionException",
         "JSON Query to fail/: 200 OK - \"fail\" status when accessing "
         "https://www.instagram.com/fail/"},
        {"malformed/", Answer::json(R"({"status": "ok",)"), "ConnectionException", nullptr},
        {"slow/", stalled, "ConnectionException", nullptr},
        {"truncated/", truncated, "ConnectionException", nullptr},
        {"storm/", Answer::json("{}", 429), "ConnectionException",
         "JSON Query to storm/: 429 Too Many Requests when accessing "
         "https://www.instagram.com/storm/"},
    };
    for (const auto& c : cases) {
        service.on("GET", std::string("/") + c.path, c.answer);
        // The reported errors start afresh for each case. The back-offs are left to add up over
        // the whole table and are checked once after the loop.
        test.errors.clear();
        auto started = std::chrono::steady_clock::now();
        auto [type, message] = failure_of(c.path);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << c.path;
        EXPECT_EQ(type, c.type) << c.path;
        // Cases without a message fail in the transport or the JSON parser, so only the start of
        // the text is compared.
        if (c.message)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_TRUE(message.starts_with(std::string("JSON Query to ") + c.path + ": "))
                << message;
        // Three attempts give two reports: the first two failures are announced as retries, and
        // the third is thrown instead.
        EXPECT_EQ(service.requests_to(std::string("/") + c.path).size(), 3u) << c.path;
        ASSERT_EQ(test.errors.size(), 2u) << c.path;
        EXPECT_TRUE(test.errors[0].ends_with(" [retrying; skip with ^C]")) << test.errors[0];
    }
    // Only the 429 answers brought the rate controller's back-off in.
    EXPECT_EQ(test.rate().backoffs, (std::vector<std::string>{"other", "other"}));
    // Failures followed by a retry are printed but not kept in the context's log.
    EXPECT_TRUE(context.error_log.empty());
}

TEST_F(JsonRequestTest, OneAttemptFailsAtOnceWithoutReporting) {
    // With a single attempt there is no retry to announce, so the exception is the sole sign of
    // the failure.
    context.max_connection_attempts = 1;
    service.on("GET", "/nf/", Answer::json("{}", 404));
    auto [type, message] = failure_of("nf/");
    EXPECT_EQ(type, "QueryReturnedNotFoundException");
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(test.errors.empty());
}

TEST_F(JsonRequestTest, BadRequestsAndFatalStatusesAreNotRetried) {
    context.fatal_status_codes = {418};
    // {"a":"…"} is 8 characters around the padding.
    std::string text500(492, 'a'), text501(493, 'a');
    service.on("GET", "/challenge/",
               Answer::json(R"({"message":"checkpoint_required","status":"fail"})", 400));
    service.on("GET", "/bad/", Answer::text("<html>", 400));
    service.on("GET", "/bad-json/", Answer::json(R"({"message":"other"})", 400));
    service.on("GET", "/fatal500/", Answer::json("{\"a\":\"" + text500 + "\"}", 418));
    service.on("GET", "/fatal501/", Answer::json("{\"a\":\"" + text501 + "\"}", 418));
    // The fatal status takes precedence over the Location header: the target is named in the
    // message and not requested.
    service.on("GET", "/fatal-redirect/", Answer::redirect("https://www.instagram.com/x", 418));

    // Among the 400 answers, the message "checkpoint_required" aborts the whole run. A body that
    // is not JSON, or one with another message, ends in the ordinary bad-request exception.
    EXPECT_EQ(failure_of("challenge/").first, "AbortDownloadException");
    using Failure = std::pair<std::string, std::string>;
    EXPECT_EQ(failure_of("bad/"),
              Failure("QueryReturnedBadRequestException",
                      "400 Bad Request when accessing https://www.instagram.com/bad/"));
    EXPECT_EQ(failure_of("bad-json/").first, "QueryReturnedBadRequestException");
    EXPECT_EQ(failure_of("fatal500/").second,
              "Query to https://www.instagram.com/fatal500/ responded with \"418 I'm a teapot\": "
              "{\"a\":\"" +
                  text500 + "\"}");
    EXPECT_EQ(failure_of("fatal501/").second,
              "Query to https://www.instagram.com/fatal501/ responded with \"418 I'm a teapot\": "
              "{\"a\":\"" +
                  text501 + "\"\u2026");
    EXPECT_EQ(
        failure_of("fatal-redirect/").second,
        "Query to https://www.instagram.com/fatal-redirect/ responded with \"418 I'm a teapot\" "
        "redirect to https://www.instagram.com/x");
    // Six paths with one request each show that none of these failures was retried.
    EXPECT_EQ(service.requests().size(), 6u);
    EXPECT_TRUE(test.errors.empty());
}

TEST_F(JsonRequestTest, RedirectsSameHostOnlyAndStopsAtLoginPages) {
    service.on("GET", "/old/", Answer::redirect("https://www.instagram.com/new"));
    service.on("GET", "/new/", Answer::json(R"({"moved":true})"));
    service.on("GET", "/away/", Answer::redirect("https://i.instagram.com/elsewhere/"));
    service.on("GET", "/loop/", Answer::redirect("https://www.instagram.com/loop/"));
    service.on("GET", "/private/",
               Answer::redirect("https://www.instagram.com/accounts/login/?next=/private/"));

    EXPECT_EQ(context.get_json("old/", {{"a", "1"}})["moved"], true);
    // The Location had no slash at the end, yet the request arrives at /new/, and the original
    // parameters are sent again with it.
    EXPECT_EQ(service.requests_to("/new/").at(0).query, "a=1");
    EXPECT_NE(test.logged.find("\nHTTP redirect from https://www.instagram.com/old/ to "
                               "https://www.instagram.com/new\n"),
              std::string::npos);

    // The target is on another host, so the redirect answer itself is treated as the failure and
    // /elsewhere/ gets no request.
    EXPECT_EQ(failure_of("away/").first, "ConnectionException");
    EXPECT_TRUE(service.requests_to("/elsewhere/").empty());
    using Failure = std::pair<std::string, std::string>;
    EXPECT_EQ(failure_of("loop/"),
              Failure("ConnectionException", "JSON Query to loop/: Exceeded 30 redirects."));
    EXPECT_EQ(failure_of("private/"),
              Failure("LoginRequiredException",
                      "Redirected to login page. Use --login or --load-cookies."));
    // With a user name set, the context counts as logged in. Landing on the login page then means
    // that the session is no longer accepted, which aborts instead of asking for a login.
    context.username = "alice";
    EXPECT_EQ(failure_of("private/").first, "AbortDownloadException");
    // Two calls and two requests: a redirect to the login page is not retried in either case.
    EXPECT_EQ(service.requests_to("/private/").size(), 2u);
}

TEST_F(JsonRequestTest, FillsResponseHeadersAndUsesTheGivenSession) {
    service.on("GET", "/h/", Answer::json("{}").header("x-ig-set-www-claim", "hmac"));
    // The cookie is set on the copy alone, so its arrival proves that the request used the session
    // passed in and not the context's own.
    auto other = copy_session(context.session(), 2.0);
    other->cookies.set("mine", "1");
    // The list starts with an old entry to show that the call replaces the contents and does not
    // append to them.
    HeaderList headers{{"stale", "x"}};
    context.get_json("h/", Json::object(), WEB_HOST, other, &headers);
    EXPECT_EQ(service.requests().at(0).cookie("mine"), "1");
    EXPECT_EQ(
        std::count(headers.begin(), headers.end(), HeaderMap::Entry{"x-ig-set-www-claim", "hmac"}),
        1);
    EXPECT_EQ(
        std::count_if(headers.begin(), headers.end(), [](auto& h) { return h.first == "stale"; }),
        0);
}

TEST_F(JsonRequestTest, GraphqlQueryHeadersParametersAndMissingStatus) {
    service.on("GET", "/graphql/query", Answer::json(R"({"data":{}})"));
    context.session().cookies.set("sessionid", "s1");
    context.graphql_query("abc123", {{"id", "1"}, {"first", 12}, {"text", "é"}},
                          "https://www.instagram.com/explore/");
    auto request = service.requests().at(0);
    EXPECT_EQ(request.path, "/graphql/query");
    EXPECT_EQ(
        request.query_params(),
        (fotowell::testing::Pairs{{"query_hash", "abc123"},
                                  {"variables", R"({"id":"1","first":12,"text":"\u00e9"})"}}));
    EXPECT_EQ(request.header("authority"), "www.instagram.com");
    EXPECT_EQ(request.header("scheme"), "https");
    EXPECT_EQ(request.header("accept"), "*/*");
    EXPECT_EQ(request.header("Accept-Language"), "en-US,en;q=0.8");
    EXPECT_FALSE(request.header("Content-Length"));
    EXPECT_EQ(request.cookie("sessionid"), "s1");
    EXPECT_EQ(test.rate().waits, std::vector<std::string>{"abc123"});
    EXPECT_EQ(test.errors,
              std::vector<std::string>{"GraphQL response did not contain a \"status\" field."});
    // A missing status field does not make the query fail, but unlike a retried failure it is kept
    // in the context's log.
    EXPECT_EQ(context.error_log, test.errors);
}

TEST(GraphqlQuery, SendsTheRefererPercentEncodedWithSlashesKept) {
    // A recording transport takes the place of the service, so the headers are seen exactly as the
    // session hands them over.
    auto transport = std::make_shared<fotowell::testing::RecordingTransport>();
    ContextOptions options;
    options.sleep = false;
    options.transport = transport;
    TestContext test(options);
    test.context.graphql_query("h", Json::object(), "https://www.instagram.com/explore/");
    ASSERT_EQ(transport->sent.size(), 1u);
    std::vector<HeaderMap::Entry> referers;
    // Names are compared without regard to case, so a second referer entry in another spelling
    // would be collected too and fail the comparison.
    for (const auto& entry : transport->sent[0].headers)
        if (iequals(entry.first, "referer"))
            referers.push_back(entry);
    EXPECT_EQ(referers,
              (std::vector<HeaderMap::Entry>{{"referer", "https%3A//www.instagram.com/explore/"}}));
}

TEST_F(JsonRequestTest, DocIdQueryIsAPostOnEveryAttemptThroughTheOverrides) {
    // The first attempt gets the 500 and the retry gets the good answer. Both must be POSTs with
    // the same body, and each attempt waits on the rate controller.
    service.on("POST", "/graphql/query", Answer::json("{}", 500));
    service.on("POST", "/graphql/query", Answer::json(R"({"status":"ok"})"));
    context.doc_id_graphql_query("111", {{"shortcode", "abc"}});
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body,
                  "variables=%7B%22shortcode%22%3A%22abc%22%7D&doc_id=111&server_timestamps=true");
    }
    EXPECT_EQ(test.rate().waits, (std::vector<std::string>{"111", "111"}));

    ContextOptions options = quick_options(hosts.transport());
    // The override replaces document 111 by 999 and adds the extra variables to that query alone.
    // An extra variable wins over the caller's value but keeps its place, so shortcode stays first
    // and extra follows. Document 222 has no override and goes out unchanged.
    options.doc_id_overrides.documents = {{"111", "999"}};
    options.doc_id_overrides.extra_variables = {{"extra", true}, {"shortcode", "won"}};
    TestContext overridden(options);
    overridden.context.doc_id_graphql_query("111", {{"shortcode", "abc"}});
    overridden.context.doc_id_graphql_query("222", {{"shortcode", "abc"}});
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].field("doc_id"), "999");
    EXPECT_EQ(sent[2].field("variables"), R"({"shortcode":"won","extra":true})");
    EXPECT_EQ(sent[3].field("doc_id"), "222");
    EXPECT_EQ(sent[3].field("variables"), R"({"shortcode":"abc"})");
    // Waiting is counted under the id that is sent, so the replaced query appears as 999.
    EXPECT_EQ(overridden.rate().waits, (std::vector<std::string>{"999", "222"}));
}

TEST_F(JsonRequestTest, NodeListPagesAndHalvesThePageLengthOnBadRequests) {
    service.on("GET", "/graphql/query", [](const RecordedRequest& request) {
        Json variables = Json::parse(*request.param("variables"));
        // Refusing each page length but 12 forces the context to halve its way down, with integer
        // division taking 25 to 12.
        if (variables["first"] != 12)
            return Answer::json("{}", 400);
        // The "after" variable is present once a cursor has been passed on, which tells the two
        // pages apart: nodes 1 and 2 come first, then 3 and 4.
        bool second = variables.contains("after");
        Json page = {{"status", "ok"},
                     {"data",
                      {{"edges", Json::array({{{"node", {{"n", second ? 3 : 1}}}},
                                              {{"node", {{"n", second ? 4 : 2}}}}})},
                       {"page_info", {{"has_next_page", !second}, {"end_cursor", "c1"}}}}}};
        return Answer::json(page.dump());
    });
    Json variables = {{"id", "7"}};
    auto nodes = context.graphql_node_list("h", variables, std::nullopt,
                                           [](const Json& response) { return response["data"]; });
    std::vector<int> seen;
    while (auto node = nodes.next())
        seen.push_back((*node)["n"]);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    // The reduced length stays in the context, so later lists begin at 12 and do not repeat the
    // refused sizes.
    EXPECT_EQ(context.graphql_page_length, 12);
    // The cursor is written into the caller's own object, which therefore has to outlive the list.
    // This is also why the second list gets a named variable.
    EXPECT_EQ(variables["after"], "c1");
    EXPECT_EQ(test.errors.size(), 2u);  // 50 -> 25 -> 12

    service.on("GET", "/graphql/query", Answer::json("{}", 400));
    Json more = Json::object();
    auto failing = context.graphql_node_list("h", more, std::nullopt,
                                             [](const Json& response) { return response; });
    // At 12 the halving has reached its end: the next bad request is thrown and the length stays
    // as it is. The list fetches lazily, so the exception comes from next() and not from creating
    // the list.
    EXPECT_THROW(failing.next(), QueryReturnedBadRequestException);
    EXPECT_EQ(context.graphql_page_length, 12);
}

}  // namespace
}  // namespace fotowellpro
