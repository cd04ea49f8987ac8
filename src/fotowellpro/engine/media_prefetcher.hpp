#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/client/http_response.hpp"
#include "fotowellpro/engine/media_spool.hpp"

namespace fotowellpro {

// Requests media addresses ahead of their download on a thread of its own, so
// that the next post's picture is on its way while the current post's files
// are written. Only the response head is awaited; the body stays with the
// transfer and is read by whoever claims it. Requests run in the order they
// were started; at most four wait to be claimed, and starting a fifth drops
// the oldest with its transfer. start() and claim() are called from the
// thread that uses the engine.
//
// With more than one transfer thread, whole answers can also be spooled:
// each is streamed into the ".temp" file of its final name, up to `transfers`
// at once, so that a walk runs at the pace of its requests, not of its files.
// Then answers under way and answers waiting to be claimed share one window
// of twice `transfers`: a stop throws away at most that many fetched files.
// A window of `transfers` alone halves the pace of large files, as small ones
// finished ahead would hold its places.
//
// Several transfers pay only when the walk waits for them: against a fast
// server they cost processor time the walk needs. So one thread fetches ahead
// until claims, with the reading of large bodies claimed, have kept the walk
// waiting widen_after in all and for half the time since the first
// claim; then the others start (widened).
class MediaPrefetcher {
  public:
    // sanitize_paths names spooled files as the download names them. A zero
    // widen_after starts every transfer thread at once.
    explicit MediaPrefetcher(FotowellProContext& context, int transfers = 1,
                             bool sanitize_paths = false,
                             std::chrono::milliseconds widen_after = {});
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
    // Ends at a stop as claim_spooled does.
    std::optional<HttpResponse> claim(const std::string& url);

    // Whether every transfer thread runs, for spooling whole answers.
    bool widened() const { return widened_.load(); }
    // The same, after widening when the walk has waited long enough,
    // counting the large bodies read since the last claim.
    bool widen_if_waited();

    // Spools url's whole answer for the file named base ["_" suffix] plus the
    // served extension, as part of group (a walk's post number), unless a
    // file of present_if exists when it runs. False when the spooled files
    // not yet claimed fill the queue: the caller then waits for a later turn.
    bool spool(std::string url, std::vector<std::string> present_if, std::string base,
               std::int64_t group);
    // Whether spool would take another file now.
    bool spool_has_room();
    // The spooled answer to url for base: waits for it and throws what the
    // request threw before its head. Absent when none was spooled, when it
    // was skipped, and for a stop: then stop_check threw. A claimed file is the
    // caller's to rename or discard.
    std::optional<SpooledMedia> claim_spooled(const std::string& url, const std::string& base);
    // Drops the spools of groups before group, cutting their transfers short
    // and removing their files before it returns: the walk has gone past
    // those posts.
    void release_before(std::int64_t group);
    // Runs, while a claim waits, every twentieth of a second. Once it throws,
    // the files claimed from then on have half a second in all to come in
    // and no new transfer starts until a check is set again; then what it
    // threw ends the wait. Empty: none.
    void set_stop_check(std::function<void()> check);

  private:
    struct Task {
        std::uint64_t number = 0;
        std::string url;
        std::vector<std::string> present_if;
        // Set for a spooled answer.
        std::optional<std::string> spool_base;
        std::int64_t group = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
        bool running = false;
        bool finished = false;
        // A claim waits for it: it starts even when the window is full.
        bool awaited = false;
        std::optional<HttpResponse> response;
        std::optional<SpooledMedia> spooled;
        std::exception_ptr error;
    };

    void run();
    // Under the lock; starts the transfer threads still idle.
    void widen();
    // Under the lock: whether the claims, with one under way since
    // claimed_at, kept the walk waiting long enough that more threads pay.
    bool waited_enough(std::chrono::steady_clock::time_point claimed_at,
                       std::chrono::steady_clock::time_point now) const;
    void fetch(Task& task);
    void start_task(Task task);
    std::optional<Task> take_finished(std::deque<Task>::iterator found,
                                      std::unique_lock<std::mutex>& lock);
    // Whether a transfer may start: with several, those under way and the
    // answers not yet claimed stay within two per transfer thread.
    bool window_has_room() const;
    // Under the lock.
    bool spool_queue_full() const;
    // Cuts the transfer short and drops the task; its files go once no thread
    // writes them.
    void drop(std::deque<Task>::iterator task, std::vector<Task>& dropped);

    FotowellProContext& context_;
    const bool sanitize_paths_;
    std::mutex mutex_;
    // A transfer may start: one thread is woken for each, not all of them.
    std::condition_variable startable_;
    // A transfer ended, for the claim or release waiting on the walk's thread.
    std::condition_variable ended_;
    static constexpr std::size_t kMaxWaiting = 4;
    // Spooled answers queued, started or not, per transfer thread.
    static constexpr std::size_t kSpoolWindowPerTransfer = 2;
    std::function<void()> stop_check_;
    // When claims stop waiting, once stop_check_ threw.
    std::optional<std::chrono::steady_clock::time_point> stop_deadline_;
    std::deque<Task> tasks_;
    std::uint64_t last_number_ = 0;
    // Set once, at the end, with every task's flag: a stalled transfer must
    // not hold up a cancelled job.
    bool stopping_ = false;
    // Tasks dropped while their transfer ran: their files go when it ends.
    std::size_t orphans_ = 0;
    const int transfers_;
    const std::chrono::steady_clock::duration widen_after_;
    std::atomic<bool> widened_{false};
    // What claims have waited, since the first one began.
    std::optional<std::chrono::steady_clock::time_point> first_claim_;
    std::chrono::steady_clock::duration claims_waited_{};
    // What claimers waited reading the large bodies they claimed, not yet
    // in claims_waited_.
    const std::shared_ptr<std::atomic<std::int64_t>> streamed_ns_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
    // Last: they start once everything they use exists. Only the engine's
    // thread adds to it, under the lock: the window is counted on them.
    std::vector<std::thread> workers_;
};

}  // namespace fotowellpro
