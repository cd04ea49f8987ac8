// Downloads a fake profile of N small-picture posts from a local server
// through Profile, get_posts and the engine's post walk with download_post
// (pauses off), as a service job does, and compares the
// wall time per post with one sequential `curl` run over the same media
// addresses, best of seven alternating rounds. Each N runs in a fresh child
// process, so the peak resident memory it reports belongs to that N alone and
// must stay flat as N grows. The server's listing pages are built and
// gzip-compressed before the clock starts; the engine inflates them as it
// would the outside service's.
//
// Every N is measured three ways: as a service job does by default (no metadata
// files), with the engine's default metadata files (.json.xz), and with plain
// .json metadata files, which shows what the compression costs.
//
// Usage: bench_profile_download [work folder] [N ...]   (default N: 200 2000)
//        bench_profile_download --child N work_folder job|json|xz  (one measurement)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fotowellpro/client/host_map.hpp"
#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "support/bench_server.hpp"
#include "support/engine_run.hpp"
#include "support/sequential_curl.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace fotowell::bench;

namespace {

int run_child(std::size_t count, const fs::path& work, const std::string& mode) {
    const BenchProfile served{.posts = count, .gzip_pages = true};
    BenchServer server;
    if (!server.start(served)) {
        std::perror("server");
        return 1;
    }
    const auto transport =
        fotowellpro::make_curl_transport(fotowellpro::HostMap::parse(server.host_map()));

    const fs::path engine_dir = work / ("engine-" + std::to_string(count));
    const fs::path curl_dir = work / ("curl-" + std::to_string(count));

    // Walks the profile into a fresh folder; the addresses it fetched feed curl.
    std::vector<std::string> urls;
    auto run_engine = [&]() -> double {
        fs::remove_all(engine_dir);
        urls.clear();
        fotowellpro::FotowellProSettings settings = bench_settings(transport, engine_dir);
        settings.save_metadata = mode != "job";
        settings.compress_json = mode == "xz";
        fotowellpro::FotowellPro engine(settings);
        const auto start = std::chrono::steady_clock::now();
        walk_bench_profile(engine,
                           [&](const fotowellpro::Post& post) { urls.push_back(post.url()); });
        return seconds_since(start);
    };
    auto complete_pictures = [&] { return complete_media_files(engine_dir / "bench", served); };

    // Best of a few alternating rounds: a shared machine's noise only ever
    // adds time, to either side.
    constexpr int kRounds = 7;
    double engine_seconds = 0, curl_seconds = 0;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double engine_round = run_engine();
        if (urls.size() != count || complete_pictures() != count) {
            std::fprintf(stderr, "N=%zu: walked %zu posts, %zu complete pictures\n", count,
                         urls.size(), complete_pictures());
            ++failures;
        }
        const double curl_round = sequential_curl_seconds(server.origin(), urls, curl_dir);
        if (curl_round < 0) {
            std::fprintf(stderr, "curl failed\n");
            ++failures;
        }
        engine_seconds = round == 0 ? engine_round : std::min(engine_seconds, engine_round);
        curl_seconds = round == 0 ? curl_round : std::min(curl_seconds, curl_round);
    }
    const double peak = peak_rss_mib();
    fs::remove_all(engine_dir);
    fs::remove_all(curl_dir);
    if (failures)
        return 1;

    const double engine_ms = 1000 * engine_seconds / static_cast<double>(count);
    const double curl_ms = 1000 * curl_seconds / static_cast<double>(count);
    std::printf(
        "N=%-5zu %-8s engine %.2f ms/post (%.2f s)  curl %.2f ms/file (%.2f s)  "
        "ratio %.2f (target <= 1.3)  peak RSS %.1f MiB  rate waits skipped %.0f s\n",
        count,
        mode == "job"  ? "job"
        : mode == "xz" ? ".json.xz"
                       : ".json",
        engine_ms, engine_seconds, curl_ms, curl_seconds, engine_ms / curl_ms, peak,
        NoWaitRateController::skipped);
    return 0;
}

int spawn_child(const char* self, std::size_t count, const fs::path& work, const char* mode) {
    const std::string n = std::to_string(count);
    const std::string folder = work.string();
    std::vector<char*> argv{const_cast<char*>(self),      const_cast<char*>("--child"),
                            const_cast<char*>(n.c_str()), const_cast<char*>(folder.c_str()),
                            const_cast<char*>(mode),      nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        return 1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return run_child(std::stoul(argv[2]), argv[3], argv[4]);

    const fs::path work =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "fotowell-bench-profile";
    std::vector<std::size_t> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::stoul(argv[i]));
    if (counts.empty())
        counts = {200, 2000};
    fs::create_directories(work);
    int failures = 0;
    for (std::size_t count : counts)
        for (const char* mode : {"job", "xz", "json"})
            failures += spawn_child(argv[0], count, work, mode) != 0;
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
