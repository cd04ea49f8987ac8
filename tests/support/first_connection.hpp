#pragma once

// httplib checks every request line against a set it makes on first use,
// inside a library ThreadSanitizer does not see into: made by one worker
// while another already reads it, the set reads as raced, although the
// library guards its making. So a test server answers its first connection on
// its listening thread, before any worker has run a connection, and its start
// makes that first connection itself; every worker's later connections then
// come after the set through the queue's lock.

#include <httplib.h>

#include <functional>
#include <string_view>
#include <utility>

#include "support/loopback_socket.hpp"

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
    const int sock = connect_loopback(port, 5);
    if (sock < 0)
        return;
    constexpr std::string_view request = "WARM / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        ::shutdown(sock, SHUT_WR);
        char buffer[512];
        while (::recv(sock, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(sock);
}

}  // namespace fotowell::testing
