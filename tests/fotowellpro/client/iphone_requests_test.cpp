/*
 * Checks how a context builds its iPhone API requests and what it learns from the answers, using
 * the fake service of the shared fixture. Cookies in the session's jar are turned into headers,
 * and response headers are stored in context.iphone_headers, whose values take precedence in later
 * requests. Because of this state, the order of the calls within a test matters. The last test
 * needs no service and checks the default header set, changing the process's time zone while it
 * runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "client_fakes.hpp"
#include "support/fake_service.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::TestContext;

using IphoneRequestTest = fotowell::testing::FakeServiceTest;

TEST_F(IphoneRequestTest, SendsTheAppHeadersAndCountsAsIphoneQuery) {
    service.on("GET", "/api/v1/feed/user/1/", Answer::json(R"({"status":"ok","items":[]})"));
    // Both headers belong to the web session that the context shares; the checks below make sure
    // that they do not leak into the app's request.
    context.session().headers.set("X-Requested-With", "XMLHttpRequest");
    context.session().headers.set("Referer", "https://www.instagram.com/");
    Json result = context.get_iphone_json("api/v1/feed/user/1/?count=3", {{"max_id", "m"}});
    EXPECT_EQ(result["items"], Json::array());
    auto request = service.requests().at(0);
    // A query already in the path is merged with the parameters and comes first.
    EXPECT_EQ(request.query, "count=3&max_id=m");
    EXPECT_EQ(request.header("User-Agent"), default_iphone_headers().get("User-Agent"));
    EXPECT_EQ(request.header("x-ig-app-id"), "124024574287414");
    EXPECT_EQ(request.header("ig-intended-user-id"), "None");
    EXPECT_TRUE(std::regex_match(*request.header("x-pigeon-rawclienttime"),
                                 std::regex(R"(\d{10}\.\d{6})")));
    EXPECT_FALSE(request.header("X-Requested-With"));
    EXPECT_FALSE(request.header("Referer"));
    EXPECT_EQ(test.rate().waits, std::vector<std::string>{"iphone"});
}

TEST_F(IphoneRequestTest, PigeonSessionIdIsFixedPerContextAndFreshPerContext) {
    service.on("GET", "/api/v1/x/", Answer::json("{}"));
    // The second context uses the same transport and service, so a different id can only come from
    // the context itself.
    TestContext other(quick_options(hosts.transport()));
    context.get_iphone_json("api/v1/x/");
    context.get_iphone_json("api/v1/x/");
    other.context.get_iphone_json("api/v1/x/");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    auto id = requests[0].header("x-pigeon-session-id");
    ASSERT_TRUE(id);
    // This is the form of a random version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        *id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(requests[1].header("x-pigeon-session-id"), id);
    EXPECT_NE(requests[2].header("x-pigeon-session-id"), id);
}

TEST_F(IphoneRequestTest, CookiesBecomeHeadersUnlessLearnedAndRurIsUnescaped) {
    service.on("GET", "/api/v1/x/", Answer::json("{}"));
    auto& jar = context.session().cookies;
    jar.set("mid", "MID");
    jar.set("ds_user_id", "42");
    jar.set("ig_did", "DID");
    // The raw string keeps the quotes and backslashes as they stand in the cookie. \054 is the
    // octal code of a comma and takes exactly three digits, so \05442 reads as a comma followed by
    // 42; the outer quotes are dropped.
    jar.set("rur", R"("CLN\05442\0541760000000:01f7")");
    context.get_iphone_json("api/v1/x/");
    auto first = service.requests().at(0);
    EXPECT_EQ(first.header("x-mid"), "MID");
    EXPECT_EQ(first.header("ig-u-ds-user-id"), "42");
    EXPECT_EQ(first.header("x-ig-device-id"), "DID");
    EXPECT_EQ(first.header("x-ig-family-device-id"), "DID");
    EXPECT_EQ(first.header("family_device_id"), "DID");
    EXPECT_EQ(first.header("ig-u-rur"), "CLN,42,1760000000:01f7");
    EXPECT_EQ(first.cookie("mid"), "MID");
    EXPECT_EQ(jar.get("mid"), "MID");  // the context's own jar is untouched

    // Once x-mid is held as a learned header, it wins over the cookie, and the mid cookie is left
    // out of the request. ds_user_id has no learned header and is still sent as a cookie.
    context.iphone_headers.set("x-mid", "LEARNED");
    context.get_iphone_json("api/v1/x/");
    auto second = service.requests().at(1);
    EXPECT_EQ(second.header("x-mid"), "LEARNED");
    EXPECT_FALSE(second.cookie("mid"));
    EXPECT_EQ(second.cookie("ds_user_id"), "42");
}

TEST_F(IphoneRequestTest, LearnsSetHeadersAndDropsCookiesOnceAuthorized) {
    service.on("GET", "/api/v1/login-ish/",
               Answer::json("{}")
                   .header("x-ig-set-www-claim", "hmac.AR1")
                   .header("ig-set-ig-u-rur", "RUR2")
                   .header("ig-set-authorization", "Bearer IGT:2:abc"));
    service.on("GET", "/api/v1/after/", Answer::json("{}"));
    context.session().cookies.set("sessionid", "S");
    context.get_iphone_json("api/v1/login-ish/");
    // The stored name is the received one without its "set-" part, and for the last two without
    // the leading "ig-" as well: ig-set-ig-u-rur becomes ig-u-rur.
    EXPECT_EQ(context.iphone_headers.get("x-ig-www-claim"), "hmac.AR1");
    EXPECT_EQ(context.iphone_headers.get("ig-u-rur"), "RUR2");
    EXPECT_EQ(context.iphone_headers.get("authorization"), "Bearer IGT:2:abc");

    context.get_iphone_json("api/v1/after/");
    auto after = service.requests().at(1);
    EXPECT_EQ(after.header("authorization"), "Bearer IGT:2:abc");
    EXPECT_EQ(after.header("x-ig-www-claim"), "hmac.AR1");
    // With an authorization header in hand, the request carries no cookies, although sessionid was
    // set in the jar.
    EXPECT_TRUE(after.cookies.empty());
}

TEST_F(IphoneRequestTest, FailsLikeJsonRequestsAndLearnsNothingThen) {
    context.max_connection_attempts = 1;
    service.on("GET", "/api/v1/gone/", Answer::json("{}", 404).header("x-ig-set-www-claim", "no"));
    service.on("GET", "/api/v1/private/",
               Answer::redirect("https://i.instagram.com/accounts/login/"));
    EXPECT_THROW(context.get_iphone_json("api/v1/gone/"), QueryReturnedNotFoundException);
    // "0" is the value from before the request; the claim in the 404 answer must not replace it.
    EXPECT_EQ(context.iphone_headers.get("x-ig-www-claim"), "0");
    EXPECT_THROW(context.get_iphone_json("api/v1/private/"), LoginRequiredException);
}

TEST(DefaultIphoneHeaders, TimezoneOffsetIsReducedIntoOneDay) {
    // The value is copied because setenv may invalidate the pointer from getenv. The optional
    // tells an unset variable from an empty one, so that the end of the test can restore either.
    std::optional<std::string> saved;
    if (const char* tz = std::getenv("TZ"))
        saved = tz;
    struct Case {
        const char* tz;
        const char* offset;
    };
    // POSIX writes zones west of Greenwich as positive, so CET-1 is an hour ahead and gives 3600.
    // EST5 is 18000 seconds behind, and adding a day of 86400 gives 68400.
    for (const auto& c : {Case{"UTC0", "0"}, Case{"CET-1", "3600"}, Case{"EST5", "68400"},
                          Case{"IST-5:30", "19800"}}) {
        setenv("TZ", c.tz, 1);
        // The C library takes over a changed TZ when tzset runs, so the call follows each change,
        // including the restore below.
        tzset();
        EXPECT_EQ(default_iphone_headers().get("x-ig-timezone-offset"), c.offset) << c.tz;
    }
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    auto headers = default_iphone_headers();
    EXPECT_EQ(headers.size(), 24u);
    auto speed = *headers.get("x-ig-connection-speed");
    ASSERT_TRUE(speed.ends_with("kbps"));
    // std::stoi stops at the first character that is not a digit, so the unit at the end does no
    // harm.
    int kbps = std::stoi(speed);
    EXPECT_GE(kbps, 1000);
    EXPECT_LE(kbps, 20000);
}

}  // namespace
}  // namespace fotowellpro
