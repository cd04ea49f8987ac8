/*
 * Sends HTTP requests through libcurl and returns each response once its headers are in, while the
 * body is still to be streamed. A send maps the address, borrows a multi and an easy handle from
 * the pool and pumps the transfer on the calling thread until the headers end. The exchange then
 * becomes the body of the response, and later reads pump the same transfer. libcurl's callbacks
 * run inside these calls, filling the buffer that reads drain, so an exchange has no thread or
 * lock of its own. Settings must be made before the easy handle joins its multi handle.
 */
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>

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
struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using Clock = std::chrono::steady_clock;

// Bytes kept waiting for the reader before the transfer is paused: what bounds
// memory while a large body streams.
constexpr std::size_t kHighWater = 1 << 20;

// The function-local static makes the first caller run the initialisation while concurrent callers
// wait for it; later calls do nothing.
void global_init() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

// Connections and DNS answers shared by every exchange of one transport.
class CurlShare {
  public:
    // The callbacks receive this as their user pointer, so the object must stay at its address;
    // its mutexes already rule out copying and moving.
    CurlShare() : handle_(curl_share_init()) {
        curl_share_setopt(handle_.get(), CURLSHOPT_LOCKFUNC, &CurlShare::lock);
        curl_share_setopt(handle_.get(), CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
        curl_share_setopt(handle_.get(), CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(handle_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    CURLSH* get() const { return handle_.get(); }

  private:
    // libcurl calls this before touching shared data of one kind and unlock afterwards. The
    // requested access is ignored, so readers exclude each other just as writers do.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CurlShare*>(user)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CurlShare*>(user)->mutexes_[index(data)].unlock();
    }
    // A kind numbered beyond those in the header, as a newer libcurl might pass at run time, lands
    // in the last slot instead of past the array.
    static std::size_t index(curl_lock_data data) {
        return std::min<std::size_t>(static_cast<std::size_t>(data), kLocks - 1);
    }

    static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST + 1;
    std::array<std::mutex, kLocks> mutexes_;
    // Declared after the mutexes so that it is destroyed first: curl_share_cleanup still calls the
    // lock callbacks.
    std::unique_ptr<CURLSH, CurlShareDeleter> handle_;
};

// Multi and easy handles kept for later exchanges: a new multi handle costs a
// socket pair and a new easy handle its buffers, once per picture otherwise.
class CurlHandlePool {
  public:
    // Members are destroyed in reverse, so the easy handle is cleaned up before its multi handle.
    struct Handles {
        CurlMulti multi;
        CurlEasy easy;
    };

    explicit CurlHandlePool(std::shared_ptr<CurlShare> share) : share_(std::move(share)) {}

    CurlShare& share() const { return *share_; }

    // Hands out the pair returned last, or makes a new one outside the lock when none is idle, so
    // the pool sets no ceiling on exchanges at once. If only one of the two handles can be made,
    // its deleter frees it as the exception leaves.
    Handles take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Handles handles = std::move(idle_.back());
                idle_.pop_back();
                return handles;
            }
        }
        Handles handles{CurlMulti(curl_multi_init()), CurlEasy(curl_easy_init())};
        if (!handles.multi || !handles.easy)
            throw TransportError("Could not set up an HTTP transfer");
        // The shared cache counts connections in use too, and by default a
        // multi handle of one transfer keeps four: with more transfers at once
        // every finished one would close a connection the next must reopen.
        curl_multi_setopt(handles.multi.get(), CURLMOPT_MAXCONNECTS, kMaxConnections);
        return handles;
    }

    // Takes handles whose easy handle is no longer part of its multi handle.
    void give_back(Handles handles) {
        // Clears the options, which still point into the exchange that is ending, but keeps live
        // connections and the attached share.
        curl_easy_reset(handles.easy.get());
        std::lock_guard lock(mutex_);
        // With twenty pairs already idle this one is not kept, and the by-value parameter cleans
        // up both handles.
        if (idle_.size() < kMaxIdle)
            idle_.push_back(std::move(handles));
    }

