#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "running_service.hpp"
#include "support/loopback_socket.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

// The status of a request sent as written, as curl -X POST sends one: no
// body and no Content-Length. 0 when no answer came within two seconds.
int raw_request_status(int port, const std::string& method, const std::string& path) {
    const int sock = connect_loopback(port, 2);
    std::string answer;
    if (sock >= 0) {
        const std::string request = method + " " + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nAccept: */*\r\n\r\n";
        if (::send(sock, request.data(), request.size(), 0) == ssize_t(request.size())) {
            char buffer[256];
            const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
            answer.assign(buffer, got > 0 ? std::size_t(got) : 0);
        }
        ::close(sock);
    }
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

class ServiceFrameTest : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        static_dir = sandbox_dir() / "static";
        write_text(static_dir / "index.html", "<html>root</html>");
        write_text(static_dir / "css" / "site.css", "body{}");
        write_text(sandbox_dir() / "secret.txt", "secret");
        write_text(sandbox_dir() / "static-other" / "x.txt", "other");
    }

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
    for (const Case& c : {Case{"/", 200, "text/html; charset=utf-8"},
                          Case{"/static/index.html", 200, "text/html; charset=utf-8"},
                          Case{"/static/css/site.css", 200, "text/css; charset=utf-8"},
                          Case{"/static/missing.js", 404, "application/json"},
                          Case{"/staticfoo", 404, "application/json"}}) {
        auto res = client.Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type) << c.path;
        EXPECT_EQ(res->get_header_value("Cache-Control"),
                  "no-store, no-cache, must-revalidate, max-age=0")
            << c.path;
        EXPECT_EQ(res->get_header_value("Pragma"), "no-cache") << c.path;
        EXPECT_EQ(res->get_header_value("Expires"), "0") << c.path;
        EXPECT_EQ(res->get_header_value_count("Cache-Control"), 1u) << c.path;
        EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY") << c.path;
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
                  "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
                  "form-action 'self'; frame-ancestors 'none'")
            << c.path;
    }
    auto root = client.Get("/");
    EXPECT_EQ(root->body, "<html>root</html>");
    auto head = client.Head("/static/css/site.css");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");
}

TEST_F(ServiceFrameTest, StaticPathsNeverLeaveTheStaticFolder) {
    fs::create_directory_symlink(sandbox_dir(), static_dir / "escape");
    RunningService running(options());
    auto client = running.client();
    for (const char* path :
         {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/css/../../secret.txt",
          "/static/escape/secret.txt", "/static/../static-other/x.txt", "/static//etc/passwd",
          "/static/", "/static"}) {
        auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(ServiceFrameTest, FrameworkRefusalsAnswerDetailJson) {
    RunningService running(options());
    auto client = running.client();
    auto unknown = client.Get("/no/such/page");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(nlohmann::json::parse(unknown->body), nlohmann::json({{"detail", "Not Found"}}));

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
    for (const Case& c :
         {Case{"/api/jobs/clear", 200}, Case{"/api/jobs/none/cancel", 404},
          Case{"/api/jobs/none/resume", 404}, Case{"/api/jobs/none/clear-logs", 404},
          // A route that needs a body finds it empty.
          Case{"/api/download", 422}})
        EXPECT_EQ(raw_request_status(running.port(), "POST", c.path), c.status) << c.path;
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
    EXPECT_THROW(app::LocalService{opts}, std::runtime_error);
}

TEST_F(ServiceFrameTest, StartupTasksRunOnceWhenServingBegins) {
    app::LocalService service(options());
    std::atomic<int> runs{0};
    service.add_startup_task([&] { ++runs; });
    service.add_startup_task([] { throw std::runtime_error("printed, never fatal"); });
    ASSERT_GT(service.bind("127.0.0.1", 0), 0);
    EXPECT_EQ(runs.load(), 0);
    std::thread serving([&] { service.listen(); });
    for (int i = 0; i < 200 && runs.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    service.stop();
    serving.join();
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace fotowell::testing
