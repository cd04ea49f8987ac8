#pragma once

// A standalone fake of the outside service on 127.0.0.1, for browser tests
// and benchmarks: it answers what a download job and the session endpoints
// ask when FOTOWELL_HOST_MAP sends the web host, the mobile-API host and
// FAKE_MEDIA_HOST to it (see host_map()).
//
// It knows the profile FAKE_USERNAME and the hashtag FAKE_HASHTAG, each with
// Options::posts posts (see fake_catalog.hpp), the profile's stories and
// highlights (fake_stories.hpp), the other collections of fake_collections.hpp,
// and the session id FAKE_SESSION_ID, which names FAKE_USERNAME. What only a
// signed-in user may see sends anonymous visitors to the login page. Requests it has no answer for
// get a 404 and a line on standard error.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_instagram/fake_catalog.hpp"
#include "fake_instagram/fake_faults.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace fotowell::fake_instagram {

class FakeInstagramServer {
  public:
    struct Options {
        int posts = 30;
        // Every media answer waits this long first.
        int delay_ms = 0;
        // Lines about unanswered requests on standard error.
        bool report_unanswered = true;
        // Off: one request per connection, so stopping waits for no idle
        // connection of a client that lives on.
        bool keep_alive = true;
        // A right password then needs the two-factor code (fake_login.hpp).
        bool two_factor = false;
        // Faults put into answers (see fake_faults.hpp), and how long a
        // stalled request waits before it gets an answer at last.
        std::vector<Fault> faults{};
        int stall_ms = 60000;
    };

    explicit FakeInstagramServer(Options options);
    ~FakeInstagramServer();
    FakeInstagramServer(const FakeInstagramServer&) = delete;
    FakeInstagramServer& operator=(const FakeInstagramServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its
    // own; returns the port. Throws std::runtime_error when it cannot bind.
    int start(int port = 0);
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // The FOTOWELL_HOST_MAP value that sends all the service's hosts here.
    std::string host_map() const;

    const FakeFeed& profile_feed() const { return profile_feed_; }
    const FakeFeed& hashtag_feed() const { return hashtag_feed_; }
    // Every media path served, pictures of profile and hashtag included.
    const std::set<std::string>& media_paths() const { return media_paths_; }
    std::size_t media_requests() const { return media_requests_.load(); }

    // Controls for tests that change the service between two runs.
    // The profile gains `count` newer posts.
    void add_profile_posts(int count);
    // GraphQL queries with this hash answer 500 from now on.
    void fail_query(const std::string& query_hash);

  private:
    void register_routes();
    void answer_graphql(const httplib::Request& request, httplib::Response& response) const;
    void answer_media(const httplib::Request& request, httplib::Response& response);
    bool serves_media(const std::string& path) const;
    bool query_fails(const std::string& query_hash) const;

    Options options_;
    FakeFeed profile_feed_;
    FakeFeed hashtag_feed_;
    std::set<std::string> media_paths_;
    std::unique_ptr<FaultPlan> faults_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<std::size_t> media_requests_{0};
    mutable std::mutex controls_mutex_;
    std::set<std::string> failing_queries_;
    bool posts_added_ = false;
};

}  // namespace fotowell::fake_instagram
