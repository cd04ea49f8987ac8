#include "desktop/launcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/fakes/fake_toolkit.hpp"
#include "desktop/fakes/local_server.hpp"

namespace fotowell::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

struct Probe {
    int succeed_on_try = 0;  // 0: never
    std::vector<std::string> urls = {};
    std::vector<std::chrono::milliseconds> limits = {};
    bool operator()(const std::string& url, std::chrono::milliseconds limit) {
        urls.push_back(url);
        limits.push_back(limit);
        return int(urls.size()) == succeed_on_try;
    }
};

TEST(WaitForServer, PollsTheRootPageUntilItAnswersOrTimeIsUp) {
    struct Case {
        int succeed_on_try;
        bool ready;
        std::size_t tries;
        std::chrono::milliseconds slept;
    };
    const Case cases[] = {
        {1, true, 1, 0ms},     // no pause before the first try
        {3, true, 3, 400ms},   // 0.2 s after each failure
        {0, false, 100, 20s},  // 20 s of 0.2 s pauses
    };
    for (const auto& c : cases) {
        FakeClock clock;
        Probe probe{c.succeed_on_try};
        EXPECT_EQ(wait_for_server(8123, 20.0, clock, std::ref(probe)), c.ready);
        EXPECT_EQ(probe.urls.size(), c.tries);
        EXPECT_EQ(clock.slept, c.slept);
        EXPECT_EQ(probe.urls.front(), "http://127.0.0.1:8123/");
        EXPECT_EQ(probe.limits.front(), 1000ms);
    }
}

TEST(WaitForServer, SlowRequestsCountAgainstTheDeadline) {
    FakeClock clock;
    int tries = 0;
    auto slow = [&](const std::string&, std::chrono::milliseconds limit) {
        ++tries;
        clock.advance(limit);  // every request runs into its time limit
        return false;
    };
    EXPECT_FALSE(wait_for_server(8123, 20.0, clock, slow));
    EXPECT_EQ(tries, 17);  // a try starts at 0, 1.2, ..., 19.2 s
}

TEST(ProbeHttp, TellsAnAnsweringServiceFromAnErrorOrNothing) {
    testing::LocalServer server;
    server.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html></html>", "text/html");
    });
    server.server.Get("/broken",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    server.server.Get(
        "/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/"); });
    server.start();
    EXPECT_TRUE(probe_http(server.url("/"), 1000ms));
    EXPECT_TRUE(probe_http(server.url("/moved"), 1000ms));
    EXPECT_FALSE(probe_http(server.url("/broken"), 1000ms));
    EXPECT_FALSE(probe_http(server.url("/absent"), 1000ms));
    server.stop();
    EXPECT_FALSE(probe_http(server.url("/"), 1000ms));
}

TEST(FindFreePort, GivesALoopbackPortThatCanBeBound) {
    int port = find_free_port();
    ASSERT_GT(port, 0);
    httplib::Server server;
    EXPECT_TRUE(server.bind_to_port("127.0.0.1", port));
}

class NoBridge : public ScriptBridge {
  public:
    std::vector<std::string> operations() const override { return {}; }
    std::string invoke(const std::string&, const std::string&) override { return "{}"; }
};

TEST(RunShell, StartsWaitsOpensPublishesRunsAndHandsOffInThatOrder) {
    for (bool ready : {true, false}) {
        testing::FakeToolkit toolkit;
        NoBridge bridge;
        std::vector<std::string> events;
        int server_port = 0;
        toolkit.on_run = [&] { events.push_back("run"); };
        ShellParts parts{
            .toolkit = toolkit,
            .bridge = bridge,
            .start_server =
                [&](int port) {
                    server_port = port;
                    events.push_back("start");
                },
            .wait_for_server =
                [&](int port) {
                    EXPECT_EQ(port, server_port);
                    events.push_back("wait");
                    return ready;
                },
            .publish_window =
                [&](WindowId id) { events.push_back("publish " + std::to_string(id)); },
            .open_elsewhere = [](const std::string&) {},
            .hand_off = [&] { events.push_back("hand off"); },
        };
        EXPECT_EQ(run_shell(parts), 0);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"start", "wait", "publish 1", "run", "hand off"}));

        ASSERT_EQ(toolkit.created.size(), 1u);
        const WindowOptions& main = toolkit.created[0];
        EXPECT_EQ(main.title, "Fotowell Instagram Downloader");
        EXPECT_EQ(main.url, "http://127.0.0.1:" + std::to_string(server_port));
        EXPECT_EQ(main.width, 1200);
        EXPECT_EQ(main.height, 820);
        EXPECT_EQ(main.min_width, 760);
        EXPECT_EQ(main.min_height, 600);
        EXPECT_TRUE(main.resizable);
        EXPECT_EQ(main.bridge, &bridge);
        EXPECT_TRUE(main.open_elsewhere);
        // A service that never answered gets a page that says so, over the same address.
        EXPECT_EQ(main.html.has_value(), !ready);
        if (!ready) {
            EXPECT_NE(main.html->find("did not answer at " + main.url), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace fotowell::desktop
