#pragma once

// An engine whose media requests reach a fake service, writing into a fresh
// folder, with everything it logs captured.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine_test_support.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/post.hpp"
#include "support/fake_service.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;
using fotowell::testing::Answer;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::RecordedRequest;

// 2024-01-02 03:04:05 UTC.
inline constexpr std::int64_t POST_TIME = 1704164645;
inline constexpr const char* POST_NAME = "2024-01-02_03-04-05_UTC";

class DownloadTest : public fotowell::testing::Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        default_settings();
    }
    // Fresh settings: no pauses, one attempt, plain names below the sandbox.
    virtual void default_settings() {
        settings = FotowellProSettings{};
        settings.sleep = false;
        settings.max_connection_attempts = 1;
        settings.request_timeout = 5;
        settings.iphone_support = false;
        settings.compress_json = false;
        settings.dirname_pattern = (sandbox_dir() / "{target}").string();
        settings.transport = hosts.transport();
    }

    // Builds the engine from settings; call after adjusting them.
    FotowellPro& engine() {
        if (!engine_) {
            engine_ = std::make_unique<FotowellPro>(settings);
            output = std::make_unique<CapturedOutput>(engine_->context());
        }
        return *engine_;
    }
    // Drops the engine so the next engine() call applies changed settings.
    void rebuild_engine() {
        output.reset();
        engine_.reset();
    }
    FotowellProContext& context() { return engine().context(); }
    void clear_log() {
        engine();
        output->logged.clear();
    }

    void log_in() {
        context().username = "viewer";
        context().user_id = "42";
    }

    // The address of a media path on the fake service's media host.
    static std::string media(const std::string& path) {
        return std::string("https://") + fotowell::testing::MEDIA_HOST + path;
    }
    // Serves answer for every request of path from now on.
    void serve(const std::string& path, const Answer& answer) {
        service.on("GET", path, [answer](const RecordedRequest&) { return answer; });
    }
    void serve(const std::string& path, const std::string& bytes,
               const std::string& type = "image/jpeg") {
        serve(path, Answer::text(bytes, 200, type));
    }

    // One page of posts in hand: walking it makes no request of its own.
    NodeIterator<Post> walk_of(const std::vector<Json>& nodes) {
        Json edges = Json::array();
        for (const Json& node : nodes)
            edges.push_back(Json{{"node", node}});
        Json page{
            {"count", nodes.size()}, {"edges", edges}, {"page_info", {{"has_next_page", false}}}};
        return NodeIterator<Post>(
            context(), std::nullopt, [](const Json& response) { return response; },
            [this](const Json& node) { return Post(context(), node); }, Json::object(),
            std::nullopt, page);
    }

    // A path below the target folder "alice".
    std::filesystem::path in_target(const std::string& name) const {
        return sandbox_dir() / "alice" / name;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::int64_t mtime_of(const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return static_cast<std::int64_t>(info.st_mtim.tv_sec);
    }
    // The names in the target folder, sorted.
    std::vector<std::string> target_files() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(sandbox_dir() / "alice"))
            for (const auto& entry :
                 std::filesystem::recursive_directory_iterator(sandbox_dir() / "alice"))
                if (entry.is_regular_file())
                    names.push_back(
                        std::filesystem::relative(entry.path(), sandbox_dir() / "alice").string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::size_t media_requests() const {
        std::size_t count = 0;
        for (const auto& request : service.requests())
            count += request.path.rfind("/v/", 0) == 0;
        return count;
    }

    FakeService service;
    FakeHostMap hosts{service};
    FotowellProSettings settings;
    std::unique_ptr<CapturedOutput> output;

  private:
    std::unique_ptr<FotowellPro> engine_;
};

// Whole post downloads whose checks are about media and captions: no metadata
// files among the results.
class PostFilesTest : public DownloadTest {
  protected:
    void default_settings() override {
        DownloadTest::default_settings();
        settings.save_metadata = false;
    }
};

}  // namespace fotowell::testing
