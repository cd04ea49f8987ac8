#pragma once
// A host map ("host=origin;host=origin", as in FOTOWELL_HOST_MAP) sends requests meant for
// https://host/... to origin/... instead, path and query kept. Tests use it to
// put fakes in place of the outside hosts.

#include <string>

namespace fotowell::desktop {

// The address that a request for url really goes to under the given map.
std::string map_url(const std::string& url, const std::string& host_map);

// "scheme://host[:port]" of an absolute address; the address itself when it
// has no "//".
std::string origin_of(const std::string& url);

}  // namespace fotowell::desktop
