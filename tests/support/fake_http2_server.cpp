/*
 * Serves HTTP/2 on loopback with one accepting thread and one thread per connection. A connection
 * first completes its handshake, then loops: it reads at most one frame and gives each stream that
 * is due its next frame, which is what interleaves the bodies. Streams and flow control windows
 * belong to the connection's own thread and need no lock, while the counters that tests read are
 * shared and guarded by the server's mutex. Waits on a socket poll in steps of about 10 ms, so
 * that the destructor's stop flag is noticed soon.
 */
#include "support/fake_http2_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string_view>

#include "support/fake_service.hpp"

namespace fotowell::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// The frame size every peer accepts, whatever it announces.
constexpr std::size_t kMaxFrame = 16384;
constexpr std::int64_t kDefaultWindow = 65535;

// Only the frame types handled here are listed; read_frame() skips others.
enum : std::uint8_t {
    kData = 0,
    kHeaders = 1,
    kRstStream = 3,
    kSettings = 4,
    kPing = 6,
    kGoaway = 7,
    kWindowUpdate = 8,
    kContinuation = 9,
};
// END_STREAM and ACK share a bit. The frame type decides which is meant: DATA and HEADERS use the
// first, SETTINGS and PING the second.
constexpr std::uint8_t kEndStream = 0x1;
constexpr std::uint8_t kAck = 0x1;
constexpr std::uint8_t kEndHeaders = 0x4;
constexpr std::uint32_t kSettingsInitialWindowSize = 0x4;

// Meant for at most four bytes; 00 40 00 gives 16384. The cast keeps bytes from 0x80 up from being
// sign-extended and spoiling the higher bits.
std::uint32_t big_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (char byte : bytes)
        value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

// ":status: 200" from the static table, then content-length as a literal
// that the client must not index.
std::string response_head(std::size_t body_size) {
    const std::string length = std::to_string(body_size);
    // 0f 0d names static table entry 15 + 13 = 28, content-length. The next byte is the value's
    // length, which fits its seven bits because a decimal size_t has at most 20 digits. A body of
    // 1000 bytes gives 88 0f 0d 04 "1000".
    return std::string("\x88\x0f\x0d", 3) + static_cast<char>(length.size()) + length;
}

}  // namespace

// Owns the socket and lives on its own thread's stack. It keeps a reference to the server, which
// is why the server joins these threads before it goes away.
class FakeHttp2Server::Connection {
  public:
    Connection(FakeHttp2Server& server, int fd) : server_(server), fd_(fd) {}
    ~Connection() { ::close(fd_); }

    void run() {
        // Returning here leaves no count to undo, since the handshake opens stream 1 only as its
        // last step.
        if (!handshake())
            return;
        for (;;) {
            pollfd readable{fd_, POLLIN, 0};
            // With data ready to go, poll only peeks for input. Otherwise it sleeps up to 10 ms,
            // after which held streams and the stop flag are looked at again.
            const int ready = ::poll(&readable, 1, can_send() ? 0 : 10);
            if (server_.stopping_ || ready < 0)
                break;
            if (ready > 0 && !read_frame())
                break;
            if (!answer())
                break;
        }
        // Streams cut off by the end of the connection are no longer open. Without this they would
        // inflate the peak measured on later connections.
        std::lock_guard lock(server_.mutex_);
        server_.open_ -= streams_.size();
    }

  private:
    // Takes the client preface, first answering an HTTP/1.1 request that asks
    // for an upgrade: that request becomes stream 1.
    bool handshake() {
        std::string start;
        char byte = 0;
        // Reads single bytes so that nothing beyond the preface is consumed. The loop stops at the
        // first byte that departs from it: "GET" after "G", "POST" after "PO".
        while (kPreface.starts_with(start) && start.size() < kPreface.size()) {
            if (!read_exact(&byte, 1))
                return false;
            start += byte;
        }
        const bool upgrade = start != kPreface;
        if (upgrade) {
            while (!start.ends_with("\r\n\r\n")) {
                if (!read_exact(&byte, 1))
                    return false;
                start += byte;
            }
            // After the 101 reply the client still has to send the full preface. The Upgrade
            // header is matched with exactly this case and spacing.
            std::string preface(kPreface.size(), '\0');
            if (start.find("\r\nUpgrade: h2c\r\n") == std::string::npos ||
                !write_all("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
                           "Upgrade: h2c\r\n\r\n") ||
                !read_exact(preface.data(), preface.size()) || preface != kPreface)
                return false;
        }
        // SETTINGS must be the first frame a server sends. An empty one leaves the protocol's
        // defaults in force.
        if (!send_frame(kSettings, 0, 0, ""))
            return false;
        if (upgrade)
            opened(1);
        return true;
    }

