/*
 * Runs the service on a loopback port and checks what surrounds its routes: static files, response
 * headers, refusals, size limits, free workers and startup tasks. The fixture fills a static
 * folder inside the sandbox, and tests take their options from it before they start a service.
 * Ordinary requests go through an HTTP client; requests whose exact bytes matter are written to a
 * plain socket, and the status is cut out of the raw text that comes back.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "running_service.hpp"
#include "support/loopback_socket.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

// Everything the service answers to `request`, sent as written, until it
// closes the connection or two seconds pass.
std::string raw_exchange(int port, const std::string& request) {
    // A negative descriptor means no connection; the empty answer it leads to is read as status 0
    // by status_of.
    const int sock = connect_loopback(port, 2);
    std::string answer;
    if (sock < 0)
        return answer;
    // Without MSG_NOSIGNAL, writing to a connection the service has already closed would raise
    // SIGPIPE and end the whole test program. A failed or short send leaves the answer empty.
    if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        // recv gives 0 once the service closes and -1 on an error or time-out; both end the loop
        // and keep what has arrived so far.
        for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, std::size_t(got));
    }
    ::close(sock);
    return answer;
}

// "HTTP/1.1 " is nine characters long, so "HTTP/1.1 404 Not Found" yields 404 from offset 9. Text
// that starts otherwise, an empty answer included, yields 0.
int status_of(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

// Leaves out the blank line that ends a request's headers, so callers can append headers of their
// own and must then add a final "\r\n".
std::string request_head(int port, const std::string& method, const std::string& path) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAccept: */*\r\n";
}

// The status of a request sent as written, as curl -X POST sends one: no
// body and no Content-Length. 0 when no answer came within two seconds.
int raw_request_status(int port, const std::string& method, const std::string& path) {
    return status_of(raw_exchange(port, request_head(port, method, path) + "\r\n"));
}

// Puts two files beside the static folder as well as files in it, so a path that escapes has
// something real to find.
class ServiceFrameTest : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        static_dir = sandbox_dir() / "static";
        write_text(static_dir / "index.html", "<html>root</html>");
        write_text(static_dir / "css" / "site.css", "body{}");
        write_text(sandbox_dir() / "secret.txt", "secret");
        // Shares the leading text "static" with the served folder: a containment check that
        // compared plain string prefixes would let it through.
        write_text(sandbox_dir() / "static-other" / "x.txt", "other");
    }

    // Reads static_dir, so it is of use only after SetUp. Each call returns a fresh object that a
    // test may change.
    app::LocalService::Options options() const {
        app::LocalService::Options opts;
        opts.startup_refresh = false;  // no session migration or fetch from the real home
        opts.request_log = false;
        opts.static_dir = static_dir;
        opts.runtime.download_dir = sandbox_dir() / "downloads";
        opts.settings_file = sandbox_dir() / "config" / "fotowell_config.json";
        return opts;
    }

    fs::path static_dir;
};

TEST_F(ServiceFrameTest, UiFilesAndTheirErrorsCarryNoCacheHeaders) {
    RunningService running(options());
    auto client = running.client();
    struct Case {
        const char* path;
        int status;
        const char* content_type;
    };
    // "/staticfoo" begins like the static route without lying under it. The two 404 rows are held
    // to the same headers as the files.
    for (const Case& c : {Case{"/", 200, "text/html; charset=utf-8"},
                          Case{"/static/index.html", 200, "text/html; charset=utf-8"},
                          Case{"/static/css/site.css", 200, "text/css; charset=utf-8"},
                          Case{"/static/missing.js", 404, "application/json"},
                          Case{"/staticfoo", 404, "application/json"}}) {
        auto res = client.Get(c.path);
        // The result is empty when no response came, and the lines below dereference it, so the
        // test has to stop here.
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type) << c.path;
        EXPECT_EQ(res->get_header_value("Cache-Control"),
                  "no-store, no-cache, must-revalidate, max-age=0")
            << c.path;
        EXPECT_EQ(res->get_header_value("Pragma"), "no-cache") << c.path;
        EXPECT_EQ(res->get_header_value("Expires"), "0") << c.path;
        // get_header_value returns a single value, so a header sent twice would pass the
        // comparison above; the count catches it.
        EXPECT_EQ(res->get_header_value_count("Cache-Control"), 1u) << c.path;
        EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY") << c.path;
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
                  "script-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
                  "frame-ancestors 'none'")
            << c.path;
    }
    auto root = client.Get("/");
    EXPECT_EQ(root->body, "<html>root</html>");
    // HEAD has to report the file's status while sending none of its content.
    auto head = client.Head("/static/css/site.css");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");
}

