/*
 * Checks what the client context shows to its callers: defaults, headers and cookies, error
 * handling, random pauses and the temporary change to an anonymous session. One test sends a
 * request through the host map to a fake service and inspects what arrived; the others use a
 * context alone or a TestContext that collects error lines. Two ideas run through the tests: a
 * reported error may also be stored for close() to repeat, and whatever is changed for a while
 * must come back even when an exception is thrown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <set>

#include "client_fakes.hpp"
#include "fotowellpro/exceptions.hpp"
#include "support/fake_service.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::TestContext;

TEST(FotowellProContext, StartsAnonymousWithDefaultsAndAnonymousSession) {
    FakeService service;
    FakeHostMap hosts(service);
    service.on("GET", "/probe/", Answer::json("{}"));
    ContextOptions options;
    options.transport = hosts.transport();
    FotowellProContext context(options);
    EXPECT_FALSE(context.username.has_value());
    EXPECT_FALSE(context.is_logged_in());
    EXPECT_TRUE(context.error_log.empty());
    EXPECT_EQ(context.request_timeout, 300.0);
    EXPECT_EQ(context.max_connection_attempts, 3);
    EXPECT_EQ(context.graphql_page_length, 50);
    EXPECT_EQ(context.user_agent, default_user_agent());
    EXPECT_TRUE(context.fatal_status_codes.empty());

    // The options above were left at their defaults, so the pause is switched off only now, before
    // a request is made.
    context.sleep = false;
    context.get_json("probe/");
    auto request = service.requests().at(0);
    std::set<std::string> cookie_names;
    for (const auto& [name, value] : request.cookies)
        cookie_names.insert(name);
    EXPECT_EQ(cookie_names, (std::set<std::string>{"csrftoken", "ds_user_id", "ig_pr", "ig_vw",
                                                   "mid", "s_network", "sessionid"}));
    EXPECT_EQ(request.cookie("ig_vw"), "1920");
    // The host map sends the request elsewhere and Host has to follow the real destination, while
    // Referer below keeps the canonical address.
    EXPECT_NE(request.header("Host"), std::optional<std::string>("www.instagram.com"));
    // These three names are also absent from the anonymous header table, which the next test lists
    // in full.
    EXPECT_FALSE(request.header("X-Instagram-AJAX"));
    EXPECT_FALSE(request.header("X-Requested-With"));
    EXPECT_FALSE(request.header("Origin"));
    EXPECT_EQ(request.header("Referer"), "https://www.instagram.com/");
    EXPECT_EQ(request.header("User-Agent"), default_user_agent());
    EXPECT_EQ(request.header("Accept"), "*/*");
}

TEST(FotowellProContext, WebHeaderTableAndItsAnonymousVariant) {
    ContextOptions options;
    options.user_agent = "UA/1";
    FotowellProContext context(options);
    // A vector and not a set, so the order of the headers is pinned too.
    std::vector<std::string> names;
    for (const auto& [name, value] : context._default_http_header())
        names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Accept-Encoding", "Accept-Language", "Connection",
                                        "Content-Length", "Host", "Origin", "Referer", "User-Agent",
                                        "X-Instagram-AJAX", "X-Requested-With"}));
    EXPECT_EQ(context._default_http_header().get("Origin"), "https://www.instagram.com");
    EXPECT_EQ(context._default_http_header().get("User-Agent"), "UA/1");
    names.clear();
    // The anonymous variant has six of the ten names: Host, Origin, X-Instagram-AJAX and
    // X-Requested-With are left out.
    for (const auto& [name, value] : context._default_http_header(true))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Accept-Encoding", "Accept-Language", "Connection",
                                               "Content-Length", "Referer", "User-Agent"}));
}

TEST(FotowellProContext, ErrorCatcherReportsEngineErrorsOnly) {
    TestContext test;
    auto& context = test.context;
    // The given text goes before the message with a colon; an empty or absent text adds nothing,
    // as the next two calls show.
    context.error_catcher("Download x", [] { throw ProfileNotExistsException("gone"); });
    context.error_catcher("", [] { throw ConnectionException("offline"); });
    context.error_catcher([] { throw LoginRequiredException("login"); });
    EXPECT_EQ(test.errors, (std::vector<std::string>{"Download x: gone", "offline", "login"}));
    // The test's sink fills error_log only when asked to repeat a message at the end, so equal
    // lists mean that the catcher asked for it each time.
    EXPECT_EQ(context.error_log, test.errors);

    // An abort and exceptions from outside the engine pass through without a report, so the count
    // below stays at three. A swallowed abort would let the run go on.
    EXPECT_THROW(context.error_catcher("x", [] { throw AbortDownloadException("stop"); }),
                 AbortDownloadException);
    EXPECT_THROW(context.error_catcher("x", [] { throw std::runtime_error("other"); }),
                 std::runtime_error);
    EXPECT_EQ(test.errors.size(), 3u);

    // From here on an engine error is both reported and passed on to the caller.
    context.raise_all_errors = true;
    EXPECT_THROW(context.error_catcher("y", [] { throw BadResponseException("bad"); }),
                 BadResponseException);
    EXPECT_EQ(test.errors.back(), "y: bad");
}

