/*
 * Runs the built service as a child process and talks to it over loopback HTTP. The constructor
 * starts the process and polls until the root path answers, so every later call can count on a
 * listening service. The get and post calls share one client and one helper that turns a result
 * into a status and a JSON value. The download calls are built on these two: start_download yields
 * the id that wait_for_job then polls.
 */
#include "fake_instagram/service_under_test.hpp"

#include <httplib.h>

#include <stdexcept>
#include <thread>

namespace fotowell::fake_instagram {

ServiceUnderTest::ServiceUnderTest(const std::string& host_map, const std::filesystem::path& home,
                                   const std::filesystem::path& log_file)
    : port_(free_loopback_port()) {
    // Creates home as well when it is missing, since every absent parent is made.
    std::filesystem::create_directories(home / ".config");
    process_ = std::make_unique<ChildProcess>(
        built_program("fotowell-service"), std::vector<std::string>{},
        std::map<std::string, std::string>{{"FOTOWELL_HOST_MAP", host_map},
                                           {"FOTOWELL_PORT", std::to_string(port_)},
                                           {"FOTOWELL_DISABLE_PAUSE", "1"},
                                           {"FOTOWELL_REMOTE_CONFIG_URL", ""},
                                           {"HOME", home.string()},
                                           {"XDG_CONFIG_HOME", (home / ".config").string()}},
        log_file);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(30, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Any HTTP answer ends the wait, even an error status; only a failed request is tried again.
    while (!client_->Get("/")) {
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error("the service did not answer; see " + log_file.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ServiceUnderTest::~ServiceUnderTest() = default;

namespace {

std::pair<int, Json> parsed(const httplib::Result& result) {
    if (!result)
        return {-1, nullptr};
    // With exceptions off, bad JSON comes back as a discarded value, which the next line turns
    // into null.
    Json body = Json::parse(result->body, nullptr, false);
    return {result->status, body.is_discarded() ? Json(nullptr) : body};
}

}  // namespace

std::pair<int, Json> ServiceUnderTest::get(const std::string& path) {
    return parsed(client_->Get(path.c_str()));
}

std::pair<int, Json> ServiceUnderTest::post(const std::string& path, const Json& body) {
    return parsed(client_->Post(path.c_str(), body.dump(), "application/json"));
}

std::string ServiceUnderTest::start_download(const Json& request) {
    auto [status, body] = post("/api/download", request);
    if (status != 200 || !body.contains("job_id"))
        throw std::runtime_error("download refused (" + std::to_string(status) +
                                 "): " + body.dump());
    return body["job_id"].get<std::string>();
}

Json ServiceUnderTest::wait_for_job(const std::string& job_id, std::chrono::seconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto [status, job] = get("/api/jobs/" + job_id);
        // Any other status, -1 included, is polled again until the timeout.
        if (status == 200) {
            const std::string state = job.value("status", "");
            if (state != "pending" && state != "running")
                return job;
        }
        // Checked after the poll, so even a timeout of zero asks once.
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error("job " + job_id + " still not done");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace fotowell::fake_instagram
