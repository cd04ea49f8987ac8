/*
 * Checks which requests the guard lets through, first as a table of method, path and headers
 * handed straight to allows(), then over HTTP against a running service. The table builds its
 * guard for port 8123, so a Host or Origin on another port is refused there. The service test
 * keeps its static folder and settings file in the sandbox, and looks for missing side effects as
 * well as for the 403 answer.
 */
#include "app/request_guard.hpp"

#include <gtest/gtest.h>

#include "running_service.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

using std::nullopt;

TEST(RequestGuardTest, AllowsOnlyOwnHostOwnOriginAndTheAppsOwnPagesForTheApi) {
    app::RequestGuard guard(8123);
    // The three optionals stand for request headers, and nullopt means the header was not sent. A
    // missing Host is refused, while a missing Origin or fetch site is no reason to refuse by
    // itself.
    struct Case {
        const char* method;
        const char* path;
        std::optional<std::string> host;
        std::optional<std::string> origin;
        std::optional<std::string> fetch_site;
        bool allowed;
    };
    const std::string own = "127.0.0.1:8123";
    const Case cases[] = {
        {"GET", "/", own, nullopt, nullopt, true},
        {"GET", "/", "localhost:8123", nullopt, nullopt, true},
        {"GET", "/", "LOCALHOST:8123", nullopt, nullopt, true},
        {"GET", "/", "127.0.0.1:8124", nullopt, nullopt, false},
        {"GET", "/", "127.0.0.1", nullopt, nullopt, false},
        {"GET", "/", "evil.example:8123", nullopt, nullopt, false},
        {"GET", "/", "127.0.0.1:8123.evil.example", nullopt, nullopt, false},
        {"GET", "/", nullopt, nullopt, nullopt, false},
        {"POST", "/api/settings", own, nullopt, nullopt, true},
        {"POST", "/api/settings", own, "http://127.0.0.1:8123", "same-origin", true},
        {"POST", "/api/settings", own, "http://localhost:8123", nullopt, true},
        {"POST", "/api/settings", own, "http://evil.example", nullopt, false},
        {"POST", "/api/settings", own, "http://127.0.0.1:9999", nullopt, false},
        {"POST", "/api/settings", own, "https://127.0.0.1:8123", nullopt, false},
        {"POST", "/api/settings", own, "null", nullopt, false},
        {"DELETE", "/api/jobs/x", own, "http://evil.example", nullopt, false},
        // Reads too: a foreign page must not learn whether a file exists.
        {"GET", "/api/download-file", own, "http://evil.example", nullopt, false},
        {"GET", "/api/download-file", own, nullopt, "cross-site", false},
        {"GET", "/api/download-file", own, nullopt, "Cross-Site", false},
        {"GET", "/api/jobs", own, nullopt, "same-site", false},
        {"GET", "/api/download-file", own, nullopt, "same-origin", true},
        {"GET", "/api/jobs", own, nullopt, "none", true},
        // The UI's own files hold nothing private.
        {"GET", "/static/js/main.js", own, nullopt, "cross-site", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guard.allows({c.method, c.path, c.host, c.origin, c.fetch_site}), c.allowed)
            << c.method << " " << c.path << " host=" << c.host.value_or("-")
            << " origin=" << c.origin.value_or("-") << " site=" << c.fetch_site.value_or("-");
}

class RequestGuardServiceTest : public Sandbox {};

TEST_F(RequestGuardServiceTest, RefusedRequestsAnswer403BeforeRouting) {
    std::filesystem::create_directories(sandbox_dir() / "static");
    app::LocalService::Options opts;
    opts.startup_refresh = false;  // no session migration or fetch from the real home
    opts.request_log = false;
    opts.static_dir = sandbox_dir() / "static";
    opts.settings_file = sandbox_dir() / "settings.json";
    RunningService running(opts);
    auto client = running.client();

    // The client still connects to loopback and the port in the header is the right one, so the
    // refusal rests on the host name alone.
    auto foreign_host =
        client.Get("/", {{"Host", "rebound.example:" + std::to_string(running.port())}});
    ASSERT_TRUE(foreign_host);
    EXPECT_EQ(foreign_host->status, 403);
    EXPECT_EQ(foreign_host->body, R"({"detail":"Forbidden"})");

    auto foreign_origin = client.Post("/api/settings", {{"Origin", "http://evil.example"}},
                                      R"({"custom_dir":"x"})", "application/json");
    ASSERT_TRUE(foreign_origin);
    EXPECT_EQ(foreign_origin->status, 403);
    // Nothing in this test creates the settings file beforehand, so its absence shows that the
    // refused POST saved nothing.
    EXPECT_FALSE(std::filesystem::exists(sandbox_dir() / "settings.json"));

    // The answer has the same body as the one for a foreign host, so it tells nothing about
    // whether x.jpg exists.
    auto probe = client.Get("/api/download-file?path=x.jpg", {{"Sec-Fetch-Site", "cross-site"}});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->status, 403);
    EXPECT_EQ(probe->body, R"({"detail":"Forbidden"})");
}

}  // namespace
}  // namespace fotowell::testing
