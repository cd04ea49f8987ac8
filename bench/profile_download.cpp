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

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_instagram/http_compression.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/engine/post_walk.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/structures/profile_collections.hpp"

extern char** environ;

namespace fs = std::filesystem;
using fotowellpro::Json;

namespace {

constexpr const char* kMediaHost = "scontent.bench.invalid";
constexpr const char* kProfileQuery = "25980296051578533";
constexpr const char* kPostsQuery = "7950326061742207";
constexpr std::size_t kPageSize = 12;
constexpr std::size_t kPictureSize = 24 * 1024;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Posts newest first, one minute apart; page p holds posts p*12 .. p*12+11.
Json page_of(std::size_t count, std::size_t page) {
    Json edges = Json::array();
    const std::size_t first = page * kPageSize;
    for (std::size_t i = first; i < std::min(count, first + kPageSize); ++i)
        edges.push_back(Json{{"node",
                              {{"__typename", "GraphImage"},
                               {"id", std::to_string(1000 + i)},
                               {"shortcode", "P" + std::to_string(i)},
                               {"is_video", false},
                               {"taken_at_timestamp", 1700000000 - 60 * static_cast<long>(i)},
                               {"display_url", std::string("https://") + kMediaHost + "/v/p" +
                                                   std::to_string(i) + ".jpg?stp=dst-jpg"},
                               {"edge_media_to_caption",
                                {{"edges", {{{"node", {{"text", "Post " + std::to_string(i)}}}}}}}},
                               {"owner", {{"id", "5"}, {"username", "bench"}}}}}});
    const bool more = first + kPageSize < count;
    Json page_info{{"has_next_page", more}};
    if (more)
        page_info["end_cursor"] = std::to_string(page + 1);
    return Json{{"count", count}, {"edges", edges}, {"page_info", page_info}};
}

// The page a posts query asks for, from the "after" cursor of its variables.
std::size_t requested_page(const httplib::Request& request) {
    const Json variables = fotowellpro::parse_json(request.get_param_value("variables"));
    const auto after = variables.find("after");
    return after != variables.end() && after->is_string() ? std::stoul(after->get<std::string>())
                                                          : 0;
}

// Every answer is built and compressed before the clock starts: compressing is
// the outside service's work, done on its own machines, and here it would take
// processor time from the engine. The engine still inflates each page.
struct GraphqlAnswer {
    std::string json;
    std::string gzipped;
};

GraphqlAnswer answer_for(Json user) {
    GraphqlAnswer answer;
    answer.json = Json{{"data", {{"user", std::move(user)}}}, {"status", "ok"}}.dump();
    answer.gzipped = fotowell::fake_instagram::compress_body(answer.json, "gzip");
    return answer;
}

void serve_profile(httplib::Server& server, std::size_t count) {
    const std::string picture(kPictureSize, 'j');
    auto answers = std::make_shared<std::vector<GraphqlAnswer>>();
    const std::size_t pages = std::max<std::size_t>(1, (count + kPageSize - 1) / kPageSize);
    for (std::size_t page = 0; page < pages; ++page)
        answers->push_back(
            answer_for(Json{{"edge_owner_to_timeline_media", page_of(count, page)}}));
    auto profile = std::make_shared<GraphqlAnswer>(
        answer_for(Json{{"pk", "5"},
                        {"id", "5"},
                        {"username", "bench"},
                        {"is_private", false},
                        {"edge_owner_to_timeline_media", page_of(count, 0)}}));
    auto graphql = [answers, profile](const httplib::Request& request,
                                      httplib::Response& response) {
        const std::string doc_id = request.get_param_value("doc_id");
        const GraphqlAnswer* answer = nullptr;
        if (doc_id == kProfileQuery) {
            answer = profile.get();
        } else if (doc_id == kPostsQuery) {
            const std::size_t page = requested_page(request);
            answer = page < answers->size() ? &(*answers)[page] : nullptr;
        }
        if (!answer)
            return void(response.status = 404);
        // With the charset named, this server sends the body as it stands, so
        // the stored compression is the only one.
        const bool gzipped =
            request.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
        if (gzipped)
            response.set_header("Content-Encoding", "gzip");
        response.set_content(gzipped ? answer->gzipped : answer->json,
                             "application/json; charset=utf-8");
    };
    server.Post("/graphql/query", graphql);
    server.Get("/graphql/query", graphql);
    server.Get(R"(/v/p\d+\.jpg)", [picture](const httplib::Request&, httplib::Response& response) {
        response.set_content(picture, "image/jpeg");
    });
}

// Never waits: the outside service's budgets are not what is measured here,
// and a run of 2000 posts would otherwise sit out their windows.
class NoWaitRateController : public fotowellpro::RateController {
  public:
    using RateController::RateController;
    void sleep(double seconds) override { skipped += seconds; }
    static inline double skipped = 0;
};

// The local server runs in a process of its own, as the outside service would,
// so the peak memory read at the end is the engine's alone.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    ~ServerProcess() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Forked before any thread starts; answers until it is terminated.
bool start_server(ServerProcess& process, std::size_t count) {
    int ports[2];
    if (::pipe(ports) != 0)
        return false;
    process.pid = ::fork();
    if (process.pid < 0)
        return false;
    if (process.pid == 0) {
        ::close(ports[0]);
        httplib::Server server;
        // Without it each answer waits for the client's delayed acknowledgement,
        // which would hide every other cost.
        server.set_tcp_nodelay(true);
        // Outside web servers keep a connection for many requests; this
        // server's default closes it after every fifth, and the reconnects
        // would be measured instead of the download.
        server.set_keep_alive_max_count(1000);
        serve_profile(server, count);
        const int port = server.bind_to_any_port("127.0.0.1");
        if (::write(ports[1], &port, sizeof port) != sizeof port)
            ::_exit(1);
        ::close(ports[1]);
        server.listen_after_bind();
        ::_exit(0);
    }
    ::close(ports[1]);
    const bool got = ::read(ports[0], &process.port, sizeof process.port) ==
                     static_cast<ssize_t>(sizeof process.port);
    ::close(ports[0]);
    return got && process.port > 0;
}

int run_child(std::size_t count, const fs::path& work, const std::string& mode) {
    ServerProcess server;
    if (!start_server(server, count)) {
        std::perror("server");
        return 1;
    }
    const int port = server.port;
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const std::string host_map = std::string(fotowellpro::WEB_HOST) + "=" + origin + ";" +
                                 fotowellpro::MOBILE_API_HOST + "=" + origin + ";" + kMediaHost +
                                 "=" + origin;
    const auto transport = fotowellpro::make_curl_transport(fotowellpro::HostMap::parse(host_map));

    const fs::path engine_dir = work / ("engine-" + std::to_string(count));
    const fs::path curl_dir = work / ("curl-" + std::to_string(count));
    const fs::path config = work / ("curl-" + std::to_string(count) + ".cfg");

    // Walks the profile into a fresh folder; the addresses it fetched feed curl.
    std::vector<std::string> urls;
    auto run_engine = [&]() -> double {
        fs::remove_all(engine_dir);
        urls.clear();
        fotowellpro::FotowellProSettings settings;
        settings.sleep = false;
        settings.quiet = true;
        settings.transport = transport;
        settings.save_metadata = mode != "job";
        settings.compress_json = mode == "xz";
        settings.dirname_pattern = (engine_dir / "{target}").string();
        settings.rate_controller = [](fotowellpro::FotowellProContext& context) {
            return std::make_unique<NoWaitRateController>(context);
        };
        fotowellpro::FotowellPro engine(settings);
        const auto start = std::chrono::steady_clock::now();
        const fotowellpro::Profile profile(engine.context(),
                                           Json{{"username", "bench"}, {"id", "5"}});
        auto posts = fotowellpro::get_posts(profile);
        fotowellpro::walk_posts(engine, posts, "bench", profile,
                                [&](const fotowellpro::PostWalkStep& step) {
                                    step.fetch_next_ahead();
                                    fotowellpro::download_post(engine, step.post, "bench");
                                    urls.push_back(step.post.url());
                                    return true;
                                });
        return seconds_since(start);
    };
    auto complete_pictures = [&] {
        std::size_t pictures = 0;
        for (const auto& entry : fs::directory_iterator(engine_dir / "bench"))
            pictures +=
                entry.path().extension() == ".jpg" && fs::file_size(entry.path()) == kPictureSize;
        return pictures;
    };
    // One curl process for all files, as a sequential fetch with a reused
    // connection; it gets the media only, not the listing pages.
    auto run_curl = [&]() -> double {
        fs::remove_all(curl_dir);
        fs::create_directories(curl_dir);
        {
            std::ofstream out(config);
            for (std::size_t i = 0; i < urls.size(); ++i) {
                const std::string path = urls[i].substr(urls[i].find("/v/"));
                out << "url = \"" << origin << path << "\"\noutput = \""
                    << (curl_dir / ("p" + std::to_string(i) + ".jpg")).string() << "\"\n";
            }
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string command = "curl -s -f -K '" + config.string() + "'";
        if (std::system(command.c_str()) != 0)
            return -1;
        return seconds_since(start);
    };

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
        const double curl_round = run_curl();
        if (curl_round < 0) {
            std::fprintf(stderr, "curl failed\n");
            ++failures;
        }
        engine_seconds = round == 0 ? engine_round : std::min(engine_seconds, engine_round);
        curl_seconds = round == 0 ? curl_round : std::min(curl_seconds, curl_round);
    }
    const long peak = peak_rss_kib();
    fs::remove_all(engine_dir);
    fs::remove_all(curl_dir);
    fs::remove(config);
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
        engine_ms, engine_seconds, curl_ms, curl_seconds, engine_ms / curl_ms,
        static_cast<double>(peak) / 1024.0, NoWaitRateController::skipped);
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
