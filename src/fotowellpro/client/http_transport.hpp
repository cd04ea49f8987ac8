#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "fotowellpro/client/header_map.hpp"
#include "fotowellpro/client/host_map.hpp"
#include "fotowellpro/client/http_response.hpp"

namespace fotowellpro {

struct HttpRequest {
    std::string method = "GET";
    // Canonical absolute address, query included.
    std::string url;
    // Sent as they are, in order; the transport adds nothing it was not asked for
    // beyond what HTTP/1.1 requires.
    HeaderMap headers;
    std::optional<std::string> body;
    // Seconds allowed for connecting and between two arrivals of data; absent
    // waits for ever.
    std::optional<double> timeout;
    // Once this holds true the exchange stops at its next wait, within a
    // twentieth of a second, with a TransportError; also while its body is read.
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

// One HTTP exchange per call, never following redirects: cookies and redirects
// belong to the session above it. The answer comes back as soon as its status
// and headers are in; the body is read from it on demand.
class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

// The libcurl transport, sending each request where host_map says.
std::shared_ptr<HttpTransport> make_curl_transport(HostMap host_map = {});
// One libcurl transport without a host map for the whole process, so
// connections are reused across sessions that are given no transport.
std::shared_ptr<HttpTransport> default_transport();

// Most header lines a response may carry before it is refused as malformed;
// process-wide, 100 at start.
void set_max_response_header_lines(int lines);
int max_response_header_lines();

}  // namespace fotowellpro
