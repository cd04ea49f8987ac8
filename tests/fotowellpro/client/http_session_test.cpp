/*
 * Drives HttpSession end to end against a local fake service: the fixture's host map supplies a
 * transport that brings requests for the real host names to that service. A test registers answers
 * by method and path, sends requests through the session, then checks the responses and what the
 * service recorded, in order of arrival. Cookies, headers and the timeout belong to the session
 * and carry over between requests, so the checks by index depend on the order of the calls. Tests
 * about kept connections build their own service, map and session.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

#include "fotowellpro/client/http_session.hpp"
#include "support/fake_service.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::generated_byte;
using fotowell::testing::MEDIA_HOST;

// The members must stay in this order: hosts is built from service, and session from the transport
// of hosts. Destruction runs backwards, so the session goes first, while the service it talks to
// still exists.
class HttpSessionTest : public ::testing::Test {
  protected:
    FakeService service;
    FakeHostMap hosts{service};
    HttpSession session{hosts.transport()};
};

TEST_F(HttpSessionTest, PlainCookiesGoToEveryHostServerCookiesKeepTheirDomain) {
    session.cookies.set("sessionid", "abc");
    service.on("GET", "/set",
               Answer::json("{}")
                   .set_cookie("csrftoken=tok; Domain=.instagram.com; Path=/")
                   .set_cookie("hostonly=1; Path=/"));
    session.get("https://www.instagram.com/set");
    // The responses are dropped because the recorded requests are what counts. The order of these
    // calls fixes the indexes below: 1 is the media host, 2 is i.instagram.com and 3 is www again.
    session.get(std::string("https://") + MEDIA_HOST + "/pic.jpg");
    session.get("https://i.instagram.com/api/v1/x/");
    session.get("https://www.instagram.com/again");

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].cookie("sessionid"), "abc");
    // The Domain attribute decides here: .instagram.com covers i.instagram.com but not the media
    // host. A cookie without the attribute, like hostonly, goes back to www and not to
    // i.instagram.com.
    EXPECT_EQ(requests[1].cookie("csrftoken"), std::nullopt);
    EXPECT_EQ(requests[2].cookie("csrftoken"), "tok");
    EXPECT_EQ(requests[2].cookie("hostonly"), std::nullopt);
    EXPECT_EQ(requests[3].cookie("hostonly"), "1");
    EXPECT_EQ(requests[3].cookie("sessionid"), "abc");
}

TEST_F(HttpSessionTest, SendsDefaultHeadersWithLastSpellingAndEncodesQueryAndForm) {
    session.headers.set("referer", "https://www.instagram.com/");
    session.headers.set("X-Custom", "1");
    service.on("POST", "/form", Answer::json("{}"));
    session.get("https://www.instagram.com/q", {{"variables", "{\"a\":\"b c\"}"}, {"n", "ä/&"}});
    session.post("https://www.instagram.com/form", {{"username", "a b"}, {"enc", "#PWD:1"}});

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Spaces become plus signs and the rest is escaped byte by byte, so the two UTF-8 bytes of ä
    // give %C3%A4. Pairs keep the order in which they were passed.
    EXPECT_EQ(requests[0].query, "variables=%7B%22a%22%3A%22b+c%22%7D&n=%C3%A4%2F%26");
    EXPECT_EQ(requests[0].param("variables"), "{\"a\":\"b c\"}");
    auto names = requests[0].header_names();
    // std::find compares exact spelling, which shows that the name goes out as it was set, in
    // lower case, with no second entry spelled "Referer".
    EXPECT_NE(std::find(names.begin(), names.end(), "referer"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Referer"), names.end());
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_EQ(requests[1].body, "username=a+b&enc=%23PWD%3A1");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
    // The length counts the encoded body: 12 for "username=a+b", 1 for the ampersand and 14 for
    // "enc=%23PWD%3A1" make 27.
    EXPECT_EQ(requests[1].header("Content-Length"), "27");
}

TEST_F(HttpSessionTest, DecodesGzipAndDeflateBodies) {
    for (const char* encoding : {"gzip", "deflate"}) {
        Answer answer = Answer::json(R"({"status":"ok","payload":"xxxxxxxxxxxxxxxxxxxxxxxxx"})");
        answer.encoding = encoding;
        service.on("GET", std::string("/") + encoding, answer);
        auto response = session.get(std::string("https://www.instagram.com/") + encoding);
        EXPECT_EQ(response.text(), R"({"status":"ok","payload":"xxxxxxxxxxxxxxxxxxxxxxxxx"})")
            << encoding;
        // Decoding changes the body but leaves the header in place, so a caller can still see how
        // the answer was sent.
        EXPECT_EQ(response.header("Content-Encoding"), encoding);
    }
}

TEST_F(HttpSessionTest, FollowsRedirectsWithCookiesOrHandsThemBackInCanonicalForm) {
    // This Location holds the service's own address, not a public host name. The session has to
    // translate it back to www, or the host-only cookie would not match on the next hop and the
    // manual case below would expose the local address.
    service.on("POST", "/start",
               Answer::redirect(service.origin() + "/middle", 302).set_cookie("step=1; Path=/"));
    service.on("GET", "/middle", Answer::redirect("https://i.instagram.com/end", 301));
    service.on("GET", "/end", Answer::json(R"({"done":true})"));

    auto followed = session.post("https://www.instagram.com/start", {{"a", "b"}});
    EXPECT_EQ(followed.status_code, 200);
    EXPECT_EQ(followed.url, "https://i.instagram.com/end");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].method, "GET");  // a 302 after a POST turns into a GET
    EXPECT_EQ(requests[1].cookie("step"), "1");
    EXPECT_EQ(requests[2].cookie("step"), std::nullopt);  // host-only cookie of www

    // The last argument turns following off, so the 302 itself is the result. Its Location has
    // already been translated to the public host name.
    auto manual = session.post("https://www.instagram.com/start", {{"a", "b"}}, false);
    EXPECT_EQ(manual.status_code, 302);
    EXPECT_EQ(manual.reason, "Found");
    EXPECT_EQ(manual.header("Location"), "https://www.instagram.com/middle");
}

TEST_F(HttpSessionTest, AnAddressWithoutSchemeOrHostFailsItsRequestOnly) {
    // The first address is well formed and fails at its redirect target, while the other two fail
    // as given. The same session is used throughout, so each failure has to leave it usable for
    // the next address.
    service.on("GET", "/hostless", Answer::redirect("https:///elsewhere"));
    for (const char* url :
         {"https://www.instagram.com/hostless", "https:///media.jpg", "media.jpg"})
        EXPECT_THROW(session.get(url), TransportError) << url;
    EXPECT_EQ(service.requests_to("/hostless").size(), 1u);
}

TEST_F(HttpSessionTest, HeadAnswersWithHeadersOnly) {
    // The answer is registered for GET, and the service uses it for HEAD too. The client must
    // report the length 1234 without waiting for a body that does not come.
    service.on("GET", "/video.mp4", Answer::text(std::string(1234, 'v'), 200, "video/mp4"));
    auto response = session.head(std::string("https://") + MEDIA_HOST + "/video.mp4");
    EXPECT_EQ(response.status_code, 200);
    EXPECT_EQ(response.header("Content-Length"), "1234");
    EXPECT_EQ(response.text(), "");
    EXPECT_EQ(service.requests().at(0).method, "HEAD");
}

TEST_F(HttpSessionTest, StreamsALargeBodyChunkByChunk) {
    // The 7 extra bytes keep the size from being a multiple of the chunk: 25,165,831 bytes are 251
    // full chunks of 100,000 and a rest of 65,831, so the short last read is covered too.
    const std::size_t size = 24 * 1024 * 1024 + 7;
    Answer answer = Answer::text("", 200, "video/mp4");
    answer.generated_size = size;
    service.on("GET", "/big.mp4", answer);
    auto response =
        session.get(std::string("https://") + MEDIA_HOST + "/big.mp4", {}, true, /*stream=*/true);
    std::vector<char> chunk(100'000);
    std::size_t total = 0, mismatches = 0;
    // A count of 0 marks the end of the body. A read may return less than the chunk holds, so the
    // inner loop stops at count and compares by position in the whole body; total may move on only
    // after that loop.
    while (std::size_t count = response.read(chunk.data(), chunk.size())) {
        for (std::size_t i = 0; i < count; ++i)
            mismatches += chunk[i] != generated_byte(total + i);
        total += count;
    }
    EXPECT_EQ(total, size);
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(HttpSessionTest, ReusesTheConnectionBetweenRequests) {
    FakeService keep_alive_service(/*keep_alive=*/true);
    FakeHostMap keep_alive_hosts(keep_alive_service);
    keep_alive_service.on("GET", "/a", Answer::json("{}"));
    HttpSession keep_alive_session(keep_alive_hosts.transport());
    keep_alive_session.get("https://www.instagram.com/a");
    keep_alive_session.get("https://www.instagram.com/a");
    auto requests = keep_alive_service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The remote port is the client's end of the connection. Equal ports mean that the second
    // request went over the same connection.
    EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
}

// Several transfers at once each hold a connection; once done, all of them
// stay open for the next round rather than being closed down to a few.
TEST_F(HttpSessionTest, KeepsTheConnectionsOfTransfersRunAtOnce) {
    // Idle connections wait out a slow (sanitized) round; the session lets
    // them go before the service stops.
    FakeService keep_alive_service(/*keep_alive=*/true, /*idle_seconds=*/60);
    FakeHostMap keep_alive_hosts(keep_alive_service);
    // Large enough that no transfer is over before the next one starts.
    Answer big = Answer::text("", 200, "video/mp4");
    big.generated_size = 4 * 1024 * 1024;
    keep_alive_service.on("GET", "/big.mp4", big);
    HttpSession keep_alive_session(keep_alive_hosts.transport());
    constexpr std::size_t kAtOnce = 6;
    for (int round = 0; round < 3; ++round) {
        // The responses are opened first and read afterwards, so the six streams of a round
        // overlap and need six connections. The vector ends with the round and releases them
        // before the next one begins.
        std::vector<HttpResponse> open;
        for (std::size_t i = 0; i < kAtOnce; ++i)
            open.push_back(keep_alive_session.get(std::string("https://") + MEDIA_HOST + "/big.mp4",
                                                  {}, true,
                                                  /*stream=*/true));
        for (HttpResponse& response : open)
            EXPECT_EQ(response.text().size(), big.generated_size);
    }
    std::set<int> connections;
    for (const auto& request : keep_alive_service.requests())
        connections.insert(request.remote_port);
    EXPECT_EQ(keep_alive_service.requests().size(), 3 * kAtOnce);
    // Three rounds of 6 make 18 requests, yet the set keeps each port once. A connection closed
    // between rounds and opened again would normally add a seventh port.
    EXPECT_EQ(connections.size(), kAtOnce);
}

// Transfers reuse libcurl handles: nothing of a finished or abandoned exchange
// (method, body, headers, a paused stream) may leak into the next one.
TEST_F(HttpSessionTest, AnExchangeStartsCleanAfterAnAbandonedOne) {
    Answer big = Answer::text("", 200, "video/mp4");
    big.generated_size = 8 * 1024 * 1024;
    service.on("GET", "/big.mp4", big);
    service.on("POST", "/form", Answer::json("{}"));
    service.on("GET", "/small", Answer::text("small", 200, "text/plain"));
    session.headers.set("X-Once", "1");
    session.post("https://www.instagram.com/form", {{"a", "b"}});
    session.headers.erase("X-Once");
    {
        auto response = session.get(std::string("https://") + MEDIA_HOST + "/big.mp4", {}, true,
                                    /*stream=*/true);
        std::vector<char> chunk(1000);
        // Only 1000 of 8,388,608 bytes are read before the block ends and destroys the response,
        // which leaves the transfer unfinished.
        ASSERT_EQ(response.read(chunk.data(), chunk.size()), chunk.size());
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(session.get("https://www.instagram.com/small").text(), "small");

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].header("X-Once"), "1");
    // Index 0 is the POST, which carries a body and X-Once, and index 1 is the abandoned stream.
    // The three small requests at 2 to 4 must show no trace of either.
    for (std::size_t i = 2; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].body, "");
        EXPECT_EQ(requests[i].header("X-Once"), std::nullopt);
        EXPECT_EQ(requests[i].header("Content-Type"), std::nullopt);
    }
}

