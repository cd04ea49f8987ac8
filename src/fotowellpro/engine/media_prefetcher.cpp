#include "fotowellpro/engine/media_prefetcher.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "fotowellpro/engine/media_presence.hpp"

namespace fotowellpro {
namespace {

// Bodies up to this size are read on the prefetching thread, so the claimer
// only writes them; larger ones stream to whoever claims them.
constexpr std::size_t kBufferLimit = 1024 * 1024;

constexpr std::chrono::milliseconds kStopGrace{500};
constexpr std::chrono::milliseconds kStopPoll{50};

// A body read ahead in full. A transfer that broke off breaks off for the
// reader at the same byte, as it would have when read directly.
class BufferedBody : public ResponseBody {
  public:
    BufferedBody(std::string bytes, std::exception_ptr failure)
        : bytes_(std::move(bytes)), failure_(std::move(failure)) {}

    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t count = std::min(size, bytes_.size() - position_);
        if (count == 0 && failure_)
            std::rethrow_exception(failure_);
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }

  private:
    std::string bytes_;
    std::size_t position_ = 0;
    std::exception_ptr failure_;
};

// A body streamed to its claimer: the time the claimer waits for its bytes
// is time the walk waits for media, as in a claim.
class TimedBody : public ResponseBody {
  public:
    TimedBody(HttpResponse response, std::shared_ptr<std::atomic<std::int64_t>> waited_ns)
        : response_(std::move(response)), waited_ns_(std::move(waited_ns)) {}

    std::size_t read(char* buffer, std::size_t size) override {
        struct Timer {
            std::atomic<std::int64_t>& total;
            std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
            ~Timer() {
                total += std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
            }
        } timer{*waited_ns_};
        return response_.read(buffer, size);
    }

  private:
    HttpResponse response_;
    std::shared_ptr<std::atomic<std::int64_t>> waited_ns_;
};

// The response with its body read, when it is small and not encoded.
// Otherwise its reading adds to streamed_ns, when given.
HttpResponse read_ahead(HttpResponse response,
                        const std::shared_ptr<std::atomic<std::int64_t>>& streamed_ns) {
    const std::optional<std::string> length = response.header("Content-Length");
    const std::optional<std::string> encoding = response.header("Content-Encoding");
    std::size_t size = 0;
    if (!length || (encoding && *encoding != "identity") ||
        std::from_chars(length->data(), length->data() + length->size(), size).ec != std::errc() ||
        size > kBufferLimit) {
        if (!streamed_ns)
            return response;
        // Only the body is read from the response inside.
        const int status = response.status_code;
        std::string reason = std::move(response.reason);
        std::string url = std::move(response.url);
        std::vector<HeaderMap::Entry> header_list = std::move(response.header_list);
        return HttpResponse(status, std::move(reason), std::move(url), std::move(header_list),
                            std::make_unique<TimedBody>(std::move(response), streamed_ns));
    }
    // Read up to the end of the transfer, one byte more than announced, so
    // that it finishes cleanly and its connection serves the next request.
    std::string bytes(size + 1, '\0');
    std::size_t filled = 0;
    std::exception_ptr failure;
    try {
        while (filled < bytes.size()) {
            const std::size_t count = response.read(bytes.data() + filled, bytes.size() - filled);
            if (count == 0)
                break;
            filled += count;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    bytes.resize(filled);
    return HttpResponse(response.status_code, std::move(response.reason), std::move(response.url),
                        std::move(response.header_list),
                        std::make_unique<BufferedBody>(std::move(bytes), std::move(failure)));
}

}  // namespace

MediaPrefetcher::MediaPrefetcher(FotowellProContext& context, int transfers, bool sanitize_paths,
                                 std::chrono::milliseconds widen_after)
    : context_(context),
      sanitize_paths_(sanitize_paths),
      transfers_(std::max(transfers, 1)),
      widen_after_(widen_after) {
    // The threads read how many they are.
    std::lock_guard lock(mutex_);
    if (transfers_ == 1 || widen_after_ <= std::chrono::steady_clock::duration::zero())
        widen();
    else
        workers_.emplace_back([this] { run(); });
}

void MediaPrefetcher::widen() {
    widened_ = true;
    while (workers_.size() < static_cast<std::size_t>(transfers_))
        workers_.emplace_back([this] { run(); });
}

bool MediaPrefetcher::widen_if_waited() {
    if (widened_)
        return true;
    std::lock_guard lock(mutex_);
    claims_waited_ += std::chrono::nanoseconds(streamed_ns_->exchange(0));
    const auto now = std::chrono::steady_clock::now();
    if (first_claim_ && waited_enough(now, now))
        widen();
    return widened_;
}

bool MediaPrefetcher::waited_enough(std::chrono::steady_clock::time_point claimed_at,
                                    std::chrono::steady_clock::time_point now) const {
    const auto waited = claims_waited_ + (now - claimed_at);
    // A fast server keeps a walk waiting up to a third of its time too: its
    // one transfer thread shares the processor with it.
    return waited >= widen_after_ && waited * 2 >= now - first_claim_.value_or(claimed_at);
}

MediaPrefetcher::~MediaPrefetcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Task& task : tasks_)
            task.cancelled->store(true);
    }
    startable_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    for (const Task& task : tasks_)
        if (task.spooled)
            discard_spooled(*task.spooled);
}

