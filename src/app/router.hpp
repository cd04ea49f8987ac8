#pragma once

#include <httplib.h>

#include <regex>
#include <string>
#include <vector>

namespace fotowell::app {

// Registers routes on the server and remembers their paths, so that a known
// path asked with a method it does not serve can be answered 405.
class Router {
  public:
    using Handler = httplib::Server::Handler;

    explicit Router(httplib::Server& server) : server_(server) {}

    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void del(const std::string& pattern, Handler handler);

    // True when some route serves `path`, but none with `method`.
    bool refuses_method(const std::string& method, const std::string& path) const;

  private:
    void remember(const char* method, const std::string& pattern);

    httplib::Server& server_;
    std::vector<std::pair<std::string, std::regex>> routes_;
};

// The first capture of a route pattern, e.g. the job id.
inline std::string path_param(const httplib::Request& req, std::size_t index = 1) {
    return req.matches.size() > index ? req.matches[index].str() : std::string();
}

}  // namespace fotowell::app
