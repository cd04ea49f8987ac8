#include "fotowellpro/engine/media_prefetcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "download_test_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::DownloadTest;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::generated_byte;

class MediaPrefetcherTest : public DownloadTest {
  protected:
    MediaPrefetcher& prefetcher() { return engine().media_prefetcher(); }
    std::string absent() const { return in_target("absent.jpg").string(); }

    // Everything the body still holds; a break-off ends the reading with its error.
    static std::string drain(HttpResponse& response, std::size_t* read_before_failure = nullptr) {
        std::string bytes;
        char chunk[8192];
        try {
            while (std::size_t count = response.read(chunk, sizeof chunk))
                bytes.append(chunk, count);
        } catch (...) {
            if (read_before_failure)
                *read_before_failure = bytes.size();
            throw;
        }
        return bytes;
    }
};

// Small bodies are read ahead, large ones stream to the claimer; either way
// the claimer gets the whole body of the one request made.
TEST_F(MediaPrefetcherTest, TheClaimerGetsTheResponseFetchedAhead) {
    serve("/v/small.jpg", "small picture");
    Answer large = Answer::text("", 200, "video/mp4");
    large.generated_size = 3 * 1024 * 1024 + 7;
    serve("/v/large.mp4", large);
    std::string large_bytes(*large.generated_size, '\0');
    for (std::size_t i = 0; i < large_bytes.size(); ++i)
        large_bytes[i] = generated_byte(i);

    const std::pair<std::string, std::string> cases[] = {{"/v/small.jpg", "small picture"},
                                                         {"/v/large.mp4", large_bytes}};
    for (const auto& [path, body] : cases) {
        SCOPED_TRACE(path);
        const std::string url = media(path + "?x=1");
        prefetcher().start(url, {absent()});
        EXPECT_FALSE(prefetcher().claim(media("/v/other.jpg")));
        std::optional<HttpResponse> response = prefetcher().claim(url);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status_code, 200);
        EXPECT_TRUE(drain(*response) == body);
        EXPECT_FALSE(prefetcher().claim(url)) << "claimed twice";
        EXPECT_EQ(service.requests_to(path).size(), 1u);
    }
}

TEST_F(MediaPrefetcherTest, NothingIsFetchedWhenAFileOfTheNameIsThere) {
    serve("/v/a.jpg", "bytes");
    write(in_target("a.jpg"), "kept");
    prefetcher().start(media("/v/a.jpg"), {absent(), in_target("a.jpg").string()});
    EXPECT_FALSE(prefetcher().claim(media("/v/a.jpg")));
    EXPECT_TRUE(service.requests().empty());
}

// The claimer meets a failure where a direct download would have met it: a
// refusal when asking, a broken transfer after the bytes that came.
TEST_F(MediaPrefetcherTest, FailuresReachTheClaimerWhereTheDownloadWouldMeetThem) {
    service.on("GET", "/v/gone.jpg", Answer::text("no", 404));
    prefetcher().start(media("/v/gone.jpg"), {absent()});
    EXPECT_THROW(prefetcher().claim(media("/v/gone.jpg")), QueryReturnedNotFoundException);

    service.on("GET", "/v/broken.jpg", Answer::broken_picture());
    prefetcher().start(media("/v/broken.jpg"), {absent()});
    std::optional<HttpResponse> response = prefetcher().claim(media("/v/broken.jpg"));
    ASSERT_TRUE(response);
    std::size_t read = 0;
    EXPECT_THROW(drain(*response, &read), TransportError);
    EXPECT_EQ(read, 5000u);
}

TEST_F(MediaPrefetcherTest, AFifthAddressDropsTheOldestUnclaimed) {
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        serve(std::string("/v/") + name + ".jpg", name);
        prefetcher().start(media(std::string("/v/") + name + ".jpg"), {absent()});
    }
    EXPECT_FALSE(prefetcher().claim(media("/v/a.jpg")));
    for (const char* name : {"e", "b"}) {
        std::optional<HttpResponse> response =
            prefetcher().claim(media(std::string("/v/") + name + ".jpg"));
        ASSERT_TRUE(response) << name;
        EXPECT_EQ(drain(*response), name);
    }
}

