#pragma once
// The in-app login: a second window on the service's login page, watched
// until its cookies carry a session id or the user gives up.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/clock.hpp"
#include "desktop/window_toolkit.hpp"
#include "fotowellpro/client/host_map.hpp"

namespace fotowell::desktop {

struct LoginPolling {
    int rounds = 300;
    std::chrono::milliseconds interval{1000};
};

// "https://" + WEB_HOST + "/accounts/login/", through the host map.
std::string login_page_url(const fotowellpro::HostMap& host_map);

// The first non-empty "sessionid" among the entries, in order; both entry
// forms are searched and the cookie's domain is not looked at.
std::optional<std::string> _find_sessionid(const std::optional<std::vector<CookieEntry>>& cookies);

// Opens the login window, polls it and closes it; answers the session id or
// "" when the window was closed or the rounds ran out. Throws only when the
// window cannot be opened.
std::string run_login_window(WindowToolkit& toolkit, Clock& clock, const LoginPolling& polling = {},
                             const fotowellpro::HostMap& host_map = {});

}  // namespace fotowell::desktop
