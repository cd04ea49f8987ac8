/*
 * Starts the built service as a child process with its own home folder and port, and talks to it
 * over HTTP as a client would. The constructor returns only once the service answers, so requests
 * can follow directly. A download is started by start_download(), whose job id wait_for_job() then
 * polls until the job has ended.
 */
#include "fake_instagram/service_program.hpp"

#include <httplib.h>

#include <stdexcept>
#include <string_view>
#include <thread>

namespace fotowell::fake_instagram {

ServiceProgram::ServiceProgram(const std::string& host_map, const std::filesystem::path& home,
                               const std::filesystem::path& log_file,
                               const std::map<std::string, std::string>& extra_env)
    : port_(free_loopback_port()) {
    std::filesystem::create_directories(home / ".config");
    std::map<std::string, std::string> env{
        {"FOTOWELL_HOST_MAP", host_map}, {"FOTOWELL_PORT", std::to_string(port_)},
        {"FOTOWELL_DISABLE_PAUSE", "1"}, {"FOTOWELL_REMOTE_CONFIG_URL", ""},
        {"HOME", home.string()},         {"XDG_CONFIG_HOME", (home / ".config").string()}};
    // insert() keeps keys that are already there, so extra_env can add variables such as
    // FOTOWELL_REQUEST_TIMEOUT but cannot replace HOME or the port.
    env.insert(extra_env.begin(), extra_env.end());
    process_ = std::make_unique<ChildProcess>(built_program("fotowell-service"),
                                              std::vector<std::string>{}, env, log_file);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(30, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Any HTTP answer will do, even an error status, since the result is empty only when the
    // request itself failed.
    while (!client_->Get("/")) {
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error("the service did not answer; see " + log_file.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ServiceProgram::~ServiceProgram() = default;

namespace {

// A request without an answer gives -1 and null; a body that is not JSON gives null beside its
// real status, without throwing.
std::pair<int, Json> parsed(const httplib::Result& result) {
    if (!result)
        return {-1, nullptr};
    Json body = Json::parse(result->body, nullptr, false);
    return {result->status, body.is_discarded() ? Json(nullptr) : body};
}

}  // namespace

std::pair<int, Json> ServiceProgram::get(const std::string& path) {
    return parsed(client_->Get(path.c_str()));
}

std::pair<int, Json> ServiceProgram::post(const std::string& path, const Json& body) {
    return parsed(client_->Post(path.c_str(), body.dump(), "application/json"));
}

int ServiceProgram::del(const std::string& path) {
    const auto result = client_->Delete(path.c_str());
    return result ? result->status : -1;
}

std::string ServiceProgram::start_download(const Json& request) {
    auto [status, body] = post("/api/download", request);
    // With no answer the body is null, which contains no key, so this throws "download refused
    // (-1): null".
    if (status != 200 || !body.contains("job_id"))
        throw std::runtime_error("download refused (" + std::to_string(status) +
                                 "): " + body.dump());
    return body["job_id"].get<std::string>();
}

namespace {

// The job's state read off the answer's text without parsing it: the log of a
// large job runs to megabytes, and parsing it at every poll would slow the
// job being waited for. Quotes inside JSON strings are escaped, so the key
// cannot be mistaken for log text.
bool job_has_ended(const std::string& text) {
    constexpr std::string_view kKey = "\"status\":";
    const std::size_t key = text.find(kKey);
    if (key == std::string::npos)
        return false;
    const std::size_t value = text.find_first_not_of(' ', key + kKey.size());
    // Both words are nine characters long with their quotes. Any other state, "failed" and
    // "cancelled" included, counts as ended.
    return value != std::string::npos && text.compare(value, 9, "\"pending\"") != 0 &&
           text.compare(value, 9, "\"running\"") != 0;
}

}  // namespace

// Returns the job however it ended, so callers must check its status. Failed requests and answers
// other than 200 are simply polled again until the timeout, which is tested after each poll, so at
// least one is made.
Json ServiceProgram::wait_for_job(const std::string& job_id, std::chrono::seconds timeout,
                                  std::chrono::milliseconds poll_interval) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    const std::string path = "/api/jobs/" + job_id;
    for (;;) {
        auto result = client_->Get(path.c_str());
        if (result && result->status == 200 && job_has_ended(result->body))
            return parsed(result).second;
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error("job " + job_id + " still not done");
        std::this_thread::sleep_for(poll_interval);
    }
}

}  // namespace fotowell::fake_instagram
