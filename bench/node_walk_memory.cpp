// Peak resident memory of a node-iterator walk over a long connection served
// by a loopback fake: the walk holds one page at a time, so the peak should
// not grow with the number of nodes.
//
//   bench_node_walk_memory [nodes...]     (default: 1000 10000)
//
// Each walk runs in a child process of its own so that every peak is measured
// from a clean start.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "support/fake_service.hpp"

namespace {

using fotowell::testing::Answer;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::RecordedRequest;
using fotowellpro::Json;

class NoWaitRateController : public fotowellpro::RateController {
  public:
    using RateController::RateController;
    void sleep(double) override {}
    void wait_before_query(const std::string&) override {}
    void handle_429(const std::string&) override {}
};

// A kibibyte figure from /proc/self/status ("VmHWM", "VmRSS").
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// A post-like node of a few hundred bytes.
Json make_node(long index) {
    Json node = Json::object();
    node["id"] = std::to_string(3000000000000000000L + index);
    node["shortcode"] = "C" + std::to_string(index);
    node["taken_at_timestamp"] = 1700000000 + index;
    node["display_url"] =
        "https://scontent.cdninstagram.com/v/t51/" + std::to_string(index) + ".jpg";
    node["edge_media_to_caption"] = {
        {"edges",
         {{{"node", {{"text", std::string(200, 'x') + " #tag " + std::to_string(index)}}}}}}};
    node["is_video"] = false;
    return node;
}

// Serves `total` nodes, as many per page as the query's "first" asks for,
// the cursor being the index of the next node.
void serve_connection(FakeService& service, long total, std::atomic<long>& pages) {
    service.on("GET", "/graphql/query", [total, &pages](const RecordedRequest& request) {
        ++pages;
        Json variables = fotowellpro::parse_json(request.param("variables").value_or("{}"));
        long start =
            variables.contains("after") ? std::stol(variables["after"].get<std::string>()) : 0;
        long end = std::min(total, start + variables.value("first", 12L));
        Json edges = Json::array();
        for (long i = start; i < end; ++i)
            edges.push_back({{"node", make_node(i)}});
        Json page = {
            {"count", total},
            {"page_info", {{"has_next_page", end < total}, {"end_cursor", std::to_string(end)}}},
            {"edges", std::move(edges)}};
        Json body = {{"data", {{"user", {{"edge_owner_to_timeline_media", page}}}}},
                     {"status", "ok"}};
        return Answer::json(fotowellpro::to_json_compact(body));
    });
}

int walk(long total) {
    FakeService service;
    FakeHostMap hosts(service);
    std::atomic<long> pages{0};
    serve_connection(service, total, pages);
    fotowellpro::ContextOptions options;
    options.sleep = false;
    options.transport = hosts.transport();
    options.rate_controller = [](fotowellpro::FotowellProContext& context) {
        return std::make_unique<NoWaitRateController>(context);
    };
    fotowellpro::FotowellProContext context(options);
    context.set_log_sink([](const std::string&, const std::string&, bool) {});
    context.set_error_sink([](const std::string&, bool) {});

    const long before_kib = status_kib("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    fotowellpro::NodeIterator<std::string> iterator(
        context, "bench",
        [](const Json& r) { return r["data"]["user"]["edge_owner_to_timeline_media"]; },
        [](const Json& node) { return node.at("shortcode").get<std::string>(); }, {{"id", "1"}});
    long seen = 0;
    while (iterator.next()) {
        // The fake keeps every request it saw; that must not count as the walk's.
        if (++seen % 100 == 0)
            service.clear_requests();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "nodes=%ld walked=%ld pages=%ld seconds=%.2f rss_before_walk_kib=%ld "
        "peak_rss_kib=%ld\n",
        total, seen, pages.load(), seconds, before_kib, status_kib("VmHWM"));
    std::fflush(stdout);
    return seen == total ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> totals;
    for (int i = 1; i < argc; ++i)
        totals.push_back(std::strtol(argv[i], nullptr, 10));
    if (totals.empty())
        totals = {1000, 10000};
    int status = 0;
    for (long total : totals) {
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0)
            _exit(walk(total));
        int child_status = 0;
        waitpid(child, &child_status, 0);
        if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0)
            status = 1;
    }
    return status;
}
