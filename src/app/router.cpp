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
    // A request without Content-Length or a chunked body has an empty body,
    // as scripted clients send it (curl -X POST); the framework would wait
    // for more until its read timeout and refuse it. So the body is read
    // here, and only when the request announces one.
    server_.Post(pattern,
                 [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& read) {
                     if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
                         return handler(req, res);
                     httplib::Request with_body = req;
                     if (!read([&](const char* data, std::size_t size) {
                             with_body.body.append(data, size);
                             return true;
                         }))
                         return;  // the framework has set the refusal's status
                     handler(with_body, res);
                 });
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
