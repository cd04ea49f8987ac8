/*
 * Checks how environment variables become RuntimeOptions and how those options become engine
 * settings. The fixture clears the variables and points HOME at the sandbox, so each of its tests
 * starts from the defaults and sets only what it needs. from_environment() takes a snapshot that
 * later changes to the variables don't touch, and a bad port is reported only when port_or() is
 * called. The last test needs no environment and fills its options by hand.
 */
#include "app/runtime_options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/engine/engine_settings.hpp"
#include "support/sandbox.hpp"
#include "support/scoped_env.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using namespace app;

// A variable the tests depend on belongs in this list. One left out would let a value from the
// developer's own shell reach the test of the defaults.
const char* const VARIABLES[] = {"FOTOWELL_HOST_MAP",          "FOTOWELL_DISABLE_PAUSE",
                                 "FOTOWELL_REMOTE_CONFIG_URL", "FOTOWELL_REQUEST_TIMEOUT",
                                 "FOTOWELL_RATE_CLOCK_SPEED",  "FOTOWELL_PORT"};

class RuntimeOptionsTest : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        for (const char* name : VARIABLES)
            env.set(name, std::nullopt);
        env.set("HOME", sandbox_dir().string());
    }

    ScopedEnv env;
};

TEST_F(RuntimeOptionsTest, AnUnsetEnvironmentGivesTheProductDefaults) {
    const RuntimeOptions options = RuntimeOptions::from_environment();
    EXPECT_TRUE(options.host_map.empty());
    EXPECT_FALSE(options.pause_disabled);
    EXPECT_EQ(options.remote_config_url, "https://fotowell.app/desktop/config.json");
    // The sandbox has no Documents folder here, so the download folder sits directly under HOME.
    EXPECT_EQ(options.download_dir, sandbox_dir() / "Fotowell");
    EXPECT_EQ(options.engine_overrides.request_timeout, std::nullopt);
    EXPECT_EQ(options.engine_overrides.rate_clock_speed, 1.0);
}

TEST_F(RuntimeOptionsTest, ReadsEachVariableOnce) {
    fs::create_directories(sandbox_dir() / "Documents");
    // The outer spaces, the spaces around "=", the capitals and the trailing slash must all be
    // tolerated: the lookup below uses the lower-case host, and the mapped address has a single
    // slash before "a".
    env.set("FOTOWELL_HOST_MAP", " WWW.Instagram.com = http://127.0.0.1:9/ ");
    env.set("FOTOWELL_DISABLE_PAUSE", "1");
    // Set but empty is not the same as unset: it gives an empty address instead of the default
    // one.
    env.set("FOTOWELL_REMOTE_CONFIG_URL", "");
    env.set("FOTOWELL_REQUEST_TIMEOUT", "2.5");
    env.set("FOTOWELL_RATE_CLOCK_SPEED", "100");
    const RuntimeOptions options = RuntimeOptions::from_environment();
    // Set later, the variables change nothing already read.
    env.set("FOTOWELL_HOST_MAP", std::nullopt);

    EXPECT_EQ(options.host_map.map("https://www.instagram.com/a?b=1"), "http://127.0.0.1:9/a?b=1");
    EXPECT_TRUE(options.pause_disabled);
    EXPECT_EQ(options.remote_config_url, "");
    EXPECT_EQ(options.download_dir, sandbox_dir() / "Documents" / "Fotowell");
    EXPECT_EQ(options.engine_overrides.request_timeout, 2.5);
    EXPECT_EQ(options.engine_overrides.rate_clock_speed, 100.0);
}

TEST_F(RuntimeOptionsTest, OnlyTheExactValuesCount) {
    struct Case {
        const char* pause;
        const char* number;
        bool pause_disabled;
    };
    // Zero, a negative number, trailing text and an empty string all count as no number, so the
    // timeout stays unset and the clock speed stays 1.0. For the pause, "1 " with its trailing
    // space is not "1".
    for (const Case& c : {Case{"0", "0", false}, Case{"yes", "-3", false}, Case{"", "2x", false},
                          Case{"1 ", "", false}}) {
        SCOPED_TRACE(std::string(c.pause) + "/" + c.number);
        env.set("FOTOWELL_DISABLE_PAUSE", c.pause);
        env.set("FOTOWELL_REQUEST_TIMEOUT", c.number);
        env.set("FOTOWELL_RATE_CLOCK_SPEED", c.number);
        const RuntimeOptions options = RuntimeOptions::from_environment();
        EXPECT_EQ(options.pause_disabled, c.pause_disabled);
        EXPECT_EQ(options.engine_overrides.request_timeout, std::nullopt);
        EXPECT_EQ(options.engine_overrides.rate_clock_speed, 1.0);
    }
}

TEST_F(RuntimeOptionsTest, ReadsThePortOrLeavesItToTheProgram) {
    struct Case {
        const char* value;  // null: unset
        int port;           // with 8000 as the program's own; -1: refused
    };
    // An empty value acts like an unset one and gives the program's 8000, whereas "0" is accepted
    // and comes back as 0. The last row is one above 65535, the highest port number.
    const Case cases[] = {{nullptr, 8000}, {"", 8000}, {"8123", 8123}, {"0", 0},
                          {"80x", -1},     {"-1", -1}, {"65536", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        env.set("FOTOWELL_PORT", c.value ? std::optional<std::string>(c.value) : std::nullopt);
        // Reading never fails: a program that serves nothing ignores the port.
        const RuntimeOptions options = RuntimeOptions::from_environment();
        if (c.port >= 0) {
            EXPECT_EQ(options.port_or(8000), c.port);
            continue;
        }
        try {
            options.port_or(8000);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            // The message must quote the value as it was set, for example "FOTOWELL_PORT is not a
            // port: 80x".
            EXPECT_EQ(error.what(), std::string("FOTOWELL_PORT is not a port: ") + c.value);
        }
    }
}

TEST(EngineSettingsFor, CarryThePauseTheOverridesAndTheTransport) {
    const auto transport = fotowellpro::make_curl_transport();
    RuntimeOptions options;
    fotowellpro::FotowellProSettings plain = engine_settings_for(options, transport);
    EXPECT_TRUE(plain.sleep);
    // Compared with freshly built settings instead of a number, so the test holds if the engine's
    // default timeout changes.
    EXPECT_EQ(plain.request_timeout, fotowellpro::FotowellProSettings{}.request_timeout);
    EXPECT_FALSE(plain.rate_controller);
    EXPECT_EQ(plain.transport, transport);

    // The pause flag reaches the engine inverted: pause_disabled true becomes sleep false.
    options.pause_disabled = true;
    options.engine_overrides.request_timeout = 3;
    options.engine_overrides.rate_clock_speed = 50;
    fotowellpro::FotowellProSettings quick = engine_settings_for(options, transport);
    EXPECT_FALSE(quick.sleep);
    EXPECT_EQ(quick.request_timeout, 3);
    EXPECT_TRUE(quick.rate_controller);
}

}  // namespace
}  // namespace fotowell::testing
