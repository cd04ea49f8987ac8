/*
 * Sends test requests and turns the replies into a status and JSON, and polls for conditions that
 * come true later.
 */
#include "api_client.hpp"

#include <thread>

namespace fotowell::testing {

namespace {

ApiAnswer answer_of(const httplib::Result& result) {
    ApiAnswer answer;
    // Without a response the status stays 0 and the body null.
    if (!result)
        return answer;
    answer.status = result->status;
    // With exceptions off, bad JSON yields a discarded value, which is turned into null below.
    answer.body = nlohmann::ordered_json::parse(result->body, nullptr, false);
    if (answer.body.is_discarded())
        answer.body = nullptr;
    return answer;
}

}  // namespace

ApiAnswer api_get(httplib::Client& client, const std::string& path) {
    return answer_of(client.Get(path));
}

ApiAnswer api_post(httplib::Client& client, const std::string& path, const std::string& body) {
    return answer_of(client.Post(path, body, "application/json"));
}

ApiAnswer api_delete(httplib::Client& client, const std::string& path) {
    return answer_of(client.Delete(path));
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once even with a zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace fotowell::testing
