#pragma once

// A loopback server speaking HTTP/2 over plain TCP (h2c: from the first byte,
// or after an HTTP/1.1 request asking to upgrade), for tests of how a client
// spreads requests over connections. Every request gets a 200 with the same generated body (see
// generated_byte()); request headers are not decoded.
//
//   FakeHttp2Server server({.body_size = 1000, .hold_until = 4});
//   ... four requests to server.origin() + "/anything" ...
//   EXPECT_EQ(server.connections(), 1);
//   EXPECT_EQ(server.most_open_streams(), 4u);
//
// Bodies go out interleaved, a frame per stream in turn, within the flow
// control windows the client grants.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fotowell::testing {

class FakeHttp2Server {
  public:
    struct Options {
        std::size_t body_size = 0;
        // Answers wait until this many requests have come in, so that a test
        // sees how many a client sends before any is answered...
        std::size_t hold_until = 1;
        // ...or until a request has waited this long.
        double hold_seconds = 5;
    };

    explicit FakeHttp2Server(Options options);
    ~FakeHttp2Server();
    FakeHttp2Server(const FakeHttp2Server&) = delete;
    FakeHttp2Server& operator=(const FakeHttp2Server&) = delete;

    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // Connections accepted so far.
    int connections() const;
    std::size_t requests() const;
    // Most requests at once that had come in and were not yet answered in
    // full or reset by the client, over every connection.
    std::size_t most_open_streams() const;

  private:
    class Connection;
    void accept_loop();

    const Options options_;
    int listener_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::vector<std::thread> connection_threads_;
    int connections_ = 0;
    std::size_t requests_ = 0;
    std::size_t open_ = 0;
    std::size_t most_open_ = 0;
};

}  // namespace fotowell::testing
