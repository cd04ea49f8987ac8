#pragma once

// Network faults the fake can put into its answers, so tests see how the
// program under test copes with a failing service: error statuses, a
// connection that breaks off mid-body and an answer that never comes.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace fotowell::fake_instagram {

// Requests grouped as the program under test sends them.
enum class RequestKind {
    media,    // /fake/... on the media host
    graphql,  // /graphql/query
    api,      // /api/v1/...
    page,     // anything else of the web host
};

enum class FaultMode {
    server_error,          // 500
    too_many,              // 429 without Retry-After
    too_many_retry_after,  // 429 with Retry-After
    drop,                  // half the body of a Content-Length answer, then the connection closes
    drop_chunked,          // half the body in chunks, then the connection closes unterminated
    stall,                 // nothing at all until the stall time is over
};

// The first `count` requests of `kind` get `mode` instead of their answer.
struct Fault {
    RequestKind kind = RequestKind::media;
    FaultMode mode = FaultMode::server_error;
    int count = 1;
    // Only requests whose path ends with this; empty: every one.
    std::string path_suffix;
};

// "KIND:MODE[:COUNT][@PATH]", e.g. "media:drop:2" or "graphql:429-retry-after",
// or "media:500:9@/7_2.jpg" for the requests whose path ends with "/7_2.jpg";
// modes are 500, 429, 429-retry-after, drop, drop-chunked (media only) and
// stall. nullopt when the text is none of these.
std::optional<Fault> parse_fault(std::string_view text);

RequestKind request_kind(const std::string& path);

// Puts the faults into a server's answers. Each fault's count is its own, so
// two faults on one kind hit the requests one after the other.
class FaultPlan {
  public:
    FaultPlan(std::vector<Fault> faults, std::chrono::milliseconds stall);

    // Installs the pre-routing handler that injects the faults.
    void install(httplib::Server& server);
    // Ends every stall under way and lets later ones pass at once, so the
    // server can stop.
    void release();

  private:
    // The mode of the first fault on `kind` with a count left, which it takes.
    std::optional<FaultMode> take(RequestKind kind, const std::string& path);
    // True when the request got a fault in place of its answer.
    bool inject(const httplib::Request& request, httplib::Response& response);

    std::vector<Fault> faults_;
    std::chrono::milliseconds stall_;
    std::mutex mutex_;
    std::condition_variable released_changed_;
    bool released_ = false;
};

}  // namespace fotowell::fake_instagram
