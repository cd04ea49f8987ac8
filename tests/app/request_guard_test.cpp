#include "app/request_guard.hpp"

#include <gtest/gtest.h>

#include "running_service.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

using std::nullopt;

TEST(RequestGuardTest, AllowsOnlyOwnHostAndOwnOriginForStateChanges) {
    app::RequestGuard guard(8123);
    struct Case {
        const char* method;
        std::optional<std::string> host;
        std::optional<std::string> origin;
        bool allowed;
    };
    const Case cases[] = {
        {"GET", "127.0.0.1:8123", nullopt, true},
        {"GET", "localhost:8123", nullopt, true},
        {"GET", "LOCALHOST:8123", nullopt, true},
        {"GET", "127.0.0.1:8124", nullopt, false},
        {"GET", "127.0.0.1", nullopt, false},
        {"GET", "evil.example:8123", nullopt, false},
        {"GET", "127.0.0.1:8123.evil.example", nullopt, false},
        {"GET", nullopt, nullopt, false},
        // A foreign page may read nothing anyway; only state changes are refused.
        {"GET", "127.0.0.1:8123", "http://evil.example", true},
        {"POST", "127.0.0.1:8123", nullopt, true},
        {"POST", "127.0.0.1:8123", "http://127.0.0.1:8123", true},
        {"POST", "127.0.0.1:8123", "http://localhost:8123", true},
        {"POST", "127.0.0.1:8123", "http://evil.example", false},
        {"POST", "127.0.0.1:8123", "http://127.0.0.1:9999", false},
        {"POST", "127.0.0.1:8123", "https://127.0.0.1:8123", false},
        {"POST", "127.0.0.1:8123", "null", false},
        {"DELETE", "127.0.0.1:8123", "http://evil.example", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guard.allows(c.method, c.host, c.origin), c.allowed)
            << c.method << " host=" << c.host.value_or("-") << " origin=" << c.origin.value_or("-");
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

    auto foreign_host =
        client.Get("/", {{"Host", "rebound.example:" + std::to_string(running.port())}});
    ASSERT_TRUE(foreign_host);
    EXPECT_EQ(foreign_host->status, 403);
    EXPECT_EQ(foreign_host->body, R"({"detail":"Forbidden"})");

    auto foreign_origin = client.Post("/api/settings", {{"Origin", "http://evil.example"}},
                                      R"({"custom_dir":"x"})", "application/json");
    ASSERT_TRUE(foreign_origin);
    EXPECT_EQ(foreign_origin->status, 403);
    EXPECT_FALSE(std::filesystem::exists(sandbox_dir() / "settings.json"));
}

}  // namespace
}  // namespace fotowell::testing
