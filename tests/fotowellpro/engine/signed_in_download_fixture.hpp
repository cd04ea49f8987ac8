/*
 * Adds to the plain download fixture a running fake server, a transport that leads the engine's
 * requests to it, and helpers that name files by their path below the sandbox. Signing in is left
 * to each test, so the same fixture also serves tests of anonymous use.
 */
#pragma once

// An engine on the whole fake service, signed in as its user when asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "download_test_fixture.hpp"
#include "engine_test_support.hpp"
#include "fake_instagram/fake_instagram_server.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;

namespace fake = fotowell::fake_instagram;

// Loads ready-made session cookies without going through a login. Each engine a test builds for
// itself needs its own call.
inline void sign_in(FotowellPro& engine) {
    engine.load_session(fake::FAKE_USERNAME,
                        {{"sessionid", fake::FAKE_SESSION_ID}, {"csrftoken", "fake-csrftoken"}});
}

// Downloads from the fake service, signed in as its user.
class SignedInDownloadTest : public DownloadTest {
  protected:
    void SetUp() override {
        DownloadTest::SetUp();
        server.start();
        settings.transport = make_curl_transport(HostMap::parse(server.host_map()));
    }

    // Signs in on the first call only. The flag is not cleared when the engine is rebuilt, so a
    // test that rebuilds calls sign_in itself.
    FotowellPro& signed_in() {
        if (!signed_in_) {
            sign_in(engine());
            signed_in_ = true;
        }
        return engine();
    }
    Profile fake_user() {
        return Profile(context(),
                       Json{{"id", fake::FAKE_USER_ID}, {"username", fake::FAKE_USERNAME}});
    }

    // Every file below the sandbox, relative to it, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox_dir()))
            if (entry.is_regular_file())
                names.push_back(std::filesystem::relative(entry.path(), sandbox_dir()).string());
        // Directory iteration has no specified order; sorting lets tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string read(const std::string& name) const {
        return DownloadTest::read(sandbox_dir() / name);
    }
    // The fixed text "old" lets a test see later whether a download replaced the file.
    void write(const std::string& name) const { DownloadTest::write(sandbox_dir() / name, "old"); }
    std::int64_t mtime_of(const std::string& name) const {
        return DownloadTest::mtime_of(sandbox_dir() / name);
    }

    fake::FakeInstagramServer server{
        {.posts = 30, .delay_ms = 0, .report_unanswered = false, .keep_alive = false}};
    ScopedEnv env;

  private:
    bool signed_in_ = false;
};

}  // namespace fotowell::testing