  private:
    // Enough for sixteen media transfers at once and the walk's own requests.
    static constexpr std::size_t kMaxIdle = 20;
    // Connections kept open: those transfers, to a few hosts.
    static constexpr long kMaxConnections = 40;
    std::shared_ptr<CurlShare> share_;  // outlives the easy handles that use it
    std::mutex mutex_;
    std::vector<Handles> idle_;
};

// One request on its own multi handle, pumped by whoever waits for it: first
// until the headers are in, then by the body reader.
class CurlExchange : public ResponseBody {
  public:
    // Prepares the transfer and joins it to its multi handle; the request itself goes out when
    // pump runs. If this throws, the destructor does not run, so the members free the handles and
    // the pair never returns to the pool.
    CurlExchange(std::shared_ptr<CurlHandlePool> pool, const HttpRequest& request,
                 const std::string& actual_url)
        : pool_(std::move(pool)),
          handles_(pool_->take()),
          multi_(handles_.multi),
          easy_(handles_.easy) {
        cancelled_ = request.cancelled;
        // An absent, zero or negative timeout leaves timeout_ empty, which skips both the connect
        // limit below and the idle check in pump.
        if (request.timeout && *request.timeout > 0)
            timeout_ = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(*request.timeout));
        CURL* easy = easy_.get();
        error_buffer_[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_URL, actual_url.c_str());
        curl_easy_setopt(easy, CURLOPT_SHARE, pool_->share().get());
        // Signals are process-wide, so libcurl must not use them for time-outs when transfers run
        // on several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // HTTP/2 where a TLS server offers it; plain http (the local fakes)
        // stays on HTTP/1.1.
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
        // Redirects go back to the caller as ordinary responses, which lets send rewrite their
        // Location.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // decode gzip and deflate
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_.data());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlExchange::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlExchange::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // A timeout of 0.0004 s becomes 0 ms after the cast, which libcurl would take as a request
        // for its default limit, hence the minimum of 1.
        if (timeout_)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             std::max<long>(1, static_cast<long>(*request.timeout * 1000)));
        set_method(request);
        set_headers(request);
        if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK)
            throw TransportError("Could not start an HTTP transfer");
        added_ = true;
    }

    // Removing the easy handle also aborts a transfer still running, as when a response is dropped
    // before its body is read. result_ starts as CURLE_OK, so done_ has to be tested with it. An
    // error status such as 404 still counts as a clean finish here.
    ~CurlExchange() override {
        const bool removed =
            added_ && curl_multi_remove_handle(multi_.get(), easy_.get()) == CURLM_OK;
        // Only a cleanly finished transfer lends its handles again: one cut
        // off half way (paused, or failed) may keep state a reset leaves.
        if (removed && done_ && result_ == CURLE_OK)
            pool_->give_back(std::move(handles_));
    }

    // Runs the transfer until the final status line and headers are in.
    void await_headers() {
        pump([this] { return headers_done_; });
        // A transfer that ended early leaves headers_done_ false. The text given here is used only
        // if libcurl itself reported no error.
        if (!headers_done_)
            throw failure("the connection closed before a response arrived");
    }

    int status() const { return head_.status(); }
    const std::string& reason() const { return head_.reason(); }
    std::vector<HeaderMap::Entry> take_headers() { return head_.take_headers(); }

    // Serves buffered bytes first and pumps only when there are none, so a call may return less
    // than size. Bytes that arrived before a failure are handed out before the failure is thrown.
    std::size_t read(char* buffer, std::size_t size) override {
        // paused_ is cleared first because curl_easy_pause may call on_body before it returns,
        // which can fill the buffer or pause the transfer again.
        if (available() == 0 && paused_) {
            paused_ = false;
            curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
        }
        if (available() == 0 && !done_)
            pump([this] { return available() > 0; });
        if (available() == 0) {
            if (done_ && result_ != CURLE_OK)
                throw failure(nullptr);
            return 0;
        }
        // With 100000 bytes waiting and a size of 65536, one call copies 65536 and the next 34464.
        // Bytes already read stay at the front of buffer_ until all are read, which saves moving
        // the rest.
        std::size_t count = std::min(size, available());
        std::memcpy(buffer, buffer_.data() + buffer_pos_, count);
        buffer_pos_ += count;
        if (buffer_pos_ == buffer_.size()) {
            buffer_.clear();
            buffer_pos_ = 0;
        }
        return count;
    }

  private:
    std::size_t available() const { return buffer_.size() - buffer_pos_; }

    // A GET without a body needs no option, being the default of a new or reset handle. Methods
    // other than HEAD that get past this go through libcurl's POST handling, where CUSTOMREQUEST
    // changes only the verb, so a PUT, or a GET with a body, keeps its name.
    void set_method(const HttpRequest& request) {
        CURL* easy = easy_.get();
        if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (request.method != "GET" || request.body) {
            if (request.method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            // CURLOPT_POSTFIELDS keeps the pointer without copying, so the bytes live in a member
            // and must not change until the transfer ends. The explicit size lets a body contain
            // zero bytes.
            body_ = request.body.value_or("");
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body_.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_.data());
        }
    }

    void set_headers(const HttpRequest& request) {
        curl_slist* list = nullptr;
        // On failure curl_slist_append returns null and leaves the old list intact; it is freed
        // here because headers_list_ does not own it yet.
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
            // In libcurl's notation "Name;" sends a header with an empty value, while "Name:"
            // would remove the header.
            append(value.empty() ? name + ";" : name + ": " + value);
        }
        // Suppress what libcurl would add on its own.
        for (const char* own : {"Accept", "Accept-Encoding", "Expect"})
            if (!request.headers.contains(own))
                append(std::string(own) + ":");
        // libcurl would otherwise label the body as form data.
        if (has_body && !request.headers.contains("Content-Type"))
            append("Content-Type:");
        // libcurl keeps the list pointer without copying, so the exchange owns the list for as
        // long as the transfer may run.
        headers_list_.reset(list);
        curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, list);
    }

    // Drives the transfer until ready(), its end, or a pause by on_body. A failed transfer also
    // returns normally, with the code in result_, so callers must check. Cancellation, silence
    // beyond the timeout and errors of the multi handle throw.
    template <typename Ready>
    void pump(Ready ready) {
        // Restarted for each pump, so time the caller spends between reads does not count as
        // silence.
        last_activity_ = Clock::now();
        while (!ready() && !done_) {
            if (cancelled_ && cancelled_->load())
                throw TransportError("The transfer was cancelled");
            int running = 0;
            CURLMcode code = curl_multi_perform(multi_.get(), &running);
            if (code != CURLM_OK)
                throw TransportError(std::string("HTTP transfer failed: ") +
                                     curl_multi_strerror(code));
            int queued = 0;
            // The message is valid only until libcurl is called again, so its result is copied at
            // once. With one easy handle in the multi handle, a finished message can only be about
            // this transfer.
            while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    done_ = true;
                    result_ = message->data.result;
                }
            }
            // Tested again before sleeping: the step above may have delivered what was asked for,
            // and a paused transfer brings nothing to wait for.
            if (ready() || done_ || paused_)
                break;
            // Limits silence, not total time: the callbacks move last_activity_ on, so with a 30 s
            // timeout a download may take minutes if no gap exceeds 30 s.
            if (timeout_ && Clock::now() - last_activity_ > *timeout_)
                throw TransportError(
                    "Read timed out. (read timeout=" +
                        python_float_repr(std::chrono::duration<double>(*timeout_).count()) + ")",
                    true);
            int descriptors = 0;
            // Wakes on socket activity or after 50 ms, which bounds how long this wait can delay
            // noticing a cancellation or a time-out.
            curl_multi_poll(multi_.get(), nullptr, 0, 50, &descriptors);
        }
    }

    // The header limit comes first, since libcurl knows it only as a failed write. The fallback
    // serves transfers that ended without an error, and otherwise libcurl's detailed text is
    // preferred to the general one for the code.
    TransportError failure(const char* fallback) const {
        if (!limit_message_.empty())
            return TransportError(limit_message_);
        if (result_ == CURLE_OK && fallback)
            return TransportError(fallback);
        std::string text = error_buffer_[0] ? error_buffer_.data() : curl_easy_strerror(result_);
        return TransportError(text, result_ == CURLE_OPERATION_TIMEDOUT);
    }

    // libcurl passes one complete header line per call. Returning anything but the full length
    // aborts the transfer, which is how the line limit stops it.
    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlExchange*>(user);
        std::size_t length = size * count;
        self->last_activity_ = Clock::now();
        switch (self->head_.feed(std::string_view(data, length))) {
            case ResponseHead::Fed::complete:
                self->headers_done_ = true;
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

    // Pausing refuses the whole piece, and libcurl delivers it again after read() resumes the
    // transfer. The mark is tested before appending, so with 1048575 bytes waiting one more piece
    // is still taken and the buffer ends above it.
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlExchange*>(user);
        std::size_t length = size * count;
        self->headers_done_ = true;
        if (self->available() >= kHighWater) {
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (self->buffer_pos_ > 0 && self->buffer_pos_ == self->buffer_.size()) {
            self->buffer_.clear();
            self->buffer_pos_ = 0;
        }
        self->buffer_.append(data, length);
        self->last_activity_ = Clock::now();
        return length;
    }

    std::shared_ptr<CurlHandlePool> pool_;  // outlives the handles it lends
    CurlHandlePool::Handles handles_;
    // References into handles_, so they must be declared after it and not used once the destructor
    // has moved the pair out.
    CurlMulti& multi_;
    CurlEasy& easy_;
    CurlSlist headers_list_;
    std::string body_;
    std::array<char, CURL_ERROR_SIZE> error_buffer_{};
    bool added_ = false;

    std::optional<Clock::duration> timeout_;
    std::shared_ptr<const std::atomic<bool>> cancelled_;
    Clock::time_point last_activity_;
    bool headers_done_ = false;
    bool done_ = false;
    bool paused_ = false;
    // Tells the outcome only once done_ is set.
    CURLcode result_ = CURLE_OK;
    ResponseHead head_{header_line_limit.load()};
    std::string limit_message_;
    std::string buffer_;
    std::size_t buffer_pos_ = 0;
};

