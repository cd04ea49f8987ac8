/*
 * Turns fault descriptions into wrong answers that a server gives before its routes are tried.
 * parse_fault makes a Fault from text, and a FaultPlan holds a list of them. For each request its
 * handler sorts the path into a kind, takes the first fault that still applies and writes that
 * fault's response, or lets the request through. The counts and the released flag are shared
 * between request threads under one mutex.
 */
#include "fake_instagram/fake_faults.hpp"

#include <httplib.h>

#include <charconv>
#include <memory>
#include <utility>

#include "fake_instagram/fake_media.hpp"

namespace fotowell::fake_instagram {
namespace {

// Compares the whole text, so "429" and "429-retry-after" stay apart.
template <class Value, std::size_t N>
std::optional<Value> named(const std::pair<std::string_view, Value> (&names)[N],
                           std::string_view text) {
    for (const auto& [name, value] : names)
        if (name == text)
            return value;
    return std::nullopt;
}

constexpr std::pair<std::string_view, RequestKind> kKinds[] = {
    {"media", RequestKind::media},
    {"graphql", RequestKind::graphql},
    {"api", RequestKind::api},
    {"page", RequestKind::page},
};

constexpr std::pair<std::string_view, FaultMode> kModes[] = {
    {"500", FaultMode::server_error},
    {"429", FaultMode::too_many},
    {"429-retry-after", FaultMode::too_many_retry_after},
    {"drop", FaultMode::drop},
    {"drop-chunked", FaultMode::drop_chunked},
    {"stall", FaultMode::stall},
};

// The head of the body, then a refusal to go on: the server closes the
// connection with the rest owed.
bool send_half(const std::string& body, httplib::DataSink& sink) {
    // Rounds down: of 1001 bytes, 500 are sent.
    sink.write(body.data(), body.size() / 2);
    return false;
}

}  // namespace

// "media:500:9@/7_2.jpg" first loses "/7_2.jpg", then splits at its colons into media, 500 and 9.
// Without a count the fault applies once.
std::optional<Fault> parse_fault(std::string_view text) {
    std::string path_suffix;
    // Cut off before the colons are looked for, so a path may hold colons itself.
    if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
        path_suffix = text.substr(at + 1);
        text = text.substr(0, at);
        // An empty suffix in a Fault means every path, so a bare "@" is refused rather than read
        // that way.
        if (path_suffix.empty())
            return std::nullopt;
    }
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = text.find(':', first + 1);
    const auto kind = named(kKinds, text.substr(0, first));
    const auto mode = named(
        kModes, text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                        : second - first - 1));
    if (!kind || !mode)
        return std::nullopt;
    // inject builds a picture or video as the body to break off, which suits media requests only.
    if ((*mode == FaultMode::drop || *mode == FaultMode::drop_chunked) &&
        *kind != RequestKind::media)
        return std::nullopt;
    Fault fault{*kind, *mode, 1, std::move(path_suffix)};
    if (second != std::string_view::npos) {
        const std::string_view count = text.substr(second + 1);
        const auto [end, error] =
            std::from_chars(count.data(), count.data() + count.size(), fault.count);
        // The end check refuses trailing text such as "2x". An empty count, a number too large for
        // int, zero and negative numbers fail too.
        if (error != std::errc() || end != count.data() + count.size() || fault.count < 1)
            return std::nullopt;
    }
    return fault;
}

// "/graphql/query" has to match in full, the other two by their start; whatever is left counts as
// a page.
RequestKind request_kind(const std::string& path) {
    if (path.starts_with("/fake/"))
        return RequestKind::media;
    if (path == "/graphql/query")
        return RequestKind::graphql;
    if (path.starts_with("/api/v1/"))
        return RequestKind::api;
    return RequestKind::page;
}

FaultPlan::FaultPlan(std::vector<Fault> faults, std::chrono::milliseconds stall)
    : faults_(std::move(faults)), stall_(stall) {}

// The handler keeps a pointer to this plan, so the plan must outlive the server's use of it. The
// server holds one such handler, and a later one replaces it.
void FaultPlan::install(httplib::Server& server) {
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            // Handled sends the response as inject left it; Unhandled goes on to the normal
            // routes.
            return inject(request, response) ? httplib::Server::HandlerResponse::Handled
                                             : httplib::Server::HandlerResponse::Unhandled;
        });
}

void FaultPlan::release() {
    {
        // Set under the mutex so that a stall about to wait cannot miss the change. The flag is
        // never cleared, so a released plan no longer stalls.
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_changed_.notify_all();
}

std::optional<FaultMode> FaultPlan::take(RequestKind kind, const std::string& path) {
    std::lock_guard lock(mutex_);
    // List order decides: with media:500:1 before media:drop:1, the first media request gets the
    // 500, the second the drop and the third its normal answer. A fault whose suffix does not
    // match keeps its count.
    for (Fault& fault : faults_) {
        if (fault.kind == kind && fault.count > 0 && path.ends_with(fault.path_suffix)) {
            --fault.count;
            return fault.mode;
        }
    }
    return std::nullopt;
}

bool FaultPlan::inject(const httplib::Request& request, httplib::Response& response) {
    const RequestKind kind = request_kind(request.path);
    // take has let go of the mutex by the time it returns, which the stall below relies on to lock
    // it again.
    const std::optional<FaultMode> mode = take(kind, request.path);
    if (!mode)
        return false;
    switch (*mode) {
        case FaultMode::server_error:
            response.status = 500;
            response.set_content("fake server error", "text/plain");
            break;
        case FaultMode::too_many:
        case FaultMode::too_many_retry_after:
            response.status = 429;
            if (*mode == FaultMode::too_many_retry_after)
                response.set_header("Retry-After", "2");
            response.set_content(R"({"message":"Please wait a few minutes","status":"fail"})",
                                 "application/json; charset=utf-8");
            break;
        case FaultMode::drop:
        case FaultMode::drop_chunked: {
            const std::string type = request.path.ends_with(".mp4") ? "video/mp4" : "image/jpeg";
            // Shared with the provider, which the server calls after this function has returned.
            auto body = std::make_shared<std::string>(
                type == "video/mp4" ? tiny_mp4(request.path) : tiny_jpeg(request.path));
            // The full size is announced and half is sent, so the client can tell that bytes are
            // lacking. The chunked form has no size and lacks its closing chunk instead.
            if (*mode == FaultMode::drop)
                response.set_content_provider(
                    body->size(), type, [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                        return send_half(*body, sink);
                    });
            else
                response.set_chunked_content_provider(type,
                                                      [body](std::size_t, httplib::DataSink& sink) {
                                                          return send_half(*body, sink);
                                                      });
            break;
        }
        case FaultMode::stall: {
            std::unique_lock lock(mutex_);
            // Waiting gives up the mutex, so other requests and release() go on meanwhile. The
            // condition is tested first, so after a release this passes at once.
            released_changed_.wait_for(lock, stall_, [this] { return released_; });
            // Whatever comes after the stall, the client has long given up.
            response.status = 503;
            response.set_content("stalled", "text/plain");
            break;
        }
    }
    return true;
}

}  // namespace fotowell::fake_instagram
