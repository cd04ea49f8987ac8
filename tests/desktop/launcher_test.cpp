/*
 * Tests how the desktop shell starts, waits for its local service and shuts down. The polling
 * tests use a fake clock, so 20 seconds pass at once, while the probe, port and start-failure
 * tests use real sockets. The shell tests pass run_shell a set of callbacks that append to one
 * event list, and the order of that list is the main thing compared. A fake toolkit stands in for
 * the windows, with its on_run hook playing the event loop.
 */
#include "desktop/launcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/fakes/fake_toolkit.hpp"
#include "desktop/fakes/files.hpp"
#include "desktop/fakes/local_server.hpp"
#include "desktop/service_host.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

using namespace desktop;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeClock;
using testing::write_file;

// Passed through std::ref, so the calls recorded here stay readable after wait_for_server returns;
// a copy would keep them to itself.
struct Probe {
    int succeed_on_try = 0;  // 0: never
    std::vector<std::string> urls = {};
    std::vector<std::chrono::milliseconds> limits = {};
    bool operator()(const std::string& url, std::chrono::milliseconds limit) {
        urls.push_back(url);
        limits.push_back(limit);
        // The address is stored before the comparison, so the first try counts as 1 and a target
        // of 0 can never match.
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
    // With 20 s and 0.2 s pauses, tries start at 0, 0.2, ..., 19.8 s. That makes 100 tries and 100
    // pauses, and none starts at 20 s itself.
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

// The deadline is measured on the clock and not by counting pauses. A request that uses its whole
// 1 s plus the 0.2 s pause makes a round of 1.2 s, so the next start after 19.2 s would be 20.4 s,
// past the limit.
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

// Redirects are followed to the page they lead to, so /moved counts as answering. A 500, the 404
// for an unregistered path and a stopped server all count as no answer.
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
    // Binding succeeds only if find_free_port has let go of the port again before returning it.
    EXPECT_TRUE(server.bind_to_port("127.0.0.1", port));
}

// Offers no operations; the shell tests need a bridge only to check which window receives it.
class NoBridge : public ScriptBridge {
  public:
    std::vector<std::string> operations() const override { return {}; }
    std::string invoke(const std::string&, const std::string&) override { return "{}"; }
};

// Events recorded from the main thread and the shell's waiter alike.
struct Events {
    std::mutex mutex;
    std::vector<std::string> list;
    void add(const std::string& event) {
        // The lock covers writers on two threads. Tests read the list without it, so they do so
        // only after run_shell has returned.
        std::lock_guard lock(mutex);
        list.push_back(event);
    }
};

// Builds parts whose callbacks note their call and return canned answers. They hold events by
// reference, so it must outlive the parts, while ready and downloads_running are copied. A test
// may replace single callbacks afterwards.
ShellParts recording_parts(testing::FakeToolkit& toolkit, ScriptBridge& bridge, Events& events,
                           bool ready, bool downloads_running) {
    return ShellParts{
        .toolkit = toolkit,
        .bridge = bridge,
        .start_server =
            [&events] {
                events.add("start");
                // No socket is opened. The number only has to turn up again in the wait event and
                // in the window's address.
                return 43210;
            },
        .wait_for_server =
            [&events, ready](int port) {
                events.add("wait " + std::to_string(port));
                return ready;
            },
        .publish_window = [&events](WindowId id) { events.add("publish " + std::to_string(id)); },
        .open_elsewhere = [](const std::string&) {},
        .stop_downloads =
            [&events, downloads_running] {
                events.add("stop downloads");
                // This answer selects the shutdown path: true brings up the notice and a wait for
                // the downloads, false goes straight to the hand-off.
                return downloads_running;
            },
        .wait_for_downloads =
            [&events](std::chrono::milliseconds limit) {
                events.add("wait downloads " + std::to_string(limit.count()) + "ms");
                return true;
            },
        .hand_off = [&events] { events.add("hand off"); },
    };
}

// A service that does not answer changes only the main window's content. The order of steps and
// the exit status of 0 stay the same.
TEST(RunShell, StartsWaitsOpensPublishesRunsAndHandsOffInThatOrder) {
    for (bool ready : {true, false}) {
        testing::FakeToolkit toolkit;
        NoBridge bridge;
        Events events;
        // The fake loop returns at once, which the shell takes as the end of the main window.
        toolkit.on_run = [&] { events.add("run"); };
        EXPECT_EQ(run_shell(recording_parts(toolkit, bridge, events, ready, false)), 0);
        EXPECT_EQ(events.list, (std::vector<std::string>{"start", "wait 43210", "publish 1", "run",
                                                         "stop downloads", "hand off"}));

        // Only the main window: no download needed stopping.
        ASSERT_EQ(toolkit.created.size(), 1u);
        const WindowOptions& main = toolkit.created[0];
        EXPECT_EQ(main.title, "Fotowell Instagram Downloader");
        EXPECT_EQ(main.url, "http://127.0.0.1:43210");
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

// Runs the event loop twice, once for the main window and once for the notice, while a second
// thread waits for the downloads. Whether the notice is closed by the user or by the waiter, the
// hand-off must come last, after the wait has ended.
TEST(RunShell, RunningDownloadsAreStoppedBehindANoticeBeforeTheHandOff) {
    for (bool user_closes_notice : {false, true}) {
        testing::FakeToolkit toolkit;
        NoBridge bridge;
        Events events;
        // Atomic because the loop hook raises it on one thread while the waiter polls it on
        // another.
        std::atomic<int> runs = 0;
        toolkit.on_run = [&] {
            events.add("run");
            // "run" is recorded before the count goes up. The waiter holds back until the count is
            // 2, so its own event cannot slip in ahead of the second "run".
            if (++runs == 1) {
                toolkit.user_closes(1);
                return;
            }
            // The main window is already gone at this point, leaving the notice with id 2 as the
            // only one open.
            ASSERT_EQ(toolkit.windows(), std::vector<WindowId>{2});
            if (user_closes_notice) {
                toolkit.user_closes(2);
                return;
            }
            // The loop lasts until the waiter closes the notice.
            for (int i = 0; i < 500 && !toolkit.windows().empty(); ++i)
                std::this_thread::sleep_for(10ms);
            events.add("notice closed");
        };
        ShellParts parts = recording_parts(toolkit, bridge, events, true, true);
        // The downloads end only once the notice is up.
        parts.wait_for_downloads = [&](std::chrono::milliseconds limit) {
            // Gives up after 500 pauses of 10 ms, about 5 s, so a notice that never appears fails
            // the comparison below instead of hanging the test.
            for (int i = 0; i < 500 && runs < 2; ++i)
                std::this_thread::sleep_for(10ms);
            events.add("wait downloads " + std::to_string(limit.count()) + "ms");
            return true;
        };
        EXPECT_EQ(run_shell(parts), 0);

        std::vector<std::string> expected = {"start",
                                             "wait 43210",
                                             "publish 1",
                                             "run",
                                             "stop downloads",
                                             "run",
                                             "wait downloads 10000ms"};
        // Follows the wait event because the waiter closes the notice only after its wait has
        // returned. When the user closes it, the hook returns early and records nothing.
        if (!user_closes_notice)
            expected.push_back("notice closed");
        expected.push_back("hand off");
        EXPECT_EQ(events.list, expected);
        ASSERT_EQ(toolkit.created.size(), 2u);
        const WindowOptions& notice = toolkit.created[1];
        ASSERT_TRUE(notice.html.has_value());
        EXPECT_NE(notice.html->find("Stopping downloads"), std::string::npos);
        EXPECT_EQ(notice.bridge, nullptr);
        // A notice the user has already closed must not be closed a second time by the program.
        EXPECT_EQ(toolkit.closed_by_program,
                  user_closes_notice ? std::vector<WindowId>{} : std::vector<WindowId>{2});
    }
}

class RunShellStartFailure : public fotowell::testing::Sandbox {};

// Uses a real ServiceHost that cannot start, first for want of its static folder, then because its
// port is taken. The message must name the folder or the address concerned.
TEST_F(RunShellStartFailure, EndsWithStatusOneAndTheReasonOnStandardError) {
    const fs::path ui = sandbox_dir() / "static";
    write_file(ui / "index.html", "<html></html>");
    // Holds its port for the whole test, open to sharing as far as it goes.
    testing::LocalServer occupant;
    occupant.start();
    struct Case {
        fs::path static_dir;
        int port;
        std::string reason;
    };
    const Case cases[] = {
        {sandbox_dir() / "missing", 0, (sandbox_dir() / "missing").string()},
        {ui, occupant.port(), "127.0.0.1:" + std::to_string(occupant.port())},
    };
    for (const auto& c : cases) {
        app::LocalService::Options options;
        options.static_dir = c.static_dir;
        options.runtime.download_dir = sandbox_dir() / "downloads";
        options.settings_file = sandbox_dir() / "settings.json";
        options.startup_refresh = false;
        ServiceHost host(options);
        testing::FakeToolkit toolkit;
        NoBridge bridge;
        Events events;
        ShellParts parts = recording_parts(toolkit, bridge, events, true, false);
        // Replaces the recording callback, so no "start" is noted. An empty list then shows that
        // no wait, window or hand-off followed the failure.
        parts.start_server = [&] { return host.start_server(c.port); };
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_shell(parts), 1);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find(c.reason), std::string::npos) << printed;
        EXPECT_TRUE(toolkit.created.empty());
        EXPECT_TRUE(events.list.empty());
    }
}

}  // namespace
}  // namespace fotowell::testing
