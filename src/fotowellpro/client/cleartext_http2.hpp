#pragma once

#include <memory>

#include "fotowellpro/client/host_map.hpp"
#include "fotowellpro/client/http_transport.hpp"

namespace fotowellpro {

// The libcurl transport offering HTTP/2 to plain http addresses too, by an
// upgrade request (h2c) where https offers it in the TLS handshake, and
// sending requests at once as streams of one connection: for a local server
// that multiplexes without TLS.
std::shared_ptr<HttpTransport> make_cleartext_http2_transport(HostMap host_map);

}  // namespace fotowellpro
