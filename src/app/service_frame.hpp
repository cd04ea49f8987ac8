#pragma once

#include <httplib.h>

#include <functional>

#include "app/router.hpp"

namespace fotowell::app {

// What every request passes through: the limits (a body of at most 1 MiB,
// at most 100 headers, one request per connection, 32 workers), the
// pre-routing check chain (Host allowlist, Origin refusal), the mapping of handler errors to
// {"detail": ...} (ApiError with its status, anything else 500), the framework's 404/405 in the
// same form, and the no-cache filter on the UI's files. `port` is read per request because the port
// is known only after binding.
void install_frame(httplib::Server& server, const Router& router, std::function<int()> port);

// One log line per request, as a development server prints them.
void install_request_log(httplib::Server& server);

}  // namespace fotowell::app
