/*
 * Pins the rules of three building blocks of the HTTP client: ordered headers whose names ignore
 * case, cookies chosen by domain, path and expiry, and a table that leads canonical hosts to other
 * addresses. No network is needed, since URLs are only parsed or rewritten. The current time is
 * handed in as a number, so expiry does not depend on the day of the run.
 */
#include <gtest/gtest.h>

#include "fotowellpro/client/cookie_jar.hpp"
#include "fotowellpro/client/header_map.hpp"
#include "fotowellpro/client/host_map.hpp"

namespace fotowellpro {
namespace {

TEST(HeaderMap, NamesCompareWithoutCaseAndKeepLastSpellingInPlace) {
    HeaderMap headers{{"Accept", "*/*"}, {"Referer", "https://a/"}, {"X-One", "1"}};
    // Takes over the new value and spelling but keeps the old place, as the entries at the end
    // show.
    headers.set("referer", "https://b/");
    EXPECT_EQ(headers.get("REFERER"), "https://b/");
    // The result tells whether something was removed, so the same call gives false the second
    // time.
    EXPECT_TRUE(headers.erase("x-one"));
    EXPECT_FALSE(headers.erase("x-one"));
    std::vector<HeaderMap::Entry> expected{{"Accept", "*/*"}, {"referer", "https://b/"}};
    EXPECT_EQ(headers.entries(), expected);
}

TEST(CookieJar, OrderIsDomainPathNameAndLastOfANameWins) {
    CookieJar jar;
    // Added out of order on purpose. The listing sorts by domain first, where the empty one leads,
    // then by path and then by name.
    jar.set_cookie({"csrftoken", "server", ".instagram.com", "/", false, false, {}});
    jar.set("sessionid", "");
    jar.set("csrftoken", "");
    jar.set_cookie({"csrftoken", "deep", ".instagram.com", "/api", false, false, {}});
    std::vector<std::string> order;
    for (const auto& cookie : jar.cookies())
        order.push_back(cookie.domain + "|" + cookie.path + "|" + cookie.name);
    EXPECT_EQ(order, (std::vector<std::string>{"|/|csrftoken", "|/|sessionid",
                                               ".instagram.com|/|csrftoken",
                                               ".instagram.com|/api|csrftoken"}));
    // The mapping follows that order and a later cookie overwrites an earlier one: csrftoken is
    // first "", then "server" and at last "deep".
    CookieJar::Mapping expected{{"csrftoken", "deep"}, {"sessionid", ""}};
    EXPECT_EQ(jar.to_mapping(), expected);
    EXPECT_EQ(jar.get("csrftoken"), "deep");
}

TEST(CookieJar, SetCookieFollowsBrowserDomainAndPathRules) {
    // Lies between the two Expires dates in the table, so one is past and the other still ahead.
    const double now = 1'700'000'000;
    struct Case {
        const char* set_cookie;
        const char* request_url;
        const char* later_url;
        bool sent;
    };
    // A cookie without Path takes the folder of the request, so one set at /dir/page belongs to
    // /dir and is not sent to /other. A path matches whole segments only: /api covers /api/v1 but
    // not /apix. A Domain that does not cover the requesting host, such as example.com here, makes
    // the cookie void.
    const Case cases[] = {
        {"a=1; Domain=.instagram.com; Path=/", "https://www.instagram.com/x",
         "https://i.instagram.com/", true},
        {"a=1; Domain=instagram.com", "https://www.instagram.com/", "https://instagram.com/", true},
        {"a=1", "https://www.instagram.com/", "https://i.instagram.com/", false},  // host only
        {"a=1", "https://www.instagram.com/", "https://www.instagram.com/z", true},
        {"a=1; Domain=example.com", "https://www.instagram.com/", "https://example.com/", false},
        {"a=1; Path=/api", "https://www.instagram.com/", "https://www.instagram.com/apix", false},
        {"a=1; Path=/api", "https://www.instagram.com/", "https://www.instagram.com/api/v1", true},
        {"a=1", "https://www.instagram.com/dir/page", "https://www.instagram.com/other", false},
        {"a=1; Secure", "https://www.instagram.com/", "http://www.instagram.com/", false},
        {"a=1; Max-Age=0", "https://www.instagram.com/", "https://www.instagram.com/", false},
        {"a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "https://www.instagram.com/",
         "https://www.instagram.com/", false},
        {"a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", "https://www.instagram.com/",
         "https://www.instagram.com/", true},
        // Control characters drop the whole line; a tab is white space.
        {"a=1; X=\n", "https://www.instagram.com/", "https://www.instagram.com/", false},
        {"a=1; X=\x7f", "https://www.instagram.com/", "https://www.instagram.com/", false},
        {"a=1;\tX=y", "https://www.instagram.com/", "https://www.instagram.com/", true},
    };
    for (const auto& c : cases) {
        // A new jar for each case, so no cookie of an earlier case can satisfy a later one.
        CookieJar jar;
        jar.set_from_header(c.set_cookie, parse_http_url(c.request_url), now);
        EXPECT_EQ(jar.header_for(parse_http_url(c.later_url), now) == "a=1", c.sent)
            << c.set_cookie << " from " << c.request_url << " to " << c.later_url;
    }
}

TEST(CookieJar, ExpiredSetCookieDeletesItsNamesakeAndPlainCookiesGoEverywhere) {
    const double now = 1'700'000'000;
    CookieJar jar;
    // Set without a domain, this cookie goes to any host, as the last check shows with an
    // unrelated one.
    jar.set("mid", "m1");
    auto url = parse_http_url("https://www.instagram.com/");
    jar.set_from_header("rur=x; Domain=.instagram.com; Path=/", url, now);
    // Name, domain and path together identify a cookie. All three match the line above, so
    // Max-Age=0 removes that cookie and does not add an expired one beside it.
    jar.set_from_header("rur=gone; Domain=.instagram.com; Path=/; Max-Age=0", url, now);
    // Gone altogether, which differs from a cookie with an empty value.
    EXPECT_EQ(jar.get("rur"), std::nullopt);
    EXPECT_EQ(jar.header_for(parse_http_url("https://anything.example/deep/path"), now), "mid=m1");
}

TEST(HostMap, MapsCanonicalAddressesAndMapsLocationsBack) {
    // The space after the semicolon and the slash at the end of the second address are both
    // tolerated.
    HostMap map = HostMap::parse(
        "www.instagram.com=http://127.0.0.1:8123; i.instagram.com=http://127.0.0.1:9/");
    EXPECT_EQ(map.map("https://www.instagram.com/graphql/query?a=1"),
              "http://127.0.0.1:8123/graphql/query?a=1");
    // An address without a path gets "/", and the slash from the table is not doubled.
    EXPECT_EQ(map.map("https://i.instagram.com"), "http://127.0.0.1:9/");
    EXPECT_EQ(map.map("https://other.example/x"), "https://other.example/x");
    EXPECT_EQ(map.unmap("http://127.0.0.1:8123/accounts/login/?next=x"),
              "https://www.instagram.com/accounts/login/?next=x");
    // Port 81234 begins with 8123, so a plain prefix comparison would take this address for a
    // mapped one.
    EXPECT_EQ(map.unmap("http://127.0.0.1:81234/x"), "http://127.0.0.1:81234/x");
}

}  // namespace
}  // namespace fotowellpro
