// What several fuzz targets share: a client context whose every request is
// answered by one canned response built from the fuzzed input, never by the
// network, and a rate controller that never waits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/client/rate_controller.hpp"

namespace fuzz {

// Ends the run as a finding, with a line saying what went wrong.
[[noreturn]] void fail(std::string_view what);

struct CannedAnswer {
    int status = 200;
    std::string reason = "OK";
    std::vector<fotowellpro::HeaderMap::Entry> headers{{"Content-Type", "application/json"}};
    std::string body;
    // The transfer breaks off after this many body bytes.
    std::size_t break_after = std::string::npos;
};

// Answers every request with the same response; past `limit` requests it
// refuses, so a walk that keeps asking for pages comes to an end.
class CannedTransport : public fotowellpro::HttpTransport {
  public:
    explicit CannedTransport(CannedAnswer answer, int limit = 12)
        : answer_(std::move(answer)), limit_(limit) {}
    fotowellpro::HttpResponse send(const fotowellpro::HttpRequest& request) override;

  private:
    CannedAnswer answer_;
    int limit_;
    int sent_ = 0;
};

// A context without pauses, retries or output, sending through `transport`.
std::unique_ptr<fotowellpro::FotowellProContext> make_context(
    std::shared_ptr<fotowellpro::HttpTransport> transport);

// A context whose requests all fail as if the network were down.
std::unique_ptr<fotowellpro::FotowellProContext> offline_context();

// Splits off the first byte as a selector; an empty input selects 0.
inline std::pair<unsigned, std::string_view> take_selector(std::string_view input) {
    if (input.empty())
        return {0, input};
    return {static_cast<unsigned char>(input[0]), input.substr(1)};
}

}  // namespace fuzz
