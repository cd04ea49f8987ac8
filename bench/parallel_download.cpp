// Parallel media transfers of a post walk against a local server, compared
// with one sequential `curl` run over the same media addresses in the same
// process, best of several alternating rounds (a loaded machine only ever adds
// time). Three cases:
//
//   latency    500 picture posts, every media answer waits 20 ms first;
//              listing pages answer at once. K = 4 and K = 1 against curl.
//   bandwidth  40 video posts of 8 MiB, every answer sent at 8 MiB/s.
//              K = 4 against curl.
//   loopback   500 picture posts without any wait: K = 4 against K = 1.
//
// The walk is the service job's: get_posts, the engine's post walk with its
// look-ahead and download_post, pauses off. Peak resident memory is read for
// each engine run alone (the peak is reset before it).
//
// Usage: bench_parallel_download [work folder] [case ...]   (default: all three)

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/engine/post_walk.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/structures/profile_collections.hpp"

namespace fs = std::filesystem;
using fotowellpro::Json;

namespace {

constexpr const char* kMediaHost = "scontent.bench.invalid";
constexpr const char* kProfileQuery = "25980296051578533";
constexpr const char* kPostsQuery = "7950326061742207";
constexpr std::size_t kPageSize = 12;
constexpr std::size_t kPictureSize = 24 * 1024;

struct Case {
    std::string name;
    std::size_t posts;
    bool videos;
    std::size_t video_size;
    int media_delay_ms;
    // Bytes per second of each answer; 0: as fast as it goes.
    std::size_t rate;
    int rounds;
    std::vector<int> parallel;  // the engine's runs; K = 1 only when listed
    bool against_curl;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"latency", 500, false, 0, 20, 0, 3, {4, 1}, true},
        {"bandwidth", 40, true, 8u << 20, 0, 8u << 20, 2, {4}, true},
        {"loopback", 500, false, 0, 0, 0, 5, {4, 1}, false},
    };
    return all;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

std::string media_address(const std::string& path) {
    return std::string("https://") + kMediaHost + path + "?stp=dst";
}

// Posts newest first, one minute apart.
Json page_of(const Case& c, std::size_t page) {
    Json edges = Json::array();
    const std::size_t first = page * kPageSize;
    for (std::size_t i = first; i < std::min(c.posts, first + kPageSize); ++i) {
        Json node{{"__typename", c.videos ? "GraphVideo" : "GraphImage"},
                  {"id", std::to_string(1000 + i)},
                  {"shortcode", "P" + std::to_string(i)},
                  {"is_video", c.videos},
                  {"taken_at_timestamp", 1700000000 - 60 * static_cast<long>(i)},
                  {"display_url", media_address("/v/p" + std::to_string(i) + ".jpg")},
                  {"edge_media_to_caption",
                   {{"edges", {{{"node", {{"text", "Post " + std::to_string(i)}}}}}}}},
                  {"owner", {{"id", "5"}, {"username", "bench"}}}};
        if (c.videos)
            node["video_url"] = media_address("/v/p" + std::to_string(i) + ".mp4");
        edges.push_back(Json{{"node", std::move(node)}});
    }
    const bool more = first + kPageSize < c.posts;
    Json page_info{{"has_next_page", more}};
    if (more)
        page_info["end_cursor"] = std::to_string(page + 1);
    return Json{{"count", c.posts}, {"edges", edges}, {"page_info", page_info}};
}

std::string answer_for(Json user) {
    return Json{{"data", {{"user", std::move(user)}}}, {"status", "ok"}}.dump();
}

// Sends body at most `rate` bytes a second, 64 KiB at a time.
void send_paced(httplib::Response& response, std::shared_ptr<const std::string> body,
                const char* type, std::size_t rate) {
    const auto start = std::chrono::steady_clock::now();
    response.set_content_provider(
        body->size(), type,
        [body, rate, start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t count = std::min<std::size_t>(length, 64 * 1024);
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(offset + count) /
                                                          static_cast<double>(rate))));
            return sink.write(body->data() + offset, count);
        });
}

void serve(httplib::Server& server, const Case& c) {
    auto pages = std::make_shared<std::vector<std::string>>();
    for (std::size_t page = 0; page * kPageSize < std::max<std::size_t>(c.posts, 1); ++page)
        pages->push_back(answer_for(Json{{"edge_owner_to_timeline_media", page_of(c, page)}}));
    auto profile = std::make_shared<std::string>(
        answer_for(Json{{"pk", "5"},
                        {"id", "5"},
                        {"username", "bench"},
                        {"is_private", false},
                        {"edge_owner_to_timeline_media", page_of(c, 0)}}));
    auto graphql = [pages, profile](const httplib::Request& request, httplib::Response& response) {
        const std::string doc_id = request.get_param_value("doc_id");
        if (doc_id == kProfileQuery)
            return response.set_content(*profile, "application/json; charset=utf-8");
        const Json variables = fotowellpro::parse_json(request.get_param_value("variables"));
        const auto after = variables.find("after");
        const std::size_t page = after != variables.end() && after->is_string()
                                     ? std::stoul(after->get<std::string>())
                                     : 0;
        if (doc_id != kPostsQuery || page >= pages->size())
            return void(response.status = 404);
        response.set_content((*pages)[page], "application/json; charset=utf-8");
    };
    server.Post("/graphql/query", graphql);
    server.Get("/graphql/query", graphql);
    auto picture = std::make_shared<const std::string>(kPictureSize, 'j');
    auto video = std::make_shared<const std::string>(c.video_size, 'v');
    server.Get(R"(/v/p\d+\.(jpg|mp4))",
               [c, picture, video](const httplib::Request& request, httplib::Response& response) {
                   if (c.media_delay_ms > 0)
                       std::this_thread::sleep_for(std::chrono::milliseconds(c.media_delay_ms));
                   const bool is_video = request.path.ends_with(".mp4");
                   const auto& body = is_video ? video : picture;
                   const char* type = is_video ? "video/mp4" : "image/jpeg";
                   if (c.rate > 0)
                       send_paced(response, body, type, c.rate);
                   else
                       response.set_content(*body, type);
               });
}