    // The state of one request not yet answered in full. The window is how many body bytes the
    // client still allows on this stream, and answering turns true just before the response
    // headers go out.
    struct Stream {
        Clock::time_point arrived;
        std::int64_t window = 0;
        bool answering = false;
        std::size_t sent = 0;
    };

    // Returns false when the peer closes, on an error or when the server stops. A size of zero
    // succeeds at once, as frames without payload need.
    bool read_exact(char* out, std::size_t size) {
        while (size > 0) {
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, 10) < 0 || server_.stopping_)
                return false;
            // Hang-ups and errors also go on to recv, which reports them; skipping them would loop
            // until the server stops.
            if (!(readable.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t count = ::recv(fd_, out, size, 0);
            if (count <= 0)
                return false;
            out += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }

    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            pollfd writable{fd_, POLLOUT, 0};
            if (::poll(&writable, 1, 10) < 0 || server_.stopping_)
                return false;
            if (!(writable.revents & (POLLOUT | POLLHUP | POLLERR)))
                continue;
            // The socket may take only part of the bytes, so the loop sends the rest. MSG_NOSIGNAL
            // turns a closed peer into an error return, where SIGPIPE would end the test process.
            const ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        return true;
    }

    bool send_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                    std::string_view payload) {
        const std::size_t length = payload.size();
        // The nine header bytes are a 24-bit length, type, flags and stream id. A final DATA frame
        // of 16384 bytes on stream 1 starts 00 40 00 00 01 00 00 00 01.
        std::string frame{static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                          static_cast<char>(length),       static_cast<char>(type),
                          static_cast<char>(flags),        static_cast<char>(stream >> 24),
                          static_cast<char>(stream >> 16), static_cast<char>(stream >> 8),
                          static_cast<char>(stream)};
        frame += payload;
        return write_all(frame);
    }

    bool read_frame() {
        char header[9];
        if (!read_exact(header, sizeof header))
            return false;
        const std::uint32_t length = big_endian({header, 3});
        const auto type = static_cast<std::uint8_t>(header[3]);
        const auto flags = static_cast<std::uint8_t>(header[4]);
        const std::uint32_t stream = big_endian({header + 5, 4}) & 0x7fffffff;
        // The payload is read before the type is looked at, so that even an ignored frame leaves
        // the socket at the start of the next header.
        std::string payload(length, '\0');
        if (!read_exact(payload.data(), length))
            return false;
        switch (type) {
            case kSettings:
                if (flags & kAck)
                    return true;
                // Each setting takes six bytes: a two-byte identifier and a four-byte value.
                for (std::size_t at = 0; at + 6 <= payload.size(); at += 6)
                    if (big_endian(std::string_view(payload).substr(at, 2)) ==
                        kSettingsInitialWindowSize)
                        set_initial_window(big_endian(std::string_view(payload).substr(at + 2, 4)));
                return send_frame(kSettings, kAck, 0, "");
            case kHeaders:
            case kContinuation:
                // Header blocks may run over several frames. Only the one carrying END_HEADERS
                // counts, so HEADERS plus CONTINUATION makes one request.
                if (flags & kEndHeaders)
                    opened(stream);
                return true;
            case kWindowUpdate: {
                const std::int64_t increment = big_endian(payload) & 0x7fffffff;
                // Stream 0 stands for the connection as a whole. An update for an unknown stream
                // is dropped, as it may arrive after that stream's answer has finished.
                if (stream == 0)
                    connection_window_ += increment;
                else if (auto found = streams_.find(stream); found != streams_.end())
                    found->second.window += increment;
                return true;
            }
            case kRstStream:
                // erase() returns 0 for a stream already answered, which keeps open_ from being
                // lowered twice.
                if (streams_.erase(stream)) {
                    std::lock_guard lock(server_.mutex_);
                    --server_.open_;
                }
                return true;
            case kPing:
                return (flags & kAck) || send_frame(kPing, kAck, 0, payload);
            case kGoaway:
                return false;
            default:
                return true;
        }
    }

    // Open streams are shifted by the difference, so what they have already used stays counted.
    // After 10000 of 65535 bytes, 55535 remain; a new size of 20000 leaves 10000. The connection's
    // window is not affected by this setting.
    void set_initial_window(std::int64_t window) {
        for (auto& [id, stream] : streams_)
            stream.window += window - initial_window_;
        initial_window_ = window;
    }

    void opened(std::uint32_t id) {
        streams_[id] = Stream{Clock::now(), initial_window_};
        std::lock_guard lock(server_.mutex_);
        ++server_.requests_;
        // open_ is raised before the comparison, so the peak includes the new request.
        server_.most_open_ = std::max(server_.most_open_, ++server_.open_);
    }

    bool released(const Stream& stream) const {
        std::lock_guard lock(server_.mutex_);
        // requests_ counts over all connections and never falls. With hold_until at 4, three
        // requests wait, the fourth releases them together, and later ones are not held.
        return server_.requests_ >= server_.options_.hold_until ||
               Clock::now() - stream.arrived >=
                   std::chrono::duration<double>(server_.options_.hold_seconds);
    }

    // The smallest of four limits: body left, frame size, stream window and connection window.
    // With ample windows, 20000 bytes go out as 16384 and then 3616.
    std::size_t next_chunk(const Stream& stream) const {
        const std::size_t left = server_.options_.body_size - stream.sent;
        return static_cast<std::size_t>(
            std::min<std::int64_t>({static_cast<std::int64_t>(std::min(left, kMaxFrame)),
                                    stream.window, connection_window_}));
    }

    bool can_send() const {
        return std::any_of(streams_.begin(), streams_.end(), [&](const auto& entry) {
            return entry.second.answering && next_chunk(entry.second) > 0;
        });
    }

    // Starts the answers that are due and sends each answer being given its
    // next frame.
    bool answer() {
        const std::size_t body_size = server_.options_.body_size;
        // No increment in the loop header, because erasing a finished stream already yields the
        // next entry.
        for (auto entry = streams_.begin(); entry != streams_.end();) {
            auto& [id, stream] = *entry;
            if (!stream.answering) {
                if (!released(stream)) {
                    ++entry;
                    continue;
                }
                stream.answering = true;
                // An empty body gets no DATA frame, so the headers end the stream, and the check
                // further down removes it in this same pass.
                if (!send_frame(kHeaders, kEndHeaders | (body_size == 0 ? kEndStream : 0), id,
                                response_head(body_size)))
                    return false;
            } else if (const std::size_t chunk = next_chunk(stream); chunk > 0) {
                std::string data(chunk, '\0');
                // Bytes are generated from their offset in the whole body, so the content does not
                // depend on how the windows split it.
                for (std::size_t i = 0; i < chunk; ++i)
                    data[i] = generated_byte(stream.sent + i);
                const bool last = stream.sent + chunk == body_size;
                if (!send_frame(kData, last ? kEndStream : 0, id, data))
                    return false;
                stream.sent += chunk;
                // Body bytes count against both windows; headers count against neither.
                stream.window -= static_cast<std::int64_t>(chunk);
                connection_window_ -= static_cast<std::int64_t>(chunk);
            }
            if (stream.answering && stream.sent == body_size) {
                entry = streams_.erase(entry);
                std::lock_guard lock(server_.mutex_);
                --server_.open_;
            } else {
                ++entry;
            }
        }
        return true;
    }

    FakeHttp2Server& server_;
    const int fd_;
    std::map<std::uint32_t, Stream> streams_;
    std::int64_t initial_window_ = kDefaultWindow;
    std::int64_t connection_window_ = kDefaultWindow;
};

