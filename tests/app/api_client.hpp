#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace fotowell::testing {

// One answer of the service: status and the parsed JSON body (null when the
// body is not JSON).
struct ApiAnswer {
    int status = 0;
    nlohmann::ordered_json body;
};

ApiAnswer api_get(httplib::Client& client, const std::string& path);
ApiAnswer api_post(httplib::Client& client, const std::string& path, const std::string& body = "");
ApiAnswer api_delete(httplib::Client& client, const std::string& path);

// Polls `condition` until it holds or the time is up.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace fotowell::testing
