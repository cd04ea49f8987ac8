#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fotowellpro/client/cleartext_http2.hpp"
#include "fotowellpro/client/http_session.hpp"
#include "support/fake_http2_server.hpp"
#include "support/fake_service.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::FakeHttp2Server;
using fotowell::testing::generated_byte;
using Clock = std::chrono::steady_clock;

// Reads the rest of a body in small pieces; empty when every byte is the
// generated one and there are size of them.
std::string check_generated_body(HttpResponse& response, std::size_t size) {
    std::vector<char> chunk(50'000);
    std::size_t total = 0;
    while (std::size_t count = response.read(chunk.data(), chunk.size())) {
        for (std::size_t i = 0; i < count; ++i)
            if (chunk[i] != generated_byte(total + i))
                return "byte " + std::to_string(total + i) + " differs";
        total += count;
    }
    return total == size ? "" : std::to_string(total) + " bytes instead of " + std::to_string(size);
}

// Runs each job on a thread of its own, as the media transfers of a walk run,
// and returns what went wrong.
std::vector<std::string> run_at_once(const std::vector<std::function<void()>>& jobs) {
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (const auto& job : jobs)
        threads.emplace_back([&] {
            try {
                job();
            } catch (const std::exception& error) {
                std::lock_guard lock(mutex);
                failures.push_back(error.what());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    return failures;
}

// Requests from several threads travel as streams of one connection, all of
// them sent before any is answered. Bodies stay below what pauses a transfer:
// libcurl 7.88 may stall a paused stream of a shared connection.
TEST(TransfersAtOnceTest, Http2RequestsAtOnceShareOneConnection) {
    constexpr std::size_t kAtOnce = 6;
    const std::size_t size = 200'011;
    FakeHttp2Server server({.body_size = size, .hold_until = kAtOnce});
    const auto transport = make_cleartext_http2_transport({});
    std::vector<std::function<void()>> jobs(kAtOnce, [&] {
        HttpSession session(transport);
        HttpResponse response = session.get(server.origin() + "/video.mp4", {}, true, true);
        if (std::string fault = check_generated_body(response, size); !fault.empty())
            throw std::runtime_error(fault);
    });
    EXPECT_EQ(run_at_once(jobs), std::vector<std::string>{});
    EXPECT_EQ(server.requests(), kAtOnce);
    EXPECT_EQ(server.most_open_streams(), kAtOnce);
    EXPECT_EQ(server.connections(), 1);
}

// One thread holds several answers of one connection open and reads them in
// turn, leaving one half read: the others still come whole, and the
// connection serves on.
TEST(TransfersAtOnceTest, Http2AnswersReadInTurnOrAbandonedKeepTheConnection) {
    const std::size_t size = 200'000;
    FakeHttp2Server server({.body_size = size});
    HttpSession session(make_cleartext_http2_transport({}));
    std::vector<HttpResponse> open;
    for (int i = 0; i < 4; ++i)
        open.push_back(session.get(server.origin() + "/video.mp4", {}, true, true));
    std::vector<char> chunk(1000);
    ASSERT_EQ(open[0].read(chunk.data(), chunk.size()), chunk.size());
    open[0] = HttpResponse();
    for (std::size_t i = 1; i < open.size(); ++i)
        EXPECT_EQ(check_generated_body(open[i], size), "") << i;
    HttpResponse again = session.get(server.origin() + "/video.mp4", {}, true, true);
    EXPECT_EQ(check_generated_body(again, size), "");
    EXPECT_EQ(server.connections(), 1);
}

// A caller that gives up leaves at once, whichever thread drives the
// transfers, while the others sharing its connection go on to their answers.
TEST(TransfersAtOnceTest, Http2CancelledRequestLeavesWhileTheOthersGoOn) {
    FakeHttp2Server server({.body_size = 1000, .hold_until = 100, .hold_seconds = 2});
    const auto transport = make_cleartext_http2_transport({});
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::atomic<Clock::rep> left_at{0};
    std::vector<std::function<void()>> jobs(2, [&] {
        HttpSession session(transport);
        HttpResponse response = session.get(server.origin() + "/picture.jpg", {}, true, true);
        if (std::string fault = check_generated_body(response, 1000); !fault.empty())
            throw std::runtime_error(fault);
    });
    jobs.push_back([&] {
        HttpSession session(transport);
        session.cancelled = cancelled;
        try {
            session.get(server.origin() + "/picture.jpg");
        } catch (const TransportError& error) {
            left_at = Clock::now().time_since_epoch().count();
            throw;
        }
    });
    std::thread canceller([&] {
        while (server.requests() < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancelled->store(true);
    });
    const auto started = Clock::now();
    EXPECT_EQ(run_at_once(jobs), std::vector<std::string>{"The transfer was cancelled"});
    canceller.join();
    // The others were held for two seconds.
    EXPECT_LT(Clock::duration(left_at.load()) - started.time_since_epoch(),
              std::chrono::seconds(1));
    EXPECT_GE(Clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(server.connections(), 1);
}

}  // namespace
}  // namespace fotowellpro
