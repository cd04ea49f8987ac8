#pragma once

#include <optional>
#include <string>

namespace fotowell::app {

// Checks run before routing. The service is reachable by every web page the
// user opens, so a foreign Host (DNS rebinding), a foreign Origin (cross-site
// form or fetch) and, for the API, a request another site's page made (an
// image tag probing for a file) are refused.
class RequestGuard {
  public:
    struct Request {
        std::string method;
        std::string path;
        std::optional<std::string> host;
        std::optional<std::string> origin;
        std::optional<std::string> fetch_site;  // Sec-Fetch-Site
    };

    explicit RequestGuard(int port) : port_(port) {}

    bool allows(const Request& request) const;

  private:
    bool own_host(const std::string& host) const;
    bool own_origin(const std::string& origin) const;
    int port_;
};

}  // namespace fotowell::app
