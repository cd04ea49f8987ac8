#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace fotowellpro {

// What a transfer run by CurlMultiDriver hears from it, under the driver's lock.
class CurlTransfer {
  public:
    virtual ~CurlTransfer() = default;
    // The transfer is over and already out of the multi handle.
    virtual void finished(CURLcode result) = 0;
};

// One libcurl multi handle for every exchange of a transport, so that
// transfers share their host's connections, and, where asked, HTTP/2
// streams at once share one connection. No thread of its own: whichever caller waits while nobody
// drives runs every transfer, and hands over to another waiter once its own
// is ready. libcurl is only ever called under lock(), but for the driver's
// poll, so the transfers' callbacks run under it too: what they share with
// the threads reading them needs no lock of its own.
class CurlMultiDriver {
  public:
    using Lock = std::unique_lock<std::mutex>;

    // multiplex: requests at once to an HTTP/2 host share one connection.
    explicit CurlMultiDriver(bool multiplex);
    ~CurlMultiDriver();
    CurlMultiDriver(const CurlMultiDriver&) = delete;
    CurlMultiDriver& operator=(const CurlMultiDriver&) = delete;

    Lock lock() { return Lock(mutex_); }

    // Starts easy; transfer hears of its end. Callbacks run from the next drive on.
    void add(Lock& lock, CURL* easy, CurlTransfer* transfer);
    // Returns once libcurl holds easy no more, so its buffers may go.
    void remove(Lock& lock, CURL* easy);
    // Continues a transfer its write callback paused.
    void resume(Lock& lock, CURL* easy);

    // Drives the transfers, or waits while another caller does, until ready().
    // check() runs at least every 50 ms and throws to give up. wake is the
    // caller's own, notified by its transfer's callbacks.
    void wait(Lock& lock, std::condition_variable& wake, const std::function<bool()>& ready,
              const std::function<void()>& check);

  private:
    struct MultiDeleter {
        void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
    };
    enum class Op { add, remove, resume };
    struct Pending {
        Op op;
        CURL* easy;
        CurlTransfer* transfer;
    };
    struct Waiter {
        std::condition_variable* wake;
        const std::function<bool()>* ready;
    };

    void add_now(CURL* easy, CurlTransfer* transfer);
    void remove_now(CURL* easy);
    // Runs what callers asked for while the driver was polling.
    void run_pending();
    void perform();
    void stop_driving();

    std::mutex mutex_;
    // Whoever set it owns the multi handle, also while it polls without the lock.
    bool driving_ = false;
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    // Transfers in the multi handle.
    std::unordered_map<CURL*, CurlTransfer*> members_;
    std::vector<Pending> pending_;
    std::vector<Waiter> waiters_;
    std::condition_variable removed_;
};

}  // namespace fotowellpro
