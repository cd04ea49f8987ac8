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

bool changes_state(const std::string& method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

}  // namespace

bool RequestGuard::own_host(const std::string& host) const {
    const std::string port = ":" + std::to_string(port_);
    const std::string text = lower(host);
    return text == "127.0.0.1" + port || text == "localhost" + port;
}

bool RequestGuard::allows(const std::string& method, const std::optional<std::string>& host,
                          const std::optional<std::string>& origin) const {
    if (!host || !own_host(*host))
        return false;
    if (!origin || !changes_state(method))
        return true;
    const std::string text = lower(*origin);
    const std::string prefix = "http://";
    return text.rfind(prefix, 0) == 0 && own_host(text.substr(prefix.size()));
}

}  // namespace fotowell::app