// Each exchange shares ownership of the pool, so a response body may outlive the transport that
// made it.
class CurlTransport : public HttpTransport {
  public:
    explicit CurlTransport(HostMap host_map)
        : host_map_(std::move(host_map)),
          pool_(std::make_shared<CurlHandlePool>(std::make_shared<CurlShare>())) {}

    // The response carries the requested address, not the mapped one, and its body is still unread
    // when this returns.
    HttpResponse send(const HttpRequest& request) override {
        std::string actual_url = host_map_.map(request.url);
        auto exchange = std::make_unique<CurlExchange>(pool_, request, actual_url);
        exchange->await_headers();
        auto headers = exchange->take_headers();
        for (auto& [name, value] : headers)
            if (iequals(name, "Location"))
                value = host_map_.unmap(value);
        // Taken out beforehand because the call below moves exchange away, and the order in which
        // arguments are evaluated is not fixed.
        int status = exchange->status();
        std::string reason = exchange->reason();
        return HttpResponse(status, std::move(reason), request.url, std::move(headers),
                            std::move(exchange));
    }

  private:
    const HostMap host_map_;
    std::shared_ptr<CurlHandlePool> pool_;
};

}  // namespace

std::shared_ptr<HttpTransport> make_curl_transport(HostMap host_map) {
    global_init();
    return std::make_shared<CurlTransport>(std::move(host_map));
}

// Built on first use and then shared, so callers also share its pooled handles and connections.
std::shared_ptr<HttpTransport> default_transport() {
    static const std::shared_ptr<HttpTransport> transport = make_curl_transport();
    return transport;
}

// Reaches exchanges created afterwards; a running one keeps the limit it started with.
void set_max_response_header_lines(int lines) {
    header_line_limit.store(lines);
}

int max_response_header_lines() {
    return header_line_limit.load();
}

}  // namespace fotowellpro