// With several transfers, those under way and the answers fetched but not
// yet claimed share one window of twice the transfer count: a stop never
// throws away more fetched files than that.
TEST_F(MediaPrefetcherTest, TransfersAndUnclaimedAnswersShareOneWindow) {
    settings.parallel_downloads = 2;
    settings.parallel_wait_threshold = std::chrono::milliseconds(0);
    rebuild_engine();
    auto requests_settle_at = [&](std::size_t count) {
        for (int i = 0; i < 1000 && service.requests().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Time for a transfer the window should hold back to start anyway.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return service.requests().size();
    };
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        serve(std::string("/v/") + name + ".jpg", name);
        EXPECT_EQ(prefetcher().spool(media(std::string("/v/") + name + ".jpg"), {absent()},
                                     in_target(name).string(), 1),
                  std::string(name) != "e")
            << name;
    }
    EXPECT_EQ(requests_settle_at(4), 4u);
    const std::optional<SpooledMedia> a =
        prefetcher().claim_spooled(media("/v/a.jpg"), in_target("a").string());
    ASSERT_TRUE(a);
    EXPECT_EQ(read(a->name + ".temp"), "a");
    EXPECT_TRUE(prefetcher().spool(media("/v/e.jpg"), {absent()}, in_target("e").string(), 1));
    EXPECT_EQ(requests_settle_at(5), 5u);
    discard_spooled(*a);
}

// Against a fast server one transfer thread serves a walk of four: more
// would only take processor time from it. Once a claim keeps the walk
// waiting, the others start, the files queued behind it with them.
TEST_F(MediaPrefetcherTest, FurtherTransfersStartOnceClaimsKeepTheWalkWaiting) {
    settings.parallel_downloads = 4;
    settings.parallel_wait_threshold = std::chrono::milliseconds(100);
    rebuild_engine();
    for (int i = 0; i < 20; ++i) {
        const std::string path = "/v/fast" + std::to_string(i) + ".jpg";
        serve(path, "fast");
        prefetcher().start(media(path), {absent()});
        ASSERT_TRUE(prefetcher().claim(media(path)));
    }
    EXPECT_FALSE(prefetcher().widened());

    Answer slow = Answer::text("slow", 200, "image/jpeg");
    slow.delay_seconds = 0.6;
    for (const char* name : {"s1", "s2", "s3"}) {
        serve(std::string("/v/") + name + ".jpg", slow);
        prefetcher().start(media(std::string("/v/") + name + ".jpg"), {absent()});
    }
    std::optional<HttpResponse> first = prefetcher().claim(media("/v/s1.jpg"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(prefetcher().widened());
    // One at a time, the third would be asked for only after a second answer.
    const auto requests = service.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const auto& request) { return request.path == "/v/s3.jpg"; }));
}

// A large body streams to its claimer after a quick head: the time spent
// reading it is waiting for media too.
TEST_F(MediaPrefetcherTest, ReadingALargeBodyCountsAsWaiting) {
    settings.parallel_downloads = 4;
    settings.parallel_wait_threshold = std::chrono::milliseconds(100);
    rebuild_engine();
    Answer video = Answer::text("", 200, "video/mp4");
    video.generated_size = 2 * 1024 * 1024;
    video.stall_after = 1000;
    video.stall_seconds = 0.4;
    serve("/v/video.mp4", video);
    prefetcher().start(media("/v/video.mp4"), {absent()});
    std::optional<HttpResponse> response = prefetcher().claim(media("/v/video.mp4"));
    ASSERT_TRUE(response);
    EXPECT_FALSE(prefetcher().widen_if_waited()) << "the head came at once";
    EXPECT_EQ(drain(*response).size(), *video.generated_size);
    EXPECT_TRUE(prefetcher().widen_if_waited());
}

// A body read ahead ends its transfer cleanly, so the connection serves on.
TEST_F(MediaPrefetcherTest, ABodyReadAheadLeavesItsConnectionForTheNextRequest) {
    FakeService keep_alive_service(/*keep_alive=*/true);
    FakeHostMap keep_alive_hosts(keep_alive_service);
    settings.transport = keep_alive_hosts.transport();
    rebuild_engine();
    for (const char* name : {"a", "b"}) {
        const std::string path = std::string("/v/") + name + ".jpg";
        keep_alive_service.on("GET", path, Answer::text(name, 200, "image/jpeg"));
        prefetcher().start(media(path), {absent()});
        std::optional<HttpResponse> response = prefetcher().claim(media(path));
        ASSERT_TRUE(response) << name;
        EXPECT_EQ(drain(*response), name);
    }
    const auto requests = keep_alive_service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
}

// A stalled transfer fetched ahead must not hold up the end of a job.
TEST_F(MediaPrefetcherTest, DroppingTheEngineCutsAStalledTransferShort) {
    settings.request_timeout = 60;
    Answer stalled = Answer::text("late", 200, "image/jpeg");
    stalled.delay_seconds = 30;
    serve("/v/stalled.jpg", stalled);
    prefetcher().start(media("/v/stalled.jpg"), {absent()});
    for (int i = 0; i < 2000 && service.requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(service.requests().size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    rebuild_engine();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace fotowellpro
