// A full download job through the service program's API against the fake
// outside service: POST /api/download for the fake profile, poll
// /api/jobs/{id} until it completes. Its wall time is compared with one
// sequential `curl` fetch of the same media addresses in the same run (best
// of three alternating rounds, each job on a fresh service and folder), and
// the service's peak resident memory (VmHWM) is read at the end of the job;
// it should stay flat as the profile grows.
//
// Usage: bench_service_job [post counts, default 200,2000] [work folder]

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_instagram/fake_instagram_server.hpp"
#include "fake_instagram/service_program.hpp"

namespace fs = std::filesystem;
using namespace fotowell::fake_instagram;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t count_files(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// One curl process fetching every address in turn over one connection.
double time_curl(const FakeInstagramServer& fake, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path config = folder / "curl.conf";
    {
        std::ofstream out(config);
        for (const std::string& path : fake.profile_feed().media_paths())
            out << "url = \"" << fake.origin() << path << "\"\noutput = \""
                << (folder / ("files" + path)).string() << "\"\n";
    }
    const std::string command = "curl -s -f --create-dirs -K '" + config.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = seconds_since(start);
    if (status != 0)
        fail("curl failed");
    if (count_files(folder / "files") != fake.profile_feed().media_paths().size())
        fail("curl did not fetch every file");
    return seconds;
}

struct JobFigures {
    double seconds;
    long idle_kib;
    long peak_kib;
    std::size_t files;
};

JobFigures time_job(const FakeInstagramServer& fake, const fs::path& folder,
                    std::chrono::milliseconds poll_interval) {
    ServiceProgram service(fake.host_map(), folder / "home", folder / "service.log");
    const long idle = peak_resident_kib(service.pid());
    const fs::path downloads = folder / "downloads";
    const auto start = std::chrono::steady_clock::now();
    const std::string job_id = service.start_download(
        Json{{"target", FAKE_USERNAME}, {"download_dir", downloads.string()}});
    const Json job = service.wait_for_job(job_id, std::chrono::seconds(3600), poll_interval);
    const double seconds = seconds_since(start);
    if (job.value("status", "") != "completed")
        fail("the job ended " + job.dump(1));
    return {seconds, idle, peak_resident_kib(service.pid()), count_files(downloads)};
}

std::vector<int> post_counts(const char* text) {
    std::vector<int> counts;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        counts.push_back(std::stoi(item));
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<int> counts = post_counts(argc > 1 ? argv[1] : "200,2000");
    const fs::path work =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "fotowell-bench-job";

    std::printf("%7s %7s %10s %10s %7s %12s %12s\n", "posts", "media", "job s", "curl s", "ratio",
                "idle KiB", "peak KiB");
    for (int posts : counts) {
        const fs::path folder = work / std::to_string(posts);
        fs::remove_all(folder);
        fs::create_directories(folder);
        FakeInstagramServer::Options options;
        options.posts = posts;
        FakeInstagramServer fake(options);
        fake.start();

        // Noise on a shared machine only ever adds time, so the best round
        // of each side is the fairest pair.
        const std::size_t media = fake.profile_feed().media_paths().size();
        double curl_seconds = 0;
        JobFigures job{};
        for (int round = 0; round < 3; ++round) {
            const fs::path round_folder = folder / std::to_string(round);
            const double curl_round = time_curl(fake, round_folder / "curl");
            // Each poll copies the whole log, so polls are few: about twenty
            // over a job as long as curl's fetch, which still sees its end
            // within a few percent of the measured time.
            const auto poll_interval =
                std::clamp(std::chrono::milliseconds(static_cast<long>(curl_round * 1000 / 20)),
                           std::chrono::milliseconds(2), std::chrono::milliseconds(100));
            const JobFigures job_round = time_job(fake, round_folder / "job", poll_interval);
            // Media files plus one caption file per post.
            if (job_round.files < media + static_cast<std::size_t>(posts))
                fail("the job saved " + std::to_string(job_round.files) + " files");
            fs::remove_all(round_folder);
            curl_seconds = round == 0 ? curl_round : std::min(curl_seconds, curl_round);
            job.seconds = round == 0 ? job_round.seconds : std::min(job.seconds, job_round.seconds);
            job.idle_kib = std::max(job.idle_kib, job_round.idle_kib);
            job.peak_kib = std::max(job.peak_kib, job_round.peak_kib);
        }
        std::printf("%7d %7zu %10.2f %10.2f %7.2f %12ld %12ld\n", posts, media, job.seconds,
                    curl_seconds, job.seconds / curl_seconds, job.idle_kib, job.peak_kib);
        std::fflush(stdout);
        fs::remove_all(folder);
    }
    std::printf("targets: ratio at most 1.5; peak memory flat across sizes\n");
    return 0;
}
