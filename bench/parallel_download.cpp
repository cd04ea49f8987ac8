// Parallel media transfers of a post walk against a local server, compared
// with one sequential `curl` run over the same media addresses in the same
// process, best of several alternating rounds (a loaded machine only ever adds
// time). The cases:
//
//   latency    500 picture posts, every media answer waits 20 ms first;
//              listing pages answer at once. K = 4, 1 and 16 against curl.
//   bandwidth  40 video posts of 8 MiB, every answer sent at 8 MiB/s.
//              K = 4 and 16 against curl.
//   loopback   500 picture posts without any wait: K = 4 against K = 1, and
//              K = 16.
//   long       2000 picture posts without any wait at K = 16: memory must
//              not grow with the post count.
//
// The walk is the service job's: get_posts, the engine's post walk with its
// look-ahead and download_post, pauses off. Peak resident memory is read for
// each engine run alone (the peak is reset before it); it must stay under
// 64 MiB up to K = 16.
//
// Usage: bench_parallel_download [work folder] [case ...]   (default: all)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fotowellpro/client/host_map.hpp"
#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "support/bench_server.hpp"
#include "support/engine_run.hpp"
#include "support/sequential_curl.hpp"

namespace fs = std::filesystem;
using namespace fotowell::bench;

namespace {

struct Case {
    std::string name;
    BenchProfile served;
    int rounds;
    std::vector<int> parallel;  // the engine's runs; K = 1 only when listed
    bool against_curl;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"latency", {.posts = 500, .media_delay_ms = 20}, 3, {4, 1, 16}, true},
        {"bandwidth",
         {.posts = 40, .videos = true, .video_size = 8u << 20, .rate = 8u << 20},
         2,
         {4, 16},
         true},
        {"loopback", {.posts = 500}, 9, {4, 1, 16}, false},
        {"long", {.posts = 2000}, 2, {16}, false},
    };
    return all;
}

struct Measured {
    double best = 0;
    double peak_mib = 0;
};

int run_case(const Case& c, const fs::path& work) {
    BenchServer server;
    if (!server.start(c.served)) {
        std::perror("server");
        return 1;
    }
    const auto transport =
        fotowellpro::make_curl_transport(fotowellpro::HostMap::parse(server.host_map()));
    const fs::path engine_dir = work / ("engine-" + c.name);
    const fs::path curl_dir = work / ("curl-" + c.name);
    const std::size_t files_per_post = c.served.videos ? 2 : 1;

    std::vector<std::string> urls;
    auto run_engine = [&](int parallel) -> double {
        fs::remove_all(engine_dir);
        urls.clear();
        fotowellpro::FotowellProSettings settings = bench_settings(transport, engine_dir);
        settings.parallel_downloads = parallel;
        reset_peak_rss();
        const auto start = std::chrono::steady_clock::now();
        {
            fotowellpro::FotowellPro engine(settings);
            walk_bench_profile(engine, [&](const fotowellpro::Post& post) {
                urls.push_back(post.url());
                if (auto video = post.video_url())
                    urls.push_back(*video);
            });
            engine.close();
        }
        return seconds_since(start);
    };
    auto complete_files = [&] { return complete_media_files(engine_dir / "bench", c.served); };

    std::map<int, Measured> engine;
    Measured curl;
    int failures = 0;
    for (int round = 0; round < c.rounds; ++round) {
        // Each K takes its turn first: the first run of a round meets the
        // caches as the last round's left them.
        std::vector<int> order = c.parallel;
        std::rotate(order.begin(), order.begin() + round % order.size(), order.end());
        for (int parallel : order) {
            const double seconds = run_engine(parallel);
            const double peak = peak_rss_mib();
            if (complete_files() != c.served.posts * files_per_post) {
                std::fprintf(stderr, "%s K=%d: %zu complete files\n", c.name.c_str(), parallel,
                             complete_files());
                ++failures;
            }
            Measured& m = engine[parallel];
            m.best = round == 0 ? seconds : std::min(m.best, seconds);
            m.peak_mib = std::max(m.peak_mib, peak);
            std::printf("  %s round %d K=%d %.2f s peak %.1f MiB\n", c.name.c_str(), round + 1,
                        parallel, seconds, peak);
        }
        if (c.against_curl) {
            const double seconds = sequential_curl_seconds(server.origin(), urls, curl_dir);
            if (seconds < 0) {
                std::fprintf(stderr, "curl failed\n");
                ++failures;
            }
            curl.best = round == 0 ? seconds : std::min(curl.best, seconds);
            std::printf("  %s round %d curl %.2f s\n", c.name.c_str(), round + 1, seconds);
        }
        std::fflush(stdout);
    }
    fs::remove_all(engine_dir);
    fs::remove_all(curl_dir);

    std::printf("%s: %zu posts, best of %d\n", c.name.c_str(), c.served.posts, c.rounds);
    for (const auto& [parallel, m] : engine)
        std::printf("  K=%-2d %.2f s  peak RSS %.1f MiB (target < 64)\n", parallel, m.best,
                    m.peak_mib);
    if (c.against_curl) {
        std::printf("  sequential curl %.2f s\n", curl.best);
        std::printf("  K=4 / curl %.2f (target <= 0.35)\n", engine[4].best / curl.best);
        if (engine.contains(1))
            std::printf("  K=1 / curl %.2f (target <= 1.1)\n", engine[1].best / curl.best);
        if (engine.contains(16))
            std::printf("  K=16 / curl %.2f\n", engine[16].best / curl.best);
    } else if (engine.contains(4) && engine.contains(1)) {
        std::printf("  K=4 / K=1 %.2f (target <= 1.05)\n", engine[4].best / engine[1].best);
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "fotowell-bench-parallel";
    std::vector<std::string> wanted(argv + std::min(argc, 2), argv + argc);
    fs::create_directories(work);
    int failures = 0;
    for (const Case& c : cases()) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end())
            continue;
        // Each case in a child of its own, forked before any thread starts.
        const pid_t child = ::fork();
        if (child == 0) {
            const int failed = run_case(c, work);
            std::fflush(stdout);  // _exit would drop what is still buffered
            ::_exit(failed == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