TEST(FotowellProContext, CloseRepeatsStoredErrorsUnlessQuietAndClosesTheSession) {
    for (bool quiet : {false, true}) {
        ContextOptions options;
        options.quiet = quiet;
        FotowellProContext context(options);
        ::testing::internal::CaptureStderr();
        context.error("first");
        // With false the line is written at once but not stored, so close() does not repeat it.
        context.error("not stored", false);
        // Has to run before the capture ends, because the closing summary is written here. Quiet
        // drops that summary but not the two lines themselves.
        context.close();
        std::string written = ::testing::internal::GetCapturedStderr();
        if (quiet)
            EXPECT_EQ(written, "first\nnot stored\n");
        else
            EXPECT_EQ(written, "first\nnot stored\n\nErrors or warnings occurred:\nfirst\n");
        EXPECT_TRUE(context.session().closed());
    }
}

TEST(FotowellProContext, RandomPauseIsCappedAndCanBeSwitchedOff) {
    std::vector<double> pauses;
    // Stands in for the real sleep, so 2000 pauses take no time and their lengths can be examined.
    auto recorder = [&](double seconds) { pauses.push_back(seconds); };

    ContextOptions options;
    options.sleeper = recorder;
    FotowellProContext on(options);
    // The first context must have its own copy of the options, or this change would silence it as
    // well.
    options.sleep = false;
    FotowellProContext off(options);
    off.do_sleep();
    EXPECT_TRUE(pauses.empty());

    for (int i = 0; i < 2000; ++i)
        on.do_sleep();
    ASSERT_EQ(pauses.size(), 2000u);
    EXPECT_LE(*std::max_element(pauses.begin(), pauses.end()), 15.0);
    double mean = std::accumulate(pauses.begin(), pauses.end(), 0.0) / pauses.size();
    // An exponential distribution with rate 0.6 has the mean 1 / 0.6, about 1.67, and the cap at
    // 15 hardly moves it. Over 2000 draws the standard error is about 0.04, so a tolerance of 0.25
    // makes a chance failure very unlikely.
    EXPECT_NEAR(mean, 1.0 / 0.6, 0.25);
}

TEST(FotowellProContext, AnonymousCopyPutsEverythingBackEvenOnError) {
    FotowellProContext context;
    auto logged_in = copy_session(context.session(), 5.0);
    logged_in->cookies.set("sessionid", "secret");
    context.set_session(logged_in);
    context.username = "alice";
    context.user_id = "42";
    context.iphone_headers.set("authorization", "Bearer x");
    const HeaderMap headers_before = context.iphone_headers;

    std::shared_ptr<HttpSession> inner;
    // The callback ends with an exception, so everything has to be put back while the stack
    // unwinds.
    EXPECT_THROW(context.anonymous_copy([&](FotowellProContext& anonymous) {
        EXPECT_FALSE(anonymous.is_logged_in());
        EXPECT_FALSE(anonymous.user_id);
        EXPECT_FALSE(anonymous.iphone_headers.contains("authorization"));
        // The cookie is present but empty, in line with the anonymous session of the first test,
        // which also sends a sessionid.
        EXPECT_EQ(anonymous.session().cookies.get("sessionid"), "");
        // This shared pointer keeps the session alive after the call, so that it can still be
        // asked whether it was closed.
        inner = anonymous.session_ptr();
        throw ConnectionException("boom");
    }),
                 ConnectionException);
    EXPECT_TRUE(inner->closed());
    // Compares pointers: the same session object must return, not an equal copy.
    EXPECT_EQ(context.session_ptr(), logged_in);
    EXPECT_EQ(context.username, "alice");
    EXPECT_EQ(context.user_id, "42");
    EXPECT_EQ(context.iphone_headers, headers_before);

    {
        // Without a callback the guard puts things back when it is destroyed, hence the block
        // around it.
        auto guard = context.anonymous_copy();
        EXPECT_FALSE(guard.context().is_logged_in());
    }
    EXPECT_TRUE(context.is_logged_in());
}

TEST(CopySession, KeepsNamesAndValuesOnlyAndStaysIndependent) {
    HttpSession source;
    source.cookies.set_cookie({"csrftoken", "a", ".instagram.com", "/", false, false, {}});
    source.cookies.set_cookie({"csrftoken", "b", "www.instagram.com", "/", true, false, {}});
    source.cookies.set("mid", "m");
    source.headers.set("X-CSRFToken", "b");
    source.timeout = 7;

    auto copy = copy_session(source, std::nullopt);
    // Three cookies become two: without their domains the two named csrftoken fall together.
    EXPECT_EQ(copy->cookies.size(), 2u);
    for (const auto& cookie : copy->cookies.cookies()) {
        EXPECT_EQ(cookie.domain, "");
        EXPECT_EQ(cookie.path, "/");
    }
    EXPECT_EQ(copy->cookies.get("csrftoken"), "b");  // www.instagram.com sorts after .instagram.com
    EXPECT_EQ(copy->headers.get("x-csrftoken"), "b");
    // The timeout comes from the argument, here none, and not from the 7 of the source.
    EXPECT_FALSE(copy->timeout);

    // Changes to the copy must not reach the source, which the last two checks confirm.
    copy->cookies.set("mid", "changed");
    copy->headers.set("X-CSRFToken", "changed");
    EXPECT_EQ(source.cookies.get("mid"), "m");
    EXPECT_EQ(source.headers.get("X-CSRFToken"), "b");
}

}  // namespace
}  // namespace fotowellpro
