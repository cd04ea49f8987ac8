#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "fotowellpro/client/cleartext_http2.hpp"
#include "fotowellpro/client/curl_multi_driver.hpp"
#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/client/response_head.hpp"
#include "fotowellpro/client/url_parts.hpp"
#include "fotowellpro/python_float.hpp"

namespace fotowellpro {

namespace {

std::atomic<int> header_line_limit{100};

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using Clock = std::chrono::steady_clock;

// Bytes kept waiting for the reader before the transfer is paused: what bounds
// memory while a large body streams. Whoever drives pulls in every transfer's
// data, read or not, so this counts once for each transfer at once.
constexpr std::size_t kHighWater = 256 * 1024;

void global_init() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

// Easy handles kept for later exchanges: a new one costs its buffers, once
// per picture otherwise.
class CurlHandlePool {
  public:
    CurlEasy take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CurlEasy easy = std::move(idle_.back());
                idle_.pop_back();
                return easy;
            }
        }
        CurlEasy easy(curl_easy_init());
        if (!easy)
            throw TransportError("Could not set up an HTTP transfer");
        return easy;
    }

    // Takes a handle that is part of no multi handle.
    void give_back(CurlEasy easy) {
        curl_easy_reset(easy.get());
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxIdle)
            idle_.push_back(std::move(easy));
    }

  private:
    // Enough for sixteen media transfers at once and the walk's own requests.
    static constexpr std::size_t kMaxIdle = 20;
    std::mutex mutex_;
    std::vector<CurlEasy> idle_;
};

// How the transport speaks to an address.
enum class Protocol {
    // HTTP/2 where a TLS server offers it, each transfer at once on a
    // connection of its own; plain http (the local fakes) stays on HTTP/1.1.
    // libcurl 7.88 can leave a paused stream of a shared connection stalled
    // for good once resumed, and a reader that lags pauses its transfer.
    offer_http2,
    // HTTP/2 on plain http too, by asking the server to upgrade, with
    // requests at once as streams of one connection.
    http2_everywhere,
};

