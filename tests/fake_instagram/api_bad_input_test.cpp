// The built service refuses malformed bodies on every route that reads one:
// a 4xx answer with a detail, the service still up, nothing written to disk.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fake_instagram/service_program.hpp"
#include "support/sandbox.hpp"

namespace fotowell::fake_instagram {
namespace {

namespace fs = std::filesystem;

// Every file below `root` with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), root).string()] =
            entry.is_regular_file()
                ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
                : "<folder>";
    }
    return files;
}

// Fields of the wrong type for every route's record, so that no route can
// take the body as a valid request.
std::string wrong_types(const std::string& extra) {
    return R"({"target": 5, "username": 7, "sessionid": [], "folder": {}, "active_username": 1,)"
           R"( "download_options": "x", "custom_dir": false)" +
           extra + "}";
}

struct BadBody {
    const char* name;
    std::string body;
};

std::vector<BadBody> bad_bodies() {
    using namespace std::string_literals;
    return {
        {"empty", ""},
        {"not JSON", "target=ann"},
        {"cut short", R"({"target": "ann")"},
        {"array", R"(["ann"])"},
        {"string", R"("ann")"},
        {"null", "null"},
        {"wrong types", wrong_types("")},
        {"wrong types and unknown fields", wrong_types(R"(, "surprise": {"a": [1, 2]})")},
        {"wrong types and a huge field",
         wrong_types(R"(, "huge": ")" + std::string(4 << 20, 'a') + "\"")},
        {"huge unterminated string", R"({"target": ")" + std::string(4 << 20, 'a')},
        {"deep nesting", std::string(200000, '[') + std::string(200000, ']')},
        {"deep nesting in a field", R"({"target": )" + std::string(100000, '{') + "}"},
        {"raw NUL byte", "{\"target\": \"a\0b\"}"s},
        {"NUL before the body ends", "{\"target\": \"ann\"}\0 trailing"s},
        {"invalid UTF-8", "{\"target\": \"\xff\xfe\", \"username\": 7}"},
        {"lone surrogate and wrong types", wrong_types(R"(, "x": "\ud800")")},
        {"trailing garbage", R"({"target": "ann"} {"target": "bo"})"},
    };
}

class ApiBadInputTest : public testing::Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        // No outside service: a request that got through would fail, not hang.
        service_ = std::make_unique<ServiceProgram>("", sandbox_dir() / "home",
                                                    sandbox_dir() / "service.log");
    }

    std::unique_ptr<ServiceProgram> service_;
};

TEST_F(ApiBadInputTest, MalformedBodiesAreRefusedWithADetailAndChangeNothing) {
    httplib::Client client("127.0.0.1", service_->port());
    client.set_read_timeout(30, 0);
    // The task list is first written a second after start, whatever comes in;
    // what the requests change shows against that.
    const fs::path jobs_file = sandbox_dir() / "home/.config/fotowellpro/fotowell_jobs.json";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(jobs_file) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto home_before = tree(sandbox_dir() / "home");
    const std::vector<std::string> routes{"/api/download", "/api/settings", "/api/auth",
                                          "/api/disconnect", "/api/open-folder"};
    for (const auto& [name, body] : bad_bodies()) {
        for (const auto& route : routes) {
            SCOPED_TRACE(std::string(name) + " to " + route);
            const auto answer = client.Post(route, body, "application/json");
            ASSERT_TRUE(answer) << "no answer: " << httplib::to_string(answer.error());
            EXPECT_GE(answer->status, 400);
            EXPECT_LT(answer->status, 500) << answer->body.substr(0, 300);
            const auto parsed = Json::parse(answer->body, nullptr, false);
            ASSERT_TRUE(parsed.is_object()) << answer->body.substr(0, 300);
            const auto detail = parsed.find("detail");
            ASSERT_TRUE(detail != parsed.end() && detail->is_string())
                << answer->body.substr(0, 300);
            EXPECT_FALSE(detail->get<std::string>().empty());
        }
    }
    auto [listed, jobs] = service_->get("/api/jobs");
    EXPECT_EQ(listed, 200);
    EXPECT_EQ(jobs, Json::array()) << jobs.dump();
    EXPECT_EQ(tree(sandbox_dir() / "home"), home_before);
}

}  // namespace
}  // namespace fotowell::fake_instagram
