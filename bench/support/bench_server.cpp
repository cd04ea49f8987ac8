/*
 * Forks a child process that answers listing queries and media requests over loopback HTTP, while
 * the parent keeps just its pid and port. The child builds the listing answers, registers its
 * handlers, binds a free port, writes the number into a pipe and then serves until it is killed.
 * Starting blocks on that pipe, so the origin and the host map mean something only once start has
 * returned true. The same profile drives the listing, the media bodies and the final count of
 * complete files.
 */
#include "bench_server.hpp"

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "fake_instagram/http_compression.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/json.hpp"

namespace fs = std::filesystem;
using fotowellpro::Json;

namespace fotowell::bench {

namespace {

// The listing handler tells queries apart by these doc_id values and answers others with 404.
constexpr const char* kProfileQuery = "25980296051578533";
constexpr const char* kPostsQuery = "7950326061742207";
constexpr std::size_t kPageSize = 12;

std::string media_address(const std::string& path) {
    return std::string("https://") + kMediaHost + path + "?stp=dst";
}

// Page p holds posts p*12 .. p*12+11.
Json page_of(const BenchProfile& profile, std::size_t page) {
    Json edges = Json::array();
    // With 30 posts, page 2 starts at 24 and the min below ends it at 30, so it holds six. A
    // profile without posts yields an empty edges array.
    const std::size_t first = page * kPageSize;
    for (std::size_t i = first; i < std::min(profile.posts, first + kPageSize); ++i) {
        // The index is cast to long so the timestamp is computed in signed arithmetic: post 3 lies
        // 180 seconds before post 0.
        Json node{{"__typename", profile.videos ? "GraphVideo" : "GraphImage"},
                  {"id", std::to_string(1000 + i)},
                  {"shortcode", "P" + std::to_string(i)},
                  {"is_video", profile.videos},
                  {"taken_at_timestamp", 1700000000 - 60 * static_cast<long>(i)},
                  {"display_url", media_address("/v/p" + std::to_string(i) + ".jpg")},
                  {"edge_media_to_caption",
                   {{"edges", {{{"node", {{"text", "Post " + std::to_string(i)}}}}}}}},
                  {"owner", {{"id", "5"}, {"username", "bench"}}}};
        if (profile.videos)
            node["video_url"] = media_address("/v/p" + std::to_string(i) + ".mp4");
        edges.push_back(Json{{"node", std::move(node)}});
    }
    // With exactly 24 posts, page 1 ends at 24, which is not below 24, so no empty third page is
    // announced.
    const bool more = first + kPageSize < profile.posts;
    Json page_info{{"has_next_page", more}};
    // The cursor is the next page's number as text, which requested_page turns back into an index.
    // The last page carries none.
    if (more)
        page_info["end_cursor"] = std::to_string(page + 1);
    return Json{{"count", profile.posts}, {"edges", edges}, {"page_info", page_info}};
}

// The page a posts query asks for, from the "after" cursor of its variables.
std::size_t requested_page(const httplib::Request& request) {
    const Json variables = fotowellpro::parse_json(request.get_param_value("variables"));
    const auto after = variables.find("after");
    // A missing or non-string cursor, as in a first query, selects page 0. std::stoul throws on
    // text that is not a number, so a cursor has to be one that page_of handed out.
    return after != variables.end() && after->is_string() ? std::stoul(after->get<std::string>())
                                                          : 0;
}

// Every answer is built, and compressed, before the clock starts: compressing
// is the outside service's work, done on its own machines, and here it would
// take processor time from the engine. The engine still inflates each page.
struct GraphqlAnswer {
    std::string json;
    // Stays empty unless the profile asks for gzip; the handler takes empty as "no compressed
    // form".
    std::string gzipped;
};

GraphqlAnswer answer_for(Json user, bool gzip) {
    GraphqlAnswer answer;
    answer.json = Json{{"data", {{"user", std::move(user)}}}, {"status", "ok"}}.dump();
    if (gzip)
        answer.gzipped = fotowell::fake_instagram::compress_body(answer.json, "gzip");
    return answer;
}

// The handlers outlive this call, so they share ownership of the answers. Nothing changes the
// answers after registration, so the pool's threads read them without a lock.
void serve_listing(httplib::Server& server, const BenchProfile& profile) {
    auto pages = std::make_shared<std::vector<GraphqlAnswer>>();
    // Rounds up: 25 posts give (25 + 11) / 12 = 3 pages. The max keeps one empty page for a
    // profile without posts, so its first posts query is answered instead of getting a 404.
    const std::size_t count = std::max<std::size_t>(1, (profile.posts + kPageSize - 1) / kPageSize);
    for (std::size_t page = 0; page < count; ++page)
        pages->push_back(answer_for(Json{{"edge_owner_to_timeline_media", page_of(profile, page)}},
                                    profile.gzip_pages));
    // The profile answer embeds page 0 with its cursor, so a client can go on directly with page
    // 1.
    auto user = std::make_shared<GraphqlAnswer>(
        answer_for(Json{{"pk", "5"},
                        {"id", "5"},
                        {"username", "bench"},
                        {"is_private", false},
                        {"edge_owner_to_timeline_media", page_of(profile, 0)}},
                   profile.gzip_pages));
    auto graphql = [pages, user](const httplib::Request& request, httplib::Response& response) {
        const std::string doc_id = request.get_param_value("doc_id");
        const GraphqlAnswer* answer = nullptr;
        if (doc_id == kProfileQuery) {
            answer = user.get();
        } else if (doc_id == kPostsQuery) {
            const std::size_t page = requested_page(request);
            // A page past the last one leaves the pointer null and ends in the 404 below.
            answer = page < pages->size() ? &(*pages)[page] : nullptr;
        }
        if (!answer)
            return void(response.status = 404);
        // With the charset named, this server sends the body as it stands, so
        // the stored compression is the only one.
        const bool gzipped =
            !answer->gzipped.empty() &&
            request.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
        // Set only together with the compressed body; a client would otherwise try to inflate
        // plain JSON.
        if (gzipped)
            response.set_header("Content-Encoding", "gzip");
        response.set_content(gzipped ? answer->gzipped : answer->json,
                             "application/json; charset=utf-8");
    };
    // One handler does for both methods, because httplib collects query string and urlencoded form
    // parameters in the same place.
    server.Post("/graphql/query", graphql);
    server.Get("/graphql/query", graphql);
}

// Sends body at most `rate` bytes a second, 64 KiB at a time.
void send_paced(httplib::Response& response, std::shared_ptr<const std::string> body,
                const char* type, std::size_t rate) {
    // Taken once per answer, so each chunk is timed against the whole transfer and a late chunk
    // does not push back the ones after it.
    const auto start = std::chrono::steady_clock::now();
    // The provider runs after the request handler has returned, so it holds its own reference to
    // the body.
    response.set_content_provider(
        body->size(), type,
        [body, rate, start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t count = std::min<std::size_t>(length, 64 * 1024);
            // Waits until the chunk's last byte is due, then sends it. At 1048576 bytes a second
            // the first 64 KiB leave after 62.5 ms and the second after 125 ms. The rate must not
            // be zero, which serve_media checks before calling.
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(offset + count) /
                                                          static_cast<double>(rate))));
            return sink.write(body->data() + offset, count);
        });
}

