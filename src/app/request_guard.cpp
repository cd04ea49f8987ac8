#include "app/request_guard.hpp"

#include <algorithm>
#include <cctype>

namespace fotowell::app {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool RequestGuard::own_host(const std::string& host) const {
    const std::string port = ":" + std::to_string(port_);
    const std::string text = lower(host);
    return text == "127.0.0.1" + port || text == "localhost" + port;
}

bool RequestGuard::own_origin(const std::string& origin) const {
    const std::string text = lower(origin);
    const std::string prefix = "http://";
    return text.rfind(prefix, 0) == 0 && own_host(text.substr(prefix.size()));
}

bool RequestGuard::allows(const Request& request) const {
    if (!request.host || !own_host(*request.host))
        return false;
    if (request.origin && !own_origin(*request.origin))
        return false;
    // Only the app's own page ("same-origin") and the user's own navigation
    // ("none") may reach the API; "same-site" would let a page on another
    // local port in.
    if (request.fetch_site && request.path.rfind("/api/", 0) == 0) {
        const std::string site = lower(*request.fetch_site);
        return site == "same-origin" || site == "none";
    }
    return true;
}

}  // namespace fotowell::app
