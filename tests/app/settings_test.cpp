/*
 * Drives the settings endpoint of a locally running service over HTTP and compares both the
 * answers and the exact bytes of the settings file. The fixture gives each test its own service
 * and client; a typical test plants a file, posts an update and reads the file back. The service
 * is up before a test writes its file, so the expected answers need the file to be read after
 * startup. Two tests start a further service with other options, and the last one skips HTTP and
 * calls the store from several threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "api_client.hpp"
#include "app/settings_store.hpp"
#include "running_service.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using Json = nlohmann::ordered_json;

class SettingsTest : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        // The parent folder is deliberately not created here: tests of the first save depend on
        // its absence.
        settings_file = sandbox_dir() / "config" / "fotowellpro" / "fotowell_config.json";
        fs::create_directories(sandbox_dir() / "static");
        app::LocalService::Options opts;
        opts.startup_refresh = false;  // no session migration or fetch from the real home
        opts.request_log = false;
        opts.static_dir = sandbox_dir() / "static";
        opts.settings_file = settings_file;
        service = std::make_unique<RunningService>(opts);
        client = std::make_unique<httplib::Client>(service->client());
    }

    Json settings() { return api_get(*client, "/api/settings").body; }
    ApiAnswer update(const std::string& body) { return api_post(*client, "/api/settings", body); }

    fs::path settings_file;
    // Declared before the client, so the client is destroyed first, while the service still
    // exists.
    std::unique_ptr<RunningService> service;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(SettingsTest, MissingOrUnreadableFileAnswersDefaults) {
    // ordered_json compares members in sequence, so the order of these three keys is part of the
    // expectation.
    const Json defaults = {
        {"active_username", ""}, {"download_options", Json::object()}, {"custom_dir", ""}};
    EXPECT_EQ(settings(), defaults);
    // Broken syntax, valid JSON that is no object, and an empty file must all read like the
    // missing file above.
    for (const char* content : {"{not json", "[1, 2]", "\"text\"", ""}) {
        write_text(settings_file, content);
        EXPECT_EQ(settings(), defaults) << content;
    }
}

TEST_F(SettingsTest, ADamagedFileIsMovedAsideBeforeTheNextSaveAndEarlierCopiesStay) {
    struct Case {
        const char* content;
        const char* aside;
    };
    // The order of the cases matters: each round leaves its copy behind, so the second finds
    // ".damaged" taken and expects ".damaged_2", the third ".damaged_3". An empty file counts as
    // damaged too.
    for (const Case& c : {Case{"{\"active_username\": \"bob\", broken", ".damaged"},
                          Case{"[1, 2]", ".damaged_2"}, Case{"", ".damaged_3"}}) {
        const char* content = c.content;
        // The suffix is appended to the string because the path operator "/" would name a child of
        // the file.
        const fs::path aside = settings_file.string() + c.aside;
        write_text(settings_file, content);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(update(R"({"custom_dir": "/d"})").status, 200) << content;
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(aside.string()), std::string::npos) << printed;
        EXPECT_EQ(read_text(aside), content);
        // Nothing is rescued from the damaged text: "bob" is absent, and only the posted key is
        // written.
        EXPECT_EQ(read_text(settings_file), "{\n    \"custom_dir\": \"/d\"\n}") << content;
    }
    // Checked again after all rounds, to show that later copies did not overwrite the first.
    EXPECT_EQ(read_text(settings_file.string() + ".damaged"),
              "{\"active_username\": \"bob\", broken");
}

TEST_F(SettingsTest, UpdatesMergeInPlaceInTheFileByteForm) {
    write_text(settings_file, R"({"active_username": "bob"})");
    // The unknown key must neither fail the request nor reach the file.
    ApiAnswer answer = update(R"({"custom_dir": "/x", "unknown": 1})");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, Json({{"status", "success"}}));
    // The byte form is a four-space indent with no newline at the end; a new key goes after the
    // existing ones.
    EXPECT_EQ(read_text(settings_file),
              "{\n    \"active_username\": \"bob\",\n    \"custom_dir\": \"/x\"\n}");

    // Replacing a value keeps its place; "" is stored, not skipped.
    update(R"({"active_username": ""})");
    EXPECT_EQ(read_text(settings_file),
              "{\n    \"active_username\": \"\",\n    \"custom_dir\": \"/x\"\n}");
    EXPECT_EQ(settings()["active_username"], "");
}

TEST_F(SettingsTest, OptionsAreReplacedWholeAndOtherKeysSurviveUnreported) {
    write_text(
        settings_file,
        R"({"keep": {"a": 1}, "download_options": {"download_videos": true, "save_metadata": true}})");
    // The merge stops at the top level: save_metadata is missing from the posted options, so it
    // must vanish rather than survive from the old object.
    update(R"({"download_options": {"download_videos": false}})");
    EXPECT_EQ(settings()["download_options"], Json({{"download_videos", false}}));
    EXPECT_FALSE(settings().contains("keep"));
    EXPECT_EQ(read_text(settings_file),
              "{\n    \"keep\": {\n        \"a\": 1\n    },\n    \"download_options\": {\n"
              "        \"download_videos\": false\n    }\n}");
}

TEST_F(SettingsTest, AllNullRewritesTheSameMembersAndCreatesTheFolder) {
    ASSERT_FALSE(fs::exists(settings_file.parent_path()));
    // A null field counts as not given, so nothing is merged, yet the save still creates the
    // folder and writes an empty object.
    EXPECT_EQ(update(R"({"active_username": null, "download_options": null})").status, 200);
    EXPECT_EQ(read_text(settings_file), "{}");

    write_text(settings_file, R"({"active_username":"bob","download_options":{}})");
    // The planted text is compact, so the indented result proves that even an empty update
    // rewrites the file.
    update("{}");
    EXPECT_EQ(read_text(settings_file),
              "{\n    \"active_username\": \"bob\",\n    \"download_options\": {}\n}");
}

TEST_F(SettingsTest, ASettingSavedBeforeAnySignInIsTheUsersAlone) {
    // With this mask a plain folder would get 0777 & ~022 = 0755 and a plain file 0644, so the
    // stricter modes below cannot come from the environment. The mask belongs to the whole process
    // and is put back afterwards.
    const mode_t old_umask = ::umask(022);
    EXPECT_EQ(update(R"({"active_username": "alice"})").status, 200);
    ::umask(old_umask);
    EXPECT_EQ(fs::status(settings_file.parent_path()).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(settings_file).permissions(), fs::perms(0600));
}

TEST_F(SettingsTest, AnOpenConfigurationFolderIsClosedWhenTheServiceStarts) {
    const fs::path config = settings_file.parent_path();
    write_text(settings_file, "{}");
    // Set explicitly, because the modes left by write_text depend on the umask.
    fs::permissions(config, fs::perms(0755));
    fs::permissions(settings_file, fs::perms(0644));
    // The fixture's service started before this folder existed, so a second one is needed to meet
    // it at startup. It is only constructed and destroyed, so the modes must change without any
    // request.
    app::LocalService::Options opts = sandboxed_options(sandbox_dir() / "second");
    opts.runtime.config_dir = config;
    ::testing::internal::CaptureStdout();
    { const app::LocalService started(opts); }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fs::status(config).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(settings_file).permissions(), fs::perms(0600));
    EXPECT_NE(printed.find("Made " + config.string() + " private to you"), std::string::npos)
        << printed;
}

TEST_F(SettingsTest, NonAsciiIsEscapedAndReadBack) {
    update("{\"active_username\": \"J\xc3\xb6rg\xf0\x9f\x98\x80\"}");
    // U+00F6 fits one escape. U+1F600 does not: less 0x10000 it is 0xF600, whose upper ten bits
    // give d83d and lower ten de00.
    EXPECT_EQ(read_text(settings_file),
              "{\n    \"active_username\": \"J\\u00f6rg\\ud83d\\ude00\"\n}");
    EXPECT_EQ(settings()["active_username"], "J\xc3\xb6rg\xf0\x9f\x98\x80");
}

TEST_F(SettingsTest, WrongFieldTypesAre422AndLeaveTheFile) {
    for (const char* body : {R"({"active_username": 1})", R"({"download_options": {"a": "yes"}})",
                             R"({"download_options": [true]})", R"({"custom_dir": false})", "[]"}) {
        ApiAnswer answer = update(body);
        EXPECT_EQ(answer.status, 422) << body;
        EXPECT_TRUE(answer.body["detail"].is_string()) << body;
    }
    // One check after the loop is enough: had any refused body been saved, the file would exist.
    EXPECT_FALSE(fs::exists(settings_file));
}

TEST_F(SettingsTest, AFailedWriteIsAnsweredAsAnErrorTheUiCanShow) {
    // A regular file in the folder's place makes creating the folder fail for every user, even one
    // whom permissions would not stop.
    write_text(sandbox_dir() / "blocker", "a file where the folder should be");
    app::LocalService::Options opts;
    opts.startup_refresh = false;
    opts.request_log = false;
    opts.static_dir = sandbox_dir() / "static";
    opts.settings_file = sandbox_dir() / "blocker" / "fotowell_config.json";
    RunningService blocked(opts);
    auto blocked_client = blocked.client();
    ::testing::internal::CaptureStdout();
    ApiAnswer answer = api_post(blocked_client, "/api/settings", R"({"custom_dir": "/x"})");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer.status, 500);
    const std::string detail = answer.body.value("detail", "");
    // rfind from position 0 tests for a prefix; the size check after it demands that a reason
    // follows.
    EXPECT_EQ(detail.rfind("Could not save the settings: ", 0), 0u) << detail;
    EXPECT_GT(detail.size(), std::string("Could not save the settings: ").size());
    EXPECT_EQ(printed.rfind("Failed to save Fotowell config: ", 0), 0u) << printed;
}

TEST_F(SettingsTest, ConcurrentSavesNeverLoseKeys) {
    app::SettingsStore store(settings_file);
    {
        std::vector<std::jthread> writers;
        for (int i = 0; i < 16; ++i)
            writers.emplace_back([&store, i] {
                // Every key is distinct, so 16 writers times 10 saves must leave 160 keys. If two
                // saves loaded the same old state, the later write would drop the other's key. The
                // jthreads join at the end of the block, before the count is taken.
                for (int j = 0; j < 10; ++j)
                    store.save_fotowell_config(
                        Json{{"key" + std::to_string(i) + "_" + std::to_string(j), j}});
            });
    }
    EXPECT_EQ(store.load_fotowell_config().size(), 160u);
    for (const auto& entry : fs::directory_iterator(settings_file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "fotowell_config.json");  // no temporary left behind
}

}  // namespace
}  // namespace fotowell::testing