void MediaPrefetcher::start(std::string url, std::vector<std::string> present_if) {
    Task task;
    task.url = std::move(url);
    task.present_if = std::move(present_if);
    start_task(std::move(task));
}

void MediaPrefetcher::start_task(Task task) {
    std::vector<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        // Asked for already (the next post's first file, then the post's own
        // look-ahead): a second transfer would never be claimed.
        if (std::any_of(tasks_.begin(), tasks_.end(),
                        [&](const Task& queued) { return queued.url == task.url; }))
            return;
        // Only answers read ahead in memory make way: a spooled file is
        // dropped with its post.
        while (!task.spool_base &&
               std::count_if(tasks_.begin(), tasks_.end(), [](const Task& queued) {
                   return !queued.spool_base;
               }) >= static_cast<std::ptrdiff_t>(kMaxWaiting))
            drop(std::find_if(tasks_.begin(), tasks_.end(),
                              [](const Task& queued) { return !queued.spool_base; }),
                 dropped);
        task.number = ++last_number_;
        task.cancelled = std::make_shared<std::atomic<bool>>(false);
        tasks_.push_back(std::move(task));
    }
    startable_.notify_one();
    // Dropped transfers end here, outside the lock.
}

bool MediaPrefetcher::spool_queue_full() const {
    return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](const Task& t) {
               return t.spool_base.has_value();
           })) >= kSpoolWindowPerTransfer * workers_.size();
}

bool MediaPrefetcher::spool_has_room() {
    std::lock_guard lock(mutex_);
    return !spool_queue_full();
}

bool MediaPrefetcher::spool(std::string url, std::vector<std::string> present_if, std::string base,
                            std::int64_t group) {
    {
        std::lock_guard lock(mutex_);
        if (spool_queue_full())
            return false;
    }
    Task task;
    task.url = std::move(url);
    task.present_if = std::move(present_if);
    task.spool_base = std::move(base);
    task.group = group;
    start_task(std::move(task));
    return true;
}

void MediaPrefetcher::drop(std::deque<Task>::iterator task, std::vector<Task>& dropped) {
    task->cancelled->store(true);
    // A running transfer is cleaned up by its thread when it finds its task gone.
    if (task->finished)
        dropped.push_back(std::move(*task));
    else if (task->running)
        ++orphans_;
    tasks_.erase(task);
}

void MediaPrefetcher::release_before(std::int64_t group) {
    std::vector<Task> dropped;
    bool freed = false;
    {
        std::unique_lock lock(mutex_);
        const std::size_t queued_before = tasks_.size();
        for (auto at = tasks_.begin(); at != tasks_.end();) {
            if (at->spool_base && at->group < group) {
                const std::ptrdiff_t index = at - tasks_.begin();
                drop(at, dropped);
                at = tasks_.begin() + index;
            } else {
                ++at;
            }
        }
        // Cut short, they end within a twentieth of a second.
        ended_.wait(lock, [this] { return orphans_ == 0; });
        freed = tasks_.size() < queued_before;
    }
    // The window has room again.
    if (freed)
        startable_.notify_all();
    for (const Task& task : dropped)
        if (task.spooled)
            discard_spooled(*task.spooled);
}

bool MediaPrefetcher::window_has_room() const {
    // One transfer at a time keeps its look-ahead of several answers.
    if (workers_.size() < 2)
        return true;
    const auto held = std::count_if(tasks_.begin(), tasks_.end(), [](const Task& task) {
        return task.finished ? task.spooled || task.response : task.running;
    });
    return static_cast<std::size_t>(held) < kSpoolWindowPerTransfer * workers_.size();
}

void MediaPrefetcher::set_stop_check(std::function<void()> check) {
    std::lock_guard lock(mutex_);
    // A stop holds back new transfers until the next walk.
    if (check && std::exchange(stop_deadline_, std::nullopt))
        startable_.notify_all();
    stop_check_ = std::move(check);
}