// One request in the transport's multi handle. Its callbacks run on whichever
// thread drives, under the driver's lock, as does everything here that they touch.
class CurlExchange : public ResponseBody, private CurlTransfer {
  public:
    CurlExchange(std::shared_ptr<CurlMultiDriver> driver, std::shared_ptr<CurlHandlePool> pool,
                 const HttpRequest& request, const std::string& actual_url, Protocol protocol)
        : driver_(std::move(driver)), pool_(std::move(pool)), easy_(pool_->take()) {
        cancelled_ = request.cancelled;
        if (request.timeout && *request.timeout > 0)
            timeout_ = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(*request.timeout));
        CURL* easy = easy_.get();
        error_buffer_[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_URL, actual_url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                         protocol == Protocol::http2_everywhere ? CURL_HTTP_VERSION_2_0
                                                                : CURL_HTTP_VERSION_2TLS);
        // Transfers to a host at once wait for its first connection to tell
        // whether it multiplexes rather than each opening its own.
        if (protocol == Protocol::http2_everywhere)
            curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // decode gzip and deflate
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_.data());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlExchange::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlExchange::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        if (timeout_)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             std::max<long>(1, static_cast<long>(*request.timeout * 1000)));
        set_method(request);
        set_headers(request);
        auto lock = driver_->lock();
        driver_->add(lock, easy, this);
    }

    ~CurlExchange() override {
        auto lock = driver_->lock();
        driver_->remove(lock, easy_.get());
        // Only a cleanly finished transfer lends its handle again: one cut
        // off half way (paused, or failed) may keep state a reset leaves.
        const bool reusable = done_ && result_ == CURLE_OK;
        lock.unlock();
        if (reusable)
            pool_->give_back(std::move(easy_));
    }

    // Runs the transfer until the final status line and headers are in.
    void await_headers() {
        auto lock = driver_->lock();
        pump(lock, [this] { return headers_done_; });
        if (!headers_done_)
            throw failure("the connection closed before a response arrived");
    }

    // What await_headers brought in.
    int status() {
        auto lock = driver_->lock();
        return head_.status();
    }
    std::string reason() {
        auto lock = driver_->lock();
        return head_.reason();
    }
    std::vector<HeaderMap::Entry> take_headers() {
        auto lock = driver_->lock();
        return head_.take_headers();
    }

    std::size_t read(char* buffer, std::size_t size) override {
        auto lock = driver_->lock();
        if (available() == 0 && paused_) {
            paused_ = false;
            driver_->resume(lock, easy_.get());
        }
        if (available() == 0 && !done_)
            pump(lock, [this] { return available() > 0; });
        if (available() == 0) {
            if (done_ && result_ != CURLE_OK)
                throw failure(nullptr);
            return 0;
        }
        std::size_t count = 0;
        while (count < size && !chunks_.empty()) {
            const std::string& chunk = chunks_.front();
            const std::size_t part = std::min(size - count, chunk.size() - chunk_pos_);
            std::memcpy(buffer + count, chunk.data() + chunk_pos_, part);
            count += part;
            chunk_pos_ += part;
            if (chunk_pos_ == chunk.size()) {
                chunks_.pop_front();
                chunk_pos_ = 0;
            }
        }
        available_ -= count;
        return count;
    }

  private:
    std::size_t available() const { return available_; }

    void set_method(const HttpRequest& request) {
        CURL* easy = easy_.get();
        if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (request.method != "GET" || request.body) {
            if (request.method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            body_ = request.body.value_or("");
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body_.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_.data());
        }
    }

    void set_headers(const HttpRequest& request) {
        curl_slist* list = nullptr;
        auto append = [&](const std::string& line) {
            curl_slist* grown = curl_slist_append(list, line.c_str());
            if (!grown) {
                curl_slist_free_all(list);
                throw TransportError("Out of memory for request headers");
            }
            list = grown;
        };
        bool has_body = request.method != "GET" && request.method != "HEAD";
        for (const auto& [name, value] : request.headers) {
            // libcurl counts the body itself; a stale table value must not reach the wire.
            if (has_body && iequals(name, "Content-Length"))
                continue;
            append(value.empty() ? name + ";" : name + ": " + value);
        }
        // Suppress what libcurl would add on its own.
        for (const char* own : {"Accept", "Accept-Encoding", "Expect"})
            if (!request.headers.contains(own))
                append(std::string(own) + ":");
        if (has_body && !request.headers.contains("Content-Type"))
            append("Content-Type:");
        headers_list_.reset(list);
        curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, list);
    }

    // Drives the transfer, or waits for whoever does, until ready().
    void pump(CurlMultiDriver::Lock& lock, const std::function<bool()>& ready) {
        last_activity_ = Clock::now();
        driver_->wait(
            lock, wake_, [&] { return done_ || ready(); },
            [this] {
                if (cancelled_ && cancelled_->load())
                    throw TransportError("The transfer was cancelled");
                if (timeout_ && Clock::now() - last_activity_ > *timeout_)
                    throw TransportError(
                        "Read timed out. (read timeout=" +
                            python_float_repr(std::chrono::duration<double>(*timeout_).count()) +
                            ")",
                        true);
            });
    }

    void finished(CURLcode result) override {
        done_ = true;
        result_ = result;
        wake_.notify_one();
    }

    TransportError failure(const char* fallback) const {
        if (!limit_message_.empty())
            return TransportError(limit_message_);
        if (result_ == CURLE_OK && fallback)
            return TransportError(fallback);
        std::string text = error_buffer_[0] ? error_buffer_.data() : curl_easy_strerror(result_);
        return TransportError(text, result_ == CURLE_OPERATION_TIMEDOUT);
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlExchange*>(user);
        std::size_t length = size * count;
        self->last_activity_ = Clock::now();
        switch (self->head_.feed(std::string_view(data, length))) {
            case ResponseHead::Fed::complete:
                self->headers_done_ = true;
                self->wake_.notify_one();
                break;
            case ResponseHead::Fed::too_many_lines:
                self->limit_message_ =
                    "got more than " + std::to_string(self->head_.max_lines()) + " headers";
                return 0;
            case ResponseHead::Fed::more:
                break;
        }
        return length;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlExchange*>(user);
        std::size_t length = size * count;
        self->headers_done_ = true;
        if (self->available() >= kHighWater) {
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->chunks_.emplace_back(data, length);
        self->available_ += length;
        self->last_activity_ = Clock::now();
        self->wake_.notify_one();
        return length;
    }

    std::shared_ptr<CurlMultiDriver> driver_;  // outlives the transfer it runs
    std::shared_ptr<CurlHandlePool> pool_;     // outlives the handle it lends
    CurlEasy easy_;
    CurlSlist headers_list_;
    std::string body_;
    std::array<char, CURL_ERROR_SIZE> error_buffer_{};

    std::optional<Clock::duration> timeout_;
    std::shared_ptr<const std::atomic<bool>> cancelled_;
    // Notified by the callbacks, for a reader waiting while another thread drives.
    std::condition_variable wake_;
    Clock::time_point last_activity_;
    bool headers_done_ = false;
    bool done_ = false;
    bool paused_ = false;
    CURLcode result_ = CURLE_OK;
    ResponseHead head_{header_line_limit.load()};
    std::string limit_message_;
    // What arrived and is not read yet, in the pieces libcurl handed over, so
    // that each goes as soon as it is read while the driver adds more.
    std::deque<std::string> chunks_;
    std::size_t chunk_pos_ = 0;  // read of the first piece
    std::size_t available_ = 0;
};

class CurlTransport : public HttpTransport {
  public:
    CurlTransport(HostMap host_map, Protocol protocol)
        : host_map_(std::move(host_map)),
          protocol_(protocol),
          driver_(std::make_shared<CurlMultiDriver>(protocol == Protocol::http2_everywhere)),
          pool_(std::make_shared<CurlHandlePool>()) {}

    HttpResponse send(const HttpRequest& request) override {
        std::string actual_url = host_map_.map(request.url);
        auto exchange =
            std::make_unique<CurlExchange>(driver_, pool_, request, actual_url, protocol_);
        exchange->await_headers();
        auto headers = exchange->take_headers();
        for (auto& [name, value] : headers)
            if (iequals(name, "Location"))
                value = host_map_.unmap(value);
        int status = exchange->status();
        std::string reason = exchange->reason();
        return HttpResponse(status, std::move(reason), request.url, std::move(headers),
                            std::move(exchange));
    }

  private:
    const HostMap host_map_;
    const Protocol protocol_;
    std::shared_ptr<CurlMultiDriver> driver_;
    std::shared_ptr<CurlHandlePool> pool_;
};

}  // namespace

std::shared_ptr<HttpTransport> make_curl_transport(HostMap host_map) {
    global_init();
    return std::make_shared<CurlTransport>(std::move(host_map), Protocol::offer_http2);
}

std::shared_ptr<HttpTransport> make_cleartext_http2_transport(HostMap host_map) {
    global_init();
    return std::make_shared<CurlTransport>(std::move(host_map), Protocol::http2_everywhere);
}

std::shared_ptr<HttpTransport> default_transport() {
    static const std::shared_ptr<HttpTransport> transport = make_curl_transport();
    return transport;
}

void set_max_response_header_lines(int lines) {
    header_line_limit.store(lines);
}

int max_response_header_lines() {
    return header_line_limit.load();
}

}  // namespace fotowellpro