// Never waits: the listing budget is not what is measured here.
class NoWaitRateController : public fotowellpro::RateController {
  public:
    using RateController::RateController;
    void sleep(double) override {}
};

// The server runs in a process of its own, so the peak memory read is the
// engine's alone.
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

bool start_server(ServerProcess& process, const Case& c) {
    int ports[2];
    if (::pipe(ports) != 0)
        return false;
    process.pid = ::fork();
    if (process.pid < 0)
        return false;
    if (process.pid == 0) {
        ::close(ports[0]);
        httplib::Server server;
        server.set_tcp_nodelay(true);
        server.set_keep_alive_max_count(100000);
        // Room for sixteen transfers, the listing and curl.
        server.new_task_queue = [] { return new httplib::ThreadPool(24); };
        serve(server, c);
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

struct Measured {
    double best = 0;
    double peak_mib = 0;
};

int run_case(const Case& c, const fs::path& work) {
    ServerProcess server;
    if (!start_server(server, c)) {
        std::perror("server");
        return 1;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
    const std::string host_map = std::string(fotowellpro::WEB_HOST) + "=" + origin + ";" +
                                 fotowellpro::MOBILE_API_HOST + "=" + origin + ";" + kMediaHost +
                                 "=" + origin;
    ::setenv("FOTOWELL_DISABLE_PAUSE", "1", 1);
    const fs::path engine_dir = work / ("engine-" + c.name);
    const fs::path curl_dir = work / ("curl-" + c.name);
    const fs::path config = work / ("curl-" + c.name + ".cfg");
    const std::size_t files_per_post = c.videos ? 2 : 1;

    std::vector<std::string> paths;
    auto run_engine = [&](int parallel) -> double {
        fs::remove_all(engine_dir);
        paths.clear();
        fotowellpro::FotowellProSettings settings;
        settings.sleep = false;
        settings.quiet = true;
        settings.save_metadata = false;
        settings.parallel_downloads = parallel;
        // The engine reads no environment: each run gets a transport of its own.
        settings.transport =
            fotowellpro::make_curl_transport(fotowellpro::HostMap::parse(host_map));
        settings.dirname_pattern = (engine_dir / "{target}").string();
        settings.rate_controller = [](fotowellpro::FotowellProContext& context) {
            return std::make_unique<NoWaitRateController>(context);
        };
        reset_peak_rss();
        const auto start = std::chrono::steady_clock::now();
        {
            fotowellpro::FotowellPro engine(settings);
            const fotowellpro::Profile profile(engine.context(),
                                               Json{{"username", "bench"}, {"id", "5"}});
            auto posts = fotowellpro::get_posts(profile);
            fotowellpro::walk_posts(
                engine, posts, "bench", profile, [&](const fotowellpro::PostWalkStep& step) {
                    step.fetch_next_ahead();
                    fotowellpro::download_post(engine, step.post, "bench");
                    for (const std::string& url :
                         {step.post.url(), step.post.video_url().value_or("")})
                        if (!url.empty())
                            paths.push_back(
                                url.substr(url.find("/v/"), url.find('?') - url.find("/v/")));
                    return true;
                });
            engine.close();
        }
        return seconds_since(start);
    };
    auto complete_files = [&] {
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(engine_dir / "bench")) {
            const std::string ext = entry.path().extension().string();
            files += (ext == ".jpg" && fs::file_size(entry.path()) == kPictureSize) ||
                     (ext == ".mp4" && fs::file_size(entry.path()) == c.video_size);
        }
        return files;
    };
    // One curl process for all files: a sequential fetch with a reused
    // connection, of the media only.
    auto run_curl = [&]() -> double {
        fs::remove_all(curl_dir);
        fs::create_directories(curl_dir);
        {
            std::ofstream out(config);
            for (std::size_t i = 0; i < paths.size(); ++i)
                out << "url = \"" << origin << paths[i] << "?stp=dst\"\noutput = \""
                    << (curl_dir / std::to_string(i)).string() << "\"\n";
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string command = "curl -s -f -K '" + config.string() + "'";
        if (std::system(command.c_str()) != 0)
            return -1;
        return seconds_since(start);
    };

    std::map<int, Measured> engine;
    Measured curl;
    int failures = 0;
    for (int round = 0; round < c.rounds; ++round) {
        for (int parallel : c.parallel) {
            const double seconds = run_engine(parallel);
            const double peak = peak_rss_mib();
            if (complete_files() != c.posts * files_per_post) {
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
            const double seconds = run_curl();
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
    fs::remove(config);

    std::printf("%s: %zu posts, best of %d\n", c.name.c_str(), c.posts, c.rounds);
    for (const auto& [parallel, m] : engine)
        std::printf("  K=%-2d %.2f s  peak RSS %.1f MiB\n", parallel, m.best, m.peak_mib);
    if (c.against_curl) {
        std::printf("  sequential curl %.2f s\n", curl.best);
        std::printf("  K=4 / curl %.2f (target <= 0.35)\n", engine[4].best / curl.best);
        if (engine.contains(1))
            std::printf("  K=1 / curl %.2f (target <= 1.1)\n", engine[1].best / curl.best);
    } else {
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
            const int status = run_case(c, work) == 0 ? 0 : 1;
            // _exit flushes nothing, and a redirected output is buffered.
            std::fflush(stdout);
            ::_exit(status);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