// Waits for found, takes it out of the queue and lets go of the lock; throws
// what its request threw.
std::optional<MediaPrefetcher::Task> MediaPrefetcher::take_finished(
    std::deque<Task>::iterator found, std::unique_lock<std::mutex>& lock) {
    const std::uint64_t number = found->number;
    const auto claimed_at = std::chrono::steady_clock::now();
    if (!first_claim_)
        first_claim_ = claimed_at;
    claims_waited_ += std::chrono::nanoseconds(streamed_ns_->exchange(0));
    auto mine = [&] {
        return std::find_if(tasks_.begin(), tasks_.end(),
                            [&](const Task& task) { return task.number == number; });
    };
    for (;;) {
        const auto at = mine();
        if (at == tasks_.end())
            return std::nullopt;
        if (at->finished)
            break;
        if (!at->awaited) {
            at->awaited = true;
            // It starts even when the window is full.
            startable_.notify_one();
        }
        std::chrono::steady_clock::duration poll = kStopPoll;
        // Widened while it waits, the file's turn needs no more threads, but
        // the files queued behind it start at once.
        if (!widened_) {
            if (waited_enough(claimed_at, std::chrono::steady_clock::now()))
                widen();
            else
                poll = std::min(poll, widen_after_);
        }
        if (const std::function<void()> check = stop_check_) {
            std::exception_ptr stop;
            lock.unlock();
            try {
                check();
            } catch (...) {
                stop = std::current_exception();
            }
            lock.lock();
            if (stop) {
                // Transfers that are merely slow may still finish the post,
                // as one at a time would have, but the whole stop gets one
                // grace, however many files its post still waits for.
                const auto now = std::chrono::steady_clock::now();
                if (!stop_deadline_)
                    stop_deadline_ = now + kStopGrace;
                if (now >= *stop_deadline_)
                    std::rethrow_exception(stop);
                poll = std::min(poll, *stop_deadline_ - now);
            }
        }
        ended_.wait_for(lock, poll, [&] { return mine() == tasks_.end() || mine()->finished; });
    }
    if (!widened_) {
        const auto now = std::chrono::steady_clock::now();
        claims_waited_ += now - claimed_at;
        if (waited_enough(now, now))
            widen();
    }
    const auto at = mine();
    Task done = std::move(*at);
    tasks_.erase(at);
    lock.unlock();
    // A window place is free.
    startable_.notify_one();
    if (done.error)
        std::rethrow_exception(done.error);
    return done;
}

std::optional<HttpResponse> MediaPrefetcher::claim(const std::string& url) {
    std::unique_lock lock(mutex_);
    const auto found = std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& task) {
        return task.url == url && !task.spool_base;
    });
    if (found == tasks_.end())
        return std::nullopt;
    std::optional<Task> done = take_finished(found, lock);
    if (!done)
        return std::nullopt;
    return std::move(done->response);
}

std::optional<SpooledMedia> MediaPrefetcher::claim_spooled(const std::string& url,
                                                           const std::string& base) {
    std::unique_lock lock(mutex_);
    const auto found = std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& task) {
        return task.url == url && task.spool_base == base;
    });
    if (found == tasks_.end())
        return std::nullopt;
    std::optional<Task> done = take_finished(found, lock);
    if (!done)
        return std::nullopt;
    return std::move(done->spooled);
}

void MediaPrefetcher::run() {
    std::unique_lock lock(mutex_);
    // Once a stop is seen, only what a claim waits for still starts.
    auto next_waiting = [this] {
        const bool open = !stop_deadline_ && window_has_room();
        return std::find_if(tasks_.begin(), tasks_.end(), [open](const Task& task) {
            return !task.running && (open || task.awaited);
        });
    };
    for (;;) {
        startable_.wait(lock, [&] { return stopping_ || next_waiting() != tasks_.end(); });
        if (stopping_)
            return;
        Task& queued = *next_waiting();
        queued.running = true;
        Task work;
        work.number = queued.number;
        work.url = queued.url;
        work.present_if = queued.present_if;
        work.spool_base = queued.spool_base;
        work.cancelled = queued.cancelled;
        lock.unlock();
        fetch(work);
        lock.lock();
        const auto mine = std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& task) {
            return task.number == work.number;
        });
        if (mine != tasks_.end()) {
            mine->finished = true;
            mine->response = std::move(work.response);
            mine->spooled = std::move(work.spooled);
            mine->error = std::move(work.error);
            // Only a claim waiting for this one wakes, and not into the lock.
            if (mine->awaited) {
                lock.unlock();
                ended_.notify_all();
                lock.lock();
            }
        } else {
            // Dropped meanwhile: nobody will claim it.
            lock.unlock();
            work.response.reset();
            if (work.spooled)
                discard_spooled(*work.spooled);
            lock.lock();
            if (--orphans_ == 0)
                ended_.notify_all();
        }
    }
}

void MediaPrefetcher::fetch(Task& task) {
    try {
        for (const std::string& path : task.present_if)
            if (media_file_state(path) == MediaFileState::present)
                return;
    } catch (const std::exception&) {
        return;
    }
    try {
        HttpResponse response = context_.get_raw(task.url, task.cancelled);
        if (task.spool_base)
            task.spooled = spool_response(response, *task.spool_base, task.url, sanitize_paths_);
        else
            task.response = read_ahead(std::move(response), widened_ ? nullptr : streamed_ns_);
    } catch (...) {
        task.error = std::current_exception();
    }
}

}  // namespace fotowellpro
