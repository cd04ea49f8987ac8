#pragma once

#include <optional>
#include <string>

namespace fotowell::app {

// Checks run before routing. The service is reachable by every web page the
// user opens, so a foreign Host (DNS rebinding) or a foreign Origin on a
// state-changing request (cross-site form or fetch) is refused.
class RequestGuard {
  public:
    explicit RequestGuard(int port) : port_(port) {}

    bool allows(const std::string& method, const std::optional<std::string>& host,
                const std::optional<std::string>& origin) const;

  private:
    bool own_host(const std::string& host) const;
    int port_;
};

}  // namespace fotowell::app
