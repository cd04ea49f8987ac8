// Memory of removed jobs: the service program runs 1,000 small download jobs
// against the fake outside service, in rounds of 50 that are started, waited
// for and deleted, and its resident memory (VmRSS) is read before and after.
// Deleted jobs must leave nothing behind: the resident memory after the
// 1,000 jobs should stay within 10 % of where it stood after a first round,
// which loads what every job needs once (libraries, TLS state, arenas).
//
// Usage: bench_jobs_memory [jobs, default 1000] [work folder]

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fake_instagram/fake_instagram_server.hpp"
#include "fake_instagram/service_program.hpp"

namespace fs = std::filesystem;
using namespace fotowell::fake_instagram;

namespace {

constexpr int ROUND = 50;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

// Starts `count` jobs for the fake profile, waits for each to complete and
// deletes it.
void run_round(ServiceProgram& service, const fs::path& downloads, int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(service.start_download(
            Json{{"target", FAKE_USERNAME}, {"download_dir", downloads.string()}}));
    httplib::Client client("127.0.0.1", service.port());
    for (const std::string& id : ids) {
        const Json job = service.wait_for_job(id, std::chrono::seconds(600));
        if (job.value("status", "") != "completed")
            fail("a job ended " + job.dump(1));
        auto deleted = client.Delete("/api/jobs/" + id);
        if (!deleted || deleted->status != 200)
            fail("a finished job could not be deleted");
    }
}

long settled_resident_kib(pid_t pid) {
    // Threads of the last runs end just after their jobs do.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return resident_kib(pid);
}

}  // namespace

int main(int argc, char** argv) {
    const int jobs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const fs::path work =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "fotowell-bench-jobs-memory";
    fs::remove_all(work);
    fs::create_directories(work);

    FakeInstagramServer::Options options;
    options.posts = 3;
    FakeInstagramServer fake(options);
    fake.start();
    ServiceProgram service(fake.host_map(), work / "home", work / "service.log");
    const fs::path downloads = work / "downloads";

    const long at_start = settled_resident_kib(service.pid());
    run_round(service, downloads, ROUND);
    const long warmed = settled_resident_kib(service.pid());
    const auto begin = std::chrono::steady_clock::now();
    for (int done = 0; done < jobs; done += ROUND)
        run_round(service, downloads, std::min(ROUND, jobs - done));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const long after = settled_resident_kib(service.pid());
    if (service.get("/api/jobs").second != Json::array())
        fail("jobs are still listed after deletion");

    std::printf("%7s %10s %12s %12s %12s %9s\n", "jobs", "seconds", "start KiB", "warmed KiB",
                "after KiB", "growth");
    std::printf("%7d %10.1f %12ld %12ld %12ld %8.1f%%\n", jobs, seconds, at_start, warmed, after,
                100.0 * (after - warmed) / warmed);
    std::printf("target: growth after the jobs within 10 %% of the warmed service\n");
    fs::remove_all(work);
    return 0;
}
