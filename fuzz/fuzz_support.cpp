/*
 * Builds contexts that never touch the network or wait, so a fuzz target can run engine code
 * quickly and repeatably. A context gets either the transport it is handed or one that refuses
 * every request; the canned transport wraps one stored answer in a fresh body for each request.
 */
#include "fuzz_support.hpp"

#include <cstdio>
#include <cstring>

namespace fuzz {
namespace {

class CannedBody : public fotowellpro::ResponseBody {
  public:
    CannedBody(std::string text, std::size_t break_after)
        : text_(std::move(text)), break_after_(break_after) {}
    // Zero means the end of the text. With 10 bytes and break_after 8, reads give 7, then 1, then
    // throw; with break_after 20 they give 7, 3, then 0. A break_after equal to the length throws
    // after the last byte.
    std::size_t read(char* buffer, std::size_t size) override {
        if (position_ >= break_after_)
            throw fotowellpro::TransportError("connection reset while reading the body");
        // Small pieces, so readers see answers split at every point.
        std::size_t count =
            std::min({size, text_.size() - position_, std::size_t{7}, break_after_ - position_});
        std::memcpy(buffer, text_.data() + position_, count);
        position_ += count;
        return count;
    }

  private:
    std::string text_;
    std::size_t break_after_;
    std::size_t position_ = 0;
};

class QuietRateController : public fotowellpro::RateController {
  public:
    using RateController::RateController;
    void sleep(double) override {}
    void wait_before_query(const std::string&) override {}
    void handle_429(const std::string&) override {}
};

class OfflineTransport : public fotowellpro::HttpTransport {
  public:
    fotowellpro::HttpResponse send(const fotowellpro::HttpRequest&) override {
        throw fotowellpro::TransportError("offline");
    }
};

}  // namespace

// The view need not end in a null, so its length is passed to the format. Aborting makes the
// fuzzer record the input.
void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz finding: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

fotowellpro::HttpResponse CannedTransport::send(const fotowellpro::HttpRequest& request) {
    // Counts before comparing: a limit of 2 allows two answers and the third request throws, which
    // stops code that keeps asking for more.
    if (++sent_ > limit_)
        throw fotowellpro::TransportError("no more answers");
    return fotowellpro::HttpResponse(
        answer_.status, answer_.reason, request.url, answer_.headers,
        std::make_unique<CannedBody>(answer_.body, answer_.break_after));
}

std::unique_ptr<fotowellpro::FotowellProContext> make_context(
    std::shared_ptr<fotowellpro::HttpTransport> transport) {
    fotowellpro::ContextOptions options;
    options.sleep = false;
    options.quiet = true;
    // A single attempt lets a transport error surface at once instead of being retried.
    options.max_connection_attempts = 1;
    options.request_timeout = 1;
    options.transport = std::move(transport);
    options.sleeper = [](double) {};
    options.rate_controller = [](fotowellpro::FotowellProContext& owner) {
        return std::make_unique<QuietRateController>(owner);
    };
    auto context = std::make_unique<fotowellpro::FotowellProContext>(std::move(options));
    // Empty sinks swallow messages, which would otherwise flood the fuzzer's output.
    context->set_log_sink([](const std::string&, const std::string&, bool) {});
    context->set_error_sink([](const std::string&, bool) {});
    return context;
}

std::unique_ptr<fotowellpro::FotowellProContext> offline_context() {
    return make_context(std::make_shared<OfflineTransport>());
}

}  // namespace fuzz
