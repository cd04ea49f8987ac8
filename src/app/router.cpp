#include "app/router.hpp"

#include <algorithm>

namespace fotowell::app {

void Router::remember(const char* method, const std::string& pattern) {
    routes_.emplace_back(method, std::regex(pattern));
}

void Router::get(const std::string& pattern, Handler handler) {
    remember("GET", pattern);
    server_.Get(pattern, std::move(handler));
}

void Router::post(const std::string& pattern, Handler handler) {
    remember("POST", pattern);
    server_.Post(pattern, std::move(handler));
}

void Router::del(const std::string& pattern, Handler handler) {
    remember("DELETE", pattern);
    server_.Delete(pattern, std::move(handler));
}

bool Router::refuses_method(const std::string& method, const std::string& path) const {
    const std::string wanted = method == "HEAD" ? "GET" : method;
    bool known = false;
    for (const auto& [route_method, pattern] : routes_) {
        if (!std::regex_match(path, pattern))
            continue;
        if (route_method == wanted)
            return false;
        known = true;
    }
    return known;
}

}  // namespace fotowell::app
