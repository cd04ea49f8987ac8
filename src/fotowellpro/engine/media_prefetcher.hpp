#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/client/http_response.hpp"

namespace fotowellpro {

// Requests media addresses ahead of their download on a thread of its own, so
// that the next post's picture is on its way while the current post's files
// are written. Only the response head is awaited; the body stays with the
// transfer and is read by whoever claims it. Requests run in the order they
// were started; at most four wait to be claimed, and starting a fifth drops
// the oldest with its transfer. start() and claim() are called from the
// thread that uses the engine.
class MediaPrefetcher {
  public:
    explicit MediaPrefetcher(FotowellProContext& context);
    MediaPrefetcher(const MediaPrefetcher&) = delete;
    MediaPrefetcher& operator=(const MediaPrefetcher&) = delete;
    // Cuts short a request under way.
    ~MediaPrefetcher();

    // Fetches url, unless one of the files in `present_if` already exists by
    // the time it runs: then nothing is requested. An address waiting to be
    // claimed is not started twice.
    void start(std::string url, std::vector<std::string> present_if);

    // The response to url when it was started and not yet claimed: waits for
    // it and throws what the request threw, as the raw download would have.
    // Absent for an address not started and when the request was skipped.
    std::optional<HttpResponse> claim(const std::string& url);

  private:
    struct Task {
        std::uint64_t number = 0;
        std::string url;
        std::vector<std::string> present_if;
        bool running = false;
        bool finished = false;
        std::optional<HttpResponse> response;
        std::exception_ptr error;
    };

    void run();
    void fetch(Task& task);

    FotowellProContext& context_;
    std::mutex mutex_;
    std::condition_variable changed_;
    static constexpr std::size_t kMaxWaiting = 4;
    std::deque<Task> tasks_;
    std::uint64_t last_number_ = 0;
    bool stopping_ = false;
    // Set once, at the end: a stalled transfer must not hold up a cancelled job.
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    // Last: starts once everything it uses exists.
    std::thread worker_;
};

}  // namespace fotowellpro
