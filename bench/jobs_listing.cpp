// Times GET /api/jobs with 50 finished jobs of 5,000 log lines each, against
// GET of a static file of the same size served by the same service in the
// same run. Jobs are made through the API by an in-process service whose
// runner only writes log lines, so the listing is all that is measured.
//
// Usage: bench_jobs_listing [rounds, default 20] [work folder]

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/job_runner.hpp"
#include "app/local_service.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kJobs = 50;
constexpr int kLinesPerJob = 5000;

// Log lines of the length a download writes for one saved file.
class LogWritingRunner : public fotowell::app::JobRunner {
  public:
    void run(std::shared_ptr<fotowell::app::JobStatus> job) override {
        job->set_status(fotowell::app::JobState::running);
        for (int line = 1; line <= kLinesPerJob; ++line)
            job->add_log("fake_user/2023-11-15_03-13-20_UTC.jpg [Fake post " +
                         std::to_string(line) + " #fake_user] json\n");
        job->set_status(fotowell::app::JobState::completed);
    }
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

std::string get_body(httplib::Client& client, const std::string& path) {
    auto result = client.Get(path.c_str());
    if (!result || result->status != 200)
        fail("GET " + path + " failed");
    return result->body;
}

// Median seconds per GET over rounds, after one warm-up.
double median_get_seconds(httplib::Client& client, const std::string& path, int rounds,
                          std::size_t expected_size) {
    get_body(client, path);
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const std::string body = get_body(client, path);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (body.size() != expected_size)
            fail(path + " answered " + std::to_string(body.size()) + " bytes");
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path work =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "fotowell-bench-jobs";
    fs::remove_all(work);
    fs::create_directories(work / "static");
    std::ofstream(work / "static" / "index.html") << "<!DOCTYPE html><title>bench</title>\n";

    fotowell::app::LocalService::Options options;
    options.request_log = false;
    options.static_dir = work / "static";
    options.runtime.download_dir = work / "downloads";
    options.settings_file = work / "settings.json";
    options.runner = std::make_shared<LogWritingRunner>();
    options.startup_refresh = false;
    fotowell::app::LocalService service(options);
    const int port = service.bind("127.0.0.1", 0);
    if (port < 0)
        fail("cannot bind the service");
    std::thread serving([&service] { service.listen(); });

    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(60, 0);
    for (int job = 0; job < kJobs; ++job) {
        auto result =
            client.Post("/api/download", R"({"target": "fake_user"})", "application/json");
        if (!result || result->status != 200)
            fail("POST /api/download failed");
    }
    // Jobs run one or more at a time; the listing counts once all are done.
    for (;;) {
        const auto jobs = nlohmann::json::parse(get_body(client, "/api/jobs"));
        const auto done = std::count_if(jobs.begin(), jobs.end(), [](const auto& job) {
            return job.at("status") == "completed";
        });
        if (done >= kJobs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const std::string listing = get_body(client, "/api/jobs");
    std::ofstream(work / "static" / "same_size.json", std::ios::binary) << listing;
    const double jobs_seconds = median_get_seconds(client, "/api/jobs", rounds, listing.size());
    const double file_seconds =
        median_get_seconds(client, "/static/same_size.json", rounds, listing.size());

    std::printf("jobs: %d finished, %d log lines each; answer %.1f MiB\n", kJobs, kLinesPerJob,
                static_cast<double>(listing.size()) / (1024 * 1024));
    std::printf("GET /api/jobs:        %8.2f ms (median of %d)\n", jobs_seconds * 1000, rounds);
    std::printf("GET same-size file:   %8.2f ms (median of %d)\n", file_seconds * 1000, rounds);
    std::printf("ratio: %.2f (target at most 3)\n", jobs_seconds / file_seconds);

    service.stop();
    serving.join();
    fs::remove_all(work);
    return 0;
}