void serve_media(httplib::Server& server, const BenchProfile& profile) {
    auto picture = std::make_shared<const std::string>(kPictureSize, 'j');
    auto video = std::make_shared<const std::string>(profile.video_size, 'v');
    // The pattern is matched against the path without its query, so the suffix media_address adds
    // does not matter here.
    server.Get(R"(/v/p\d+\.(jpg|mp4))", [profile, picture, video](const httplib::Request& request,
                                                                  httplib::Response& response) {
        // The wait occupies a pool thread, so the pool's size limits how many delayed answers can
        // run at once.
        if (profile.media_delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(profile.media_delay_ms));
        const bool is_video = request.path.ends_with(".mp4");
        const auto& body = is_video ? video : picture;
        const char* type = is_video ? "video/mp4" : "image/jpeg";
        if (profile.rate > 0)
            send_paced(response, body, type, profile.rate);
        else
            response.set_content(*body, type);
    });
}

// Runs in the forked child and must not return, or the child would carry on with the caller's
// code. ::_exit also skips the exit handlers and unflushed stdio buffers inherited from the
// parent.
[[noreturn]] void run_server(const BenchProfile& profile, int port_out) {
    httplib::Server server;
    // Without it each answer waits for the client's delayed acknowledgement,
    // which would hide every other cost.
    server.set_tcp_nodelay(true);
    // Outside web servers keep a connection for many requests; this server's
    // default closes it after every fifth, and the reconnects would be
    // measured instead of the download.
    server.set_keep_alive_max_count(100000);
    // Room for sixteen transfers, the listing and curl.
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    // Handlers are registered before the port is reported, so the parent's first request already
    // finds them.
    serve_listing(server, profile);
    serve_media(server, profile);
    // A failed bind gives -1, which is still written to the pipe and which start rejects.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (::write(port_out, &port, sizeof port) != sizeof port)
        ::_exit(1);
    ::close(port_out);
    server.listen_after_bind();
    ::_exit(0);
}

}  // namespace

// The pid check matters: kill with -1 would signal every process it may reach. Waiting afterwards
// reaps the child, so no zombie remains.
BenchServer::~BenchServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool BenchServer::start(const BenchProfile& profile) {
    int ports[2];
    if (::pipe(ports) != 0)
        return false;
    pid_ = ::fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        ::close(ports[0]);
        run_server(profile, ports[1]);
    }
    ::close(ports[1]);
    // The parent's copy of the write end has to be closed first. If the child then dies before
    // reporting, the read sees end of file and start fails instead of blocking forever.
    const bool got = ::read(ports[0], &port_, sizeof port_) == static_cast<ssize_t>(sizeof port_);
    ::close(ports[0]);
    // On failure pid_ keeps its value, so the destructor still stops and reaps the child.
    return got && port_ > 0;
}

std::string BenchServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// All three hosts can share one port because the handlers are chosen by method and path, not by
// host.
std::string BenchServer::host_map() const {
    const std::string here = origin();
    return std::string(fotowellpro::WEB_HOST) + "=" + here + ";" + fotowellpro::MOBILE_API_HOST +
           "=" + here + ";" + kMediaHost + "=" + here;
}

std::size_t complete_media_files(const fs::path& folder, const BenchProfile& profile) {
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        // Each comparison adds 0 or 1. The exact size is required, so a truncated file does not
        // count, and neither do other extensions. Subfolders are not searched.
        files += (ext == ".jpg" && fs::file_size(entry.path()) == kPictureSize) ||
                 (ext == ".mp4" && fs::file_size(entry.path()) == profile.video_size);
    }
    return files;
}

}  // namespace fotowell::bench
