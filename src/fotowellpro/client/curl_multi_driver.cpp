#include "fotowellpro/client/curl_multi_driver.hpp"

#include <chrono>
#include <string>

#include "fotowellpro/client/http_response.hpp"

namespace fotowellpro {

namespace {

// How long the driver polls, and a waiter sleeps, before each looks again
// whether its caller gave up.
constexpr auto kCheckEvery = std::chrono::milliseconds(50);
// Connections kept open: sixteen media transfers at once and the walk's own
// requests, to a few hosts. By default libcurl keeps four, so every transfer
// ending among more at once would close one the next must open again.
constexpr long kMaxConnections = 40;

}  // namespace

CurlMultiDriver::CurlMultiDriver(bool multiplex) : multi_(curl_multi_init()) {
    if (!multi_)
        throw TransportError("Could not set up an HTTP transfer");
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kMaxConnections);
    curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING,
                      multiplex ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
}

CurlMultiDriver::~CurlMultiDriver() = default;

void CurlMultiDriver::add(Lock&, CURL* easy, CurlTransfer* transfer) {
    if (!driving_) {
        add_now(easy, transfer);
        return;
    }
    pending_.push_back({Op::add, easy, transfer});
    curl_multi_wakeup(multi_.get());
}

void CurlMultiDriver::remove(Lock& lock, CURL* easy) {
    auto mine = [easy](const Pending& pending) { return pending.easy == easy; };
    std::erase_if(pending_, mine);
    if (!members_.contains(easy))
        return;
    if (!driving_) {
        remove_now(easy);
        return;
    }
    pending_.push_back({Op::remove, easy, nullptr});
    curl_multi_wakeup(multi_.get());
    removed_.wait(lock, [&] { return !members_.contains(easy); });
    // Left when the transfer ended on its own first: the handle may come back
    // for another transfer.
    std::erase_if(pending_, mine);
}

void CurlMultiDriver::resume(Lock&, CURL* easy) {
    if (!members_.contains(easy))
        return;
    if (!driving_) {
        curl_easy_pause(easy, CURLPAUSE_CONT);
        return;
    }
    pending_.push_back({Op::resume, easy, nullptr});
    curl_multi_wakeup(multi_.get());
}

void CurlMultiDriver::wait(Lock& lock, std::condition_variable& wake,
                           const std::function<bool()>& ready, const std::function<void()>& check) {
    bool driving = false;
    try {
        while (!ready()) {
            check();
            if (!driving && driving_) {
                waiters_.push_back({&wake, &ready});
                wake.wait_for(lock, kCheckEvery);
                std::erase_if(waiters_, [&](const Waiter& waiter) { return waiter.wake == &wake; });
                continue;
            }
            driving = driving_ = true;
            run_pending();
            perform();
            if (ready())
                break;
            lock.unlock();
            curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(kCheckEvery.count()),
                            nullptr);
            lock.lock();
        }
    } catch (...) {
        if (driving)
            stop_driving();
        throw;
    }
    if (driving)
        stop_driving();
}

void CurlMultiDriver::add_now(CURL* easy, CurlTransfer* transfer) {
    if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK)
        throw TransportError("Could not start an HTTP transfer");
    members_.emplace(easy, transfer);
}

void CurlMultiDriver::remove_now(CURL* easy) {
    curl_multi_remove_handle(multi_.get(), easy);
    members_.erase(easy);
    removed_.notify_all();
}

void CurlMultiDriver::run_pending() {
    std::vector<Pending> pending;
    pending.swap(pending_);
    for (const Pending& one : pending) {
        switch (one.op) {
            case Op::add:
                if (curl_multi_add_handle(multi_.get(), one.easy) == CURLM_OK)
                    members_.emplace(one.easy, one.transfer);
                else
                    one.transfer->finished(CURLE_FAILED_INIT);
                break;
            case Op::remove:
                if (members_.contains(one.easy))
                    remove_now(one.easy);
                break;
            case Op::resume:
                if (members_.contains(one.easy))
                    curl_easy_pause(one.easy, CURLPAUSE_CONT);
                break;
        }
    }
}

void CurlMultiDriver::perform() {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi_.get(), &running);
    if (code != CURLM_OK)
        throw TransportError(std::string("HTTP transfer failed: ") + curl_multi_strerror(code));
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        const auto member = members_.find(easy);
        if (member == members_.end())
            continue;
        CurlTransfer* transfer = member->second;
        remove_now(easy);
        transfer->finished(result);
    }
}

void CurlMultiDriver::stop_driving() {
    run_pending();
    driving_ = false;
    // Hand over to a caller whose transfer still needs driving: one whose is
    // ready has been woken already and is on its way out.
    for (const Waiter& waiter : waiters_) {
        if (!(*waiter.ready)()) {
            waiter.wake->notify_one();
            break;
        }
    }
}

}  // namespace fotowellpro