FakeHttp2Server::FakeHttp2Server(Options options) : options_(options) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays zero, so the system picks a free one and getsockname() below reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the HTTP/2 fake could not listen");
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and port are set and the members declared after the thread
    // are constructed too.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttp2Server::~FakeHttp2Server() {
    // The order matters: the acceptor is joined first because it appends to connection_threads_,
    // which can then be walked without the lock.
    stopping_ = true;
    acceptor_.join();
    for (std::thread& thread : connection_threads_)
        thread.join();
    ::close(listener_);
}

void FakeHttp2Server::accept_loop() {
    while (!stopping_) {
        pollfd incoming{listener_, POLLIN, 0};
        if (::poll(&incoming, 1, 10) <= 0)
            continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            continue;
        // The connection is counted before its thread starts, so a client that has received an
        // answer finds it included. Finished threads stay in the list until the destructor joins
        // them.
        std::lock_guard lock(mutex_);
        ++connections_;
        connection_threads_.emplace_back([this, fd] { Connection(*this, fd).run(); });
    }
}

std::string FakeHttp2Server::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

int FakeHttp2Server::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::size_t FakeHttp2Server::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeHttp2Server::most_open_streams() const {
    std::lock_guard lock(mutex_);
    return most_open_;
}

}  // namespace fotowell::testing