TEST_F(ServiceFrameTest, StaticPathsNeverLeaveTheStaticFolder) {
    // The link leads back to the sandbox from within the static folder. A path through it holds no
    // "..", so only resolving the link shows that it leaves.
    fs::create_directory_symlink(sandbox_dir(), static_dir / "escape");
    RunningService running(options());
    auto client = running.client();
    // Covers plain and percent-encoded dots, a climb of two levels after going down one, the link,
    // the sibling folder and a double slash, whose remainder "/etc/passwd" would replace the base
    // folder if joined as an absolute path. The last two name the folder itself.
    for (const char* path :
         {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/css/../../secret.txt",
          "/static/escape/secret.txt", "/static/../static-other/x.txt", "/static//etc/passwd",
          "/static/", "/static"}) {
        auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        // Several of the paths contain "secret" too, so a refusal that echoed the path would fail
        // here as well.
        EXPECT_EQ(res->body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(ServiceFrameTest, FrameworkRefusalsAnswerDetailJson) {
    RunningService running(options());
    auto client = running.client();
    auto unknown = client.Get("/no/such/page");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    // Parsed before comparing, so that spacing in the answer does not matter.
    EXPECT_EQ(nlohmann::json::parse(unknown->body), nlohmann::json({{"detail", "Not Found"}}));

    // "/" exists for GET, hence 405 for another method and not the 404 of an unknown path.
    auto wrong_method = client.Put("/", "", "text/plain");
    ASSERT_TRUE(wrong_method);
    EXPECT_EQ(wrong_method->status, 405);
    EXPECT_EQ(nlohmann::json::parse(wrong_method->body),
              nlohmann::json({{"detail", "Method Not Allowed"}}));
    auto wrong_delete = client.Delete("/static/index.html");
    ASSERT_TRUE(wrong_delete);
    EXPECT_EQ(wrong_delete->status, 405);
}

TEST_F(ServiceFrameTest, PostsWithoutABodyOrItsLengthReachTheirRoute) {
    RunningService running(options());
    struct Case {
        const char* path;
        int status;
    };
    // Goes over the plain socket because an HTTP client would add a Content-Length to a POST
    // without a body.
    for (const Case& c :
         {Case{"/api/jobs/clear", 200}, Case{"/api/jobs/none/cancel", 404},
          Case{"/api/jobs/none/resume", 404}, Case{"/api/jobs/none/clear-logs", 404},
          // A route that needs a body finds it empty.
          Case{"/api/download", 422}})
        EXPECT_EQ(raw_request_status(running.port(), "POST", c.path), c.status) << c.path;
}

// A refusal by the headers comes before the body is read (none is sent here,
// so a service that waited for it would not answer); a body over 1 MiB is
// dropped as it arrives. Either way the connection closes after the answer,
// so that no rest of a body is ever read as another request.
TEST_F(ServiceFrameTest, OversizedRequestsAreRefusedWithoutKeepingTheirBody) {
    RunningService running(options());
    const int port = running.port();
    std::string many_headers;
    // Each header is short, so it is their number that gets the request refused: 101 of these on
    // top of Host and Accept.
    for (int i = 0; i < 101; ++i)
        many_headers += "X-Filler-" + std::to_string(i) + ": x\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::string post = request_head(port, "POST", "/api/settings");
    // 1048577 is 1024 * 1024 + 1, one byte over the limit; the request after the loop sits exactly
    // on it.
    for (const Case& c : std::vector<Case>{
             {"body over 1 MiB",
              post + "Content-Length: 1048577\r\n\r\n" + std::string(1048577, ' '), 413},
             {"cross-site body",
              post + "Origin: https://elsewhere.example\r\nContent-Length: 100000\r\n\r\n", 403},
             {"chunked body", post + "Transfer-Encoding: chunked\r\n\r\n", 411},
             {"101 headers", request_head(port, "GET", "/api/jobs") + many_headers + "\r\n",
              431}}) {
        const std::string answer = raw_exchange(port, c.request);
        EXPECT_EQ(status_of(answer), c.status) << c.name << ": " << answer.substr(0, 300);
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.name;
        EXPECT_NE(answer.find("{\"detail\":"), std::string::npos) << c.name;
    }
    // A body of exactly 1 MiB is read, and answered by its route.
    const std::string body(1024 * 1024, ' ');
    // Spaces alone are not valid JSON, so 422 shows that the body reached its route, where a size
    // refusal would give 413.
    EXPECT_EQ(status_of(raw_exchange(port, post +
                                               "Content-Type: application/json\r\n"
                                               "Content-Length: 1048576\r\n\r\n" +
                                               body)),
              422);
}

// Clients that hold connections without finishing a request keep a worker
// each until the read time-out (five seconds); the window's requests still
// find one.
TEST_F(ServiceFrameTest, StalledClientsLeaveWorkersForTheWindow) {
    RunningService running(options());
    const int port = running.port();
    std::vector<int> stalled;
    // Even numbers send a request line and a Host header but no closing blank line; odd ones send
    // nothing. That makes eight of each kind.
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(connect_loopback(port, 2));
        ASSERT_GE(stalled.back(), 0);
        if (i % 2 == 0) {
            const std::string head = "GET /api/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            ::send(stalled.back(), head.data(), head.size(), MSG_NOSIGNAL);
        }
    }
    // Gives the service time to hand the stalled connections to workers before the request that is
    // timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto client = running.client();
    const auto started = std::chrono::steady_clock::now();
    auto jobs = client.Get("/api/jobs");
    const auto waited = std::chrono::steady_clock::now() - started;
    // Closed ahead of the assertions, since a failing ASSERT returns from the test at once.
    for (int sock : stalled)
        ::close(sock);
    ASSERT_TRUE(jobs);
    EXPECT_EQ(jobs->status, 200);
    // Three seconds is less than the five-second read time-out, so a request that had to wait for
    // a stalled worker to give up fails here.
    EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST_F(ServiceFrameTest, MissingIndexAnswers500AndMissingStaticFolderStopsTheBuild) {
    fs::remove(static_dir / "index.html");
    RunningService running(options());
    auto res = running.client().Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_TRUE(nlohmann::json::parse(res->body).contains("detail"));

    auto opts = options();
    opts.static_dir = sandbox_dir() / "nowhere";
    // The constructor itself throws, so a wrong folder shows before bind or listen is called.
    EXPECT_THROW(app::LocalService{opts}, std::runtime_error);
}

TEST_F(ServiceFrameTest, StartupTasksRunOnceWhenServingBegins) {
    app::LocalService service(options());
    // Atomic because the count may be raised on another thread while this one polls it.
    std::atomic<int> runs{0};
    service.add_startup_task([&] { ++runs; });
    service.add_startup_task([] { throw std::runtime_error("printed, never fatal"); });
    // Port 0 lets the system choose a free port, and bind returns the one chosen.
    ASSERT_GT(service.bind("127.0.0.1", 0), 0);
    EXPECT_EQ(runs.load(), 0);
    std::thread serving([&] { service.listen(); });
    // Waits at most 200 times 10 ms, about two seconds, and leaves early once the task has run.
    for (int i = 0; i < 200 && runs.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Makes listen return; without it the join below would block.
    service.stop();
    serving.join();
    // Read after the join, so a second run while serving would be counted too.
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace fotowell::testing