TEST_F(HttpSessionTest, TransportFailuresEndInTransportErrorsWithinTheTimeout) {
    Answer slow = Answer::json("{}");
    slow.delay_seconds = 5;
    service.on("GET", "/slow", slow);
    Answer truncated = Answer::text(std::string(100'000, 't'));
    truncated.truncate_after = 1000;
    service.on("GET", "/truncated", truncated);
    Answer stalling = Answer::text(std::string(100'000, 's'));
    // The headers and 10 bytes arrive in time and then the body stops, so this case shows that the
    // timeout also covers reading the body.
    stalling.stall_after = 10;
    stalling.stall_seconds = 5;
    service.on("GET", "/stall", stalling);
    service.on("GET", "/loop", Answer::redirect("https://www.instagram.com/loop"));
    Answer many_headers = Answer::json("{}");
    for (int i = 0; i < 101; ++i)
        many_headers.header("X-H" + std::to_string(i), "v");
    service.on("GET", "/headers", many_headers);

    session.timeout = 0.3;
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(session.get("https://www.instagram.com/slow"), TransportError);
    EXPECT_THROW(session.get("https://www.instagram.com/stall"), TransportError);
    // Served in full, the two answers would take about 10 seconds. With a timeout of 0.3 they
    // should end after roughly 0.6, well below the limit of 2.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_THROW(session.get("https://www.instagram.com/truncated"), TransportError);
    try {
        session.get("https://www.instagram.com/loop");
        ADD_FAILURE() << "redirect loop was followed for ever";
    } catch (const TransportError& error) {
        EXPECT_STREQ(error.what(), "Exceeded 30 redirects.");
    }
    // The first request plus the 30 redirects that are followed make 31; the next redirect raises
    // the error.
    EXPECT_EQ(service.requests_to("/loop").size(), 31u);
    try {
        session.get("https://www.instagram.com/headers");
        ADD_FAILURE() << "more than 100 header lines were accepted";
    } catch (const TransportError& error) {
        EXPECT_STREQ(error.what(), "got more than 100 headers");
    }
    // The limit is set by a free function, not on the session, so it has to be put back for later
    // tests. EXPECT_EQ does not return on a mismatch, so the reset still runs when the status is
    // wrong.
    set_max_response_header_lines(200);
    EXPECT_EQ(session.get("https://www.instagram.com/headers").status_code, 200);
    set_max_response_header_lines(100);

    // This map sends www to a local port where no server is expected to listen, so the connection
    // itself fails before HTTP begins.
    HttpSession refused(
        make_curl_transport(HostMap::parse("www.instagram.com=http://127.0.0.1:1")));
    EXPECT_THROW(refused.get("https://www.instagram.com/"), TransportError);
}

}  // namespace
}  // namespace fotowellpro
