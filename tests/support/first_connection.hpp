#pragma once

// httplib checks every request line against a set it makes on first use,
// inside a library ThreadSanitizer does not see into: made by one worker
// while another already reads it, the set reads as raced, although the
// library guards its making. So a test server answers its first connection on
// its listening thread, before any worker has run a connection, and its start
// makes that first connection itself; every worker's later connections then
// come after the set through the queue's lock.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace fotowell::testing {

class FirstConnectionInline : public httplib::TaskQueue {
  public:
    explicit FirstConnectionInline(std::size_t workers) : pool_(workers) {}

    // Only the listening thread enqueues.
    void enqueue(std::function<void()> connection) override {
        if (std::exchange(first_, false))
            connection();
        else
            pool_.enqueue(std::move(connection));
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
    bool first_ = true;
};

// Before the server listens.
inline void answer_first_connection_inline(httplib::Server& server,
                                           std::size_t workers = CPPHTTPLIB_THREAD_POOL_COUNT) {
    server.new_task_queue = [workers] { return new FirstConnectionInline(workers); };
}

// Once the server listens, before anyone else learns its port. The method is
// one the set lacks, so the server answers 400 before any route, handler or
// request record sees the request.
inline void make_first_connection(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        constexpr std::string_view request = "WARM / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            ::shutdown(sock, SHUT_WR);
            char buffer[512];
            while (::recv(sock, buffer, sizeof buffer, 0) > 0) {
            }
        }
    }
    ::close(sock);
}

}  // namespace fotowell::testing
