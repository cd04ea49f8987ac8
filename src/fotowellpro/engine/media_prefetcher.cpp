#include "fotowellpro/engine/media_prefetcher.hpp"

#include <algorithm>
#include <charconv>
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

// The response with its body read, when it is small and not encoded.
HttpResponse read_ahead(HttpResponse response) {
    const std::optional<std::string> length = response.header("Content-Length");
    const std::optional<std::string> encoding = response.header("Content-Encoding");
    std::size_t size = 0;
    if (!length || (encoding && *encoding != "identity") ||
        std::from_chars(length->data(), length->data() + length->size(), size).ec != std::errc() ||
        size > kBufferLimit)
        return response;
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

MediaPrefetcher::MediaPrefetcher(FotowellProContext& context)
    : context_(context), worker_([this] { run(); }) {}

MediaPrefetcher::~MediaPrefetcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cancelled_->store(true);
    changed_.notify_all();
    worker_.join();
}

void MediaPrefetcher::start(std::string url, std::vector<std::string> present_if) {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        // Asked for already (the next post's first file, then the post's own
        // look-ahead): a second transfer would never be claimed.
        if (std::any_of(tasks_.begin(), tasks_.end(),
                        [&](const Task& task) { return task.url == url; }))
            return;
        while (tasks_.size() >= kMaxWaiting) {
            dropped.push_back(std::move(tasks_.front()));
            tasks_.pop_front();
        }
        Task& task = tasks_.emplace_back();
        task.number = ++last_number_;
        task.url = std::move(url);
        task.present_if = std::move(present_if);
    }
    changed_.notify_all();
    // Dropped transfers end here, outside the lock.
}

std::optional<HttpResponse> MediaPrefetcher::claim(const std::string& url) {
    std::unique_lock lock(mutex_);
    const auto found = std::find_if(tasks_.begin(), tasks_.end(),
                                    [&](const Task& task) { return task.url == url; });
    if (found == tasks_.end())
        return std::nullopt;
    const std::uint64_t number = found->number;
    auto mine = [&] {
        return std::find_if(tasks_.begin(), tasks_.end(),
                            [&](const Task& task) { return task.number == number; });
    };
    changed_.wait(lock, [&] { return mine()->finished; });
    const auto at = mine();
    Task done = std::move(*at);
    tasks_.erase(at);
    lock.unlock();
    if (done.error)
        std::rethrow_exception(done.error);
    return std::move(done.response);
}

void MediaPrefetcher::run() {
    std::unique_lock lock(mutex_);
    auto next_waiting = [this] {
        return std::find_if(tasks_.begin(), tasks_.end(),
                            [](const Task& task) { return !task.running; });
    };
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || next_waiting() != tasks_.end(); });
        if (stopping_)
            return;
        Task& queued = *next_waiting();
        queued.running = true;
        Task work;
        work.number = queued.number;
        work.url = queued.url;
        work.present_if = queued.present_if;
        lock.unlock();
        fetch(work);
        lock.lock();
        const auto mine = std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& task) {
            return task.number == work.number;
        });
        if (mine != tasks_.end()) {
            mine->finished = true;
            mine->response = std::move(work.response);
            mine->error = work.error;
            changed_.notify_all();
        } else {
            // Dropped meanwhile: nobody will claim it.
            lock.unlock();
            work.response.reset();
            lock.lock();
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
        task.response = read_ahead(context_.get_raw(task.url, cancelled_));
    } catch (...) {
        task.error = std::current_exception();
    }
}

}  // namespace fotowellpro
