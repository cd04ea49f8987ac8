/*
 * Checks the download folder from four sides: the text for a file size, the folder listing, the
 * HTTP calls that list, fetch and open, and the program started to show a folder. The first two
 * call plain functions on files made in the sandbox. FilesApiTest starts a service on that sandbox
 * with a file manager that only records, so a test sends a request and then looks at both the
 * answer and the recorded paths. The last tests put a script in place of xdg-open through PATH, or
 * have the file manager throw.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "api_client.hpp"
#include "app/file_listing.hpp"
#include "app/file_manager.hpp"
#include "running_service.hpp"
#include "support/loopback_socket.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using Json = nlohmann::ordered_json;

// Makes missing parent folders as well, so the first write below root also creates the download
// folder. The content is the letter x repeated, so a file of size 3 is fetched as "xxx". The
// temporary stream closes at the end of the statement, so the bytes are written out before the
// next step reads them.
void write(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

TEST(FormatSizeTest, KilobytesUpToOneMegabyteThenMegabytes) {
    struct Case {
        std::uintmax_t bytes;
        const char* text;
    };
    // The unit changes above 1048576 bytes, not at it: that size is still "1024.00 KB" and one
    // byte more is "1.00 MB". The last row tests rounding: 5243 bytes are just over 0.005 MB, so
    // 5.005 goes up to 5.01.
    for (const Case& c : {Case{0, "0.00 KB"}, Case{1, "0.00 KB"}, Case{1536, "1.50 KB"},
                          Case{1048576, "1024.00 KB"}, Case{1048577, "1.00 MB"},
                          Case{5 * 1048576 + 5243, "5.01 MB"}})
        EXPECT_EQ(app::format_size(c.bytes), c.text) << c.bytes;
}

class FileListingTest : public Sandbox {};

TEST_F(FileListingTest, NoFolderGivesAnEmptyList) {
    // An empty array, not null and not an exception, although the folder does not exist.
    EXPECT_EQ(app::list_downloaded_files(sandbox_dir() / "missing"), Json::array());
}

TEST_F(FileListingTest, FoldersWithFilesOnlySortedByCodePoint) {
    const fs::path root = sandbox_dir() / "Fotowell";
    write(root / "natgeo" / "b.jpg", 2048);
    write(root / "natgeo" / "B.txt", 10);
    write(root / "natgeo" / "CXYZ" / "post.mp4", 1048577);
    write(root / "#cats" / "cat.jpg", 0);
    // A file directly in the download folder has no folder name to go under and is listed in an
    // entry called "Root".
    write(root / "top.txt", 1);
    // This folder holds no file of its own, so only "only-subfolders/inner" gets an entry. The
    // empty folder made next gets none at all.
    write(root / "only-subfolders" / "inner" / "x.jpg", 1);
    fs::create_directories(root / "empty");
    // Neither link may appear in the result: following this one would list the files of natgeo
    // twice, and the next one points to nothing.
    fs::create_directory_symlink(root / "natgeo", root / "linked");
    fs::create_symlink(root / "gone.jpg", root / "natgeo" / "dangling.jpg");
    // A named pipe is listed like a file with size zero. A blocking open for reading would wait
    // for a writer, so the listing has to manage without one.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    // Code point order puts '#' before 'R' and 'R' before 'n', so "Root" stands between "#cats"
    // and "natgeo", and "B.txt" comes before "b.jpg". Json is the ordered kind here, so the
    // comparison covers the order of keys within each object too.
    const Json expected = Json::parse(R"([
        {"name": "#cats", "type": "folder", "children": [
            {"name": "cat.jpg", "type": "file", "path": "#cats/cat.jpg", "size": "0.00 KB"}]},
        {"name": "Root", "type": "folder", "children": [
            {"name": "pipe", "type": "file", "path": "pipe", "size": "0.00 KB"},
            {"name": "top.txt", "type": "file", "path": "top.txt", "size": "0.00 KB"}]},
        {"name": "natgeo", "type": "folder", "children": [
            {"name": "B.txt", "type": "file", "path": "natgeo/B.txt", "size": "0.01 KB"},
            {"name": "b.jpg", "type": "file", "path": "natgeo/b.jpg", "size": "2.00 KB"}]},
        {"name": "natgeo/CXYZ", "type": "folder", "children": [
            {"name": "post.mp4", "type": "file", "path": "natgeo/CXYZ/post.mp4", "size": "1.00 MB"}]},
        {"name": "only-subfolders/inner", "type": "folder", "children": [
            {"name": "x.jpg", "type": "file", "path": "only-subfolders/inner/x.jpg", "size": "0.00 KB"}]}
    ])");
    EXPECT_EQ(app::list_downloaded_files(root), expected);
}

// Opens nothing and notes each path it is handed, so a test can tell both what was passed on and
// that a refused request passed on nothing.
class RecordingFileManager : public app::FileManager {
  public:
    void open_in_file_manager(const std::string& path) override {
        // Calls come in through the service; the lock keeps two overlapping ones from damaging the
        // list.
        std::lock_guard<std::mutex> hold(mutex);
        opened.push_back(path);
    }
    std::mutex mutex;
    std::vector<std::string> opened;
};

// Plays the user at the folder dialog: a path is a choice, no value is a cancelled dialog.
class ScriptedPicker : public app::FolderPicker {
  public:
    std::optional<std::string> choose_folder() override {
        // Tested first, so a failing dialog throws whatever choice holds.
        if (fails)
            throw std::runtime_error("dialog broke");
        return choice;
    }
    std::optional<std::string> choice;
    bool fails = false;
};

class FilesApiTest : public Sandbox {
  protected:
    void SetUp() override {
        // Has to come first, since the paths below are built on sandbox_dir().
        Sandbox::SetUp();
        // Only named here, not created: the tests begin without a download folder and make it with
        // write() or through the service.
        root = sandbox_dir() / "Fotowell";
        fs::create_directories(sandbox_dir() / "static");
        app::LocalService::Options opts;
        opts.startup_refresh = false;  // no session migration or fetch from the real home
        opts.request_log = false;
        opts.static_dir = sandbox_dir() / "static";
        opts.runtime.download_dir = root;
        opts.settings_file = sandbox_dir() / "settings.json";
        // The fixture keeps a share of this object, which is how a test reads the recorded paths
        // while the service uses it.
        opts.file_manager = file_manager;
        // The service has to exist before the client, which is made from it.
        service = std::make_unique<RunningService>(opts);
        client = std::make_unique<httplib::Client>(service->client());
    }

    // The path goes in unescaped and the client encodes it as a query parameter. The result is
    // empty if no answer came, so it has to be tested before it is dereferenced.
    httplib::Result fetch(const std::string& path) {
        return client->Get("/api/download-file", httplib::Params{{"path", path}},
                           httplib::Headers{});
    }

    fs::path root;
    std::shared_ptr<RecordingFileManager> file_manager = std::make_shared<RecordingFileManager>();
    std::unique_ptr<RunningService> service;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(FilesApiTest, FetchServesFilesInsideTheDownloadFolderOnly) {
    write(root / "natgeo" / "a.jpg", 3);
    write(sandbox_dir() / "secret.txt", 6);
    // The sibling folder's name begins with the download folder's name. A check that merely
    // compared the start of the path text would take "Fotowell2/x.txt" for a file inside
    // "Fotowell".
    write(sandbox_dir() / "Fotowell2" / "x.txt", 1);
    // The link lies inside the folder and its target outside, so the decision has to rest on where
    // the path really leads.
    fs::create_symlink(sandbox_dir() / "secret.txt", root / "natgeo" / "link.txt");

    auto ok = fetch("natgeo/a.jpg");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "xxx");
    EXPECT_EQ(ok->get_header_value("Content-Type"), "image/jpeg");

    // Climbing out directly, climbing out after going in, absolute paths, the sibling and the link
    // all get the same answer. The sandbox files among them exist, so the 403 does not come from a
    // missing file.
    for (const std::string& path :
         {std::string("../secret.txt"), std::string("natgeo/../../secret.txt"),
          (sandbox_dir() / "secret.txt").string(), std::string("../Fotowell2/x.txt"),
          std::string("natgeo/link.txt"), std::string("/etc/passwd")}) {
        auto res = fetch(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 403) << path;
        EXPECT_EQ(res->body, R"({"detail":"Access denied"})") << path;
    }
    // These stay inside the folder but name no file: the folder itself, a subfolder and a missing
    // name.
    for (const char* path : {"", "natgeo", "natgeo/none.jpg"}) {
        auto res = fetch(path);
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body, R"({"detail":"File not found"})") << path;
    }
    // Leaving the parameter out is a malformed request, unlike the empty path above, which is a
    // 404.
    EXPECT_EQ(client->Get("/api/download-file")->status, 422);
}

// A page saved from an answer labelled HTML must not run as the UI's origin.
TEST_F(FilesApiTest, OnlyPicturesVideosAndTextAreShownAndNothingRunsScript) {
    // An empty disposition means the header is absent, as the client returns an empty string for a
    // header it did not get.
    struct Case {
        const char* name;
        const char* content_type;
        const char* disposition;
    };
    // In the last row the plain name has four underscores: one for each quote and two for the
    // accented letter, which takes two bytes in UTF-8. The starred name carries the real
    // characters.
    for (const Case& c :
         {Case{"a.jpg", "image/jpeg", ""}, Case{"v.mp4", "video/mp4", ""},
          Case{"a.txt", "text/plain; charset=utf-8", ""},
          Case{"p.html", "application/octet-stream",
               "attachment; filename=\"p.html\"; filename*=UTF-8''p.html"},
          Case{"s.js", "application/octet-stream",
               "attachment; filename=\"s.js\"; filename*=UTF-8''s.js"},
          // The client decodes the percent signs the service sent; see below.
          Case{"x \"\xc3\xa9\".htm", "application/octet-stream",
               "attachment; filename=\"x ____.htm\"; filename*=UTF-8''x \"\xc3\xa9\".htm"}}) {
        write(root / "natgeo" / c.name, 2);
        auto res = fetch(std::string("natgeo/") + c.name);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, 200) << c.name;
        EXPECT_EQ(res->body, "xx") << c.name;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type) << c.name;
        EXPECT_EQ(res->get_header_value("Content-Disposition"), c.disposition) << c.name;
        // Both headers are expected on pictures as well as pages. The first keeps a browser from
        // guessing another type than the one sent, the second keeps scripts from running if the
        // file is shown as a document.
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << c.name;
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "sandbox") << c.name;
    }
    // A bare socket shows the header as it was sent, with its percent signs still in place.
    const int sock = connect_loopback(service->port(), 2);
    ASSERT_GE(sock, 0);
    const std::string request =
        "GET /api/download-file?path=natgeo%2Fx%20%22%C3%A9%22.htm HTTP/1.1\r\nHost: 127.0.0.1:" +
        std::to_string(service->port()) + "\r\n\r\n";
    ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // One recv() may return only part of the answer, so the pieces are joined until it reports the
    // end or an error.
    for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(got));
    ::close(sock);
    // The line breaks on both sides make this match the entire header line, so nothing can follow
    // the encoded name.
    EXPECT_NE(answer.find("\r\nContent-Disposition: attachment; filename=\"x ____.htm\"; "
                          "filename*=UTF-8''x%20%22%C3%A9%22.htm\r\n"),
              std::string::npos)
        << answer;
}

TEST_F(FilesApiTest, ListingAnswersTheDownloadFolder) {
    EXPECT_EQ(api_get(*client, "/api/files").body, Json::array());
    write(root / "a.txt", 1);
    EXPECT_EQ(api_get(*client, "/api/files").body[0]["name"], "Root");
}

TEST_F(FilesApiTest, OpenFolderCreatesChecksAndHandsOverOnePath) {
    // A body without a folder means the download folder, which is created if it is not there yet.
    ApiAnswer opened = api_post(*client, "/api/open-folder", "{}");
    EXPECT_EQ(opened.status, 200);
    EXPECT_EQ(opened.body, Json({{"status", "success"}, {"message", "Opened " + root.string()}}));
    EXPECT_TRUE(fs::is_directory(root));

    // The blanks around the path are dropped and the dots resolved: "new/./x/../dir" comes out as
    // "new/dir". The semicolon and the words after it are simply part of the folder's name.
    const fs::path messy = sandbox_dir() / "new" / "." / "x" / ".." / "dir with space;rm -rf";
    opened =
        api_post(*client, "/api/open-folder", Json{{"folder", " " + messy.string() + " "}}.dump());
    EXPECT_EQ(opened.status, 200);
    const fs::path clean = sandbox_dir() / "new" / "dir with space;rm -rf";
    EXPECT_EQ(opened.body["message"], "Opened " + clean.string());
    EXPECT_TRUE(fs::is_directory(clean));
    // The file manager gets the tidied path, the same one the message reports and the one that was
    // created.
    EXPECT_EQ(file_manager->opened, (std::vector<std::string>{root.string(), clean.string()}));

    write(sandbox_dir() / "plain.txt", 1);
    struct Case {
        std::string folder;
        int status;
        const char* detail;
    };
    // Relative climbs are refused as a location with 403, while an existing file is refused as not
    // being a folder with 400. The NUL needs a string built with an explicit length, as a plain
    // literal would end there.
    for (const Case& c :
         {Case{"../up", 403, "Access denied. Invalid folder location."},
          Case{"..", 403, "Access denied. Invalid folder location."},
          Case{(sandbox_dir() / "plain.txt").string(), 400, "Path is not a valid directory."},
          // The part after the NUL would never reach the file manager.
          Case{root.string() + std::string("\0", 1) + "https://example.com", 400,
               "Path is not a valid directory."}}) {
        ApiAnswer refused =
            api_post(*client, "/api/open-folder", Json{{"folder", c.folder}}.dump());
        EXPECT_EQ(refused.status, c.status) << c.folder;
        EXPECT_EQ(refused.body["detail"], c.detail) << c.folder;
    }
    // Here the parent is a plain file, so creating the folder fails and the answer is 500 instead
    // of 400. Only the start of the text is compared, because the reason after it is not fixed
    // here.
    ApiAnswer blocked =
        api_post(*client, "/api/open-folder",
                 Json{{"folder", (sandbox_dir() / "plain.txt" / "sub").string()}}.dump());
    EXPECT_EQ(blocked.status, 500);
    EXPECT_EQ(
        blocked.body["detail"].get<std::string>().rfind("Failed to create target folder: ", 0), 0u);
    // Still the two paths opened at the beginning: none of the refused requests got as far as the
    // file manager.
    EXPECT_EQ(file_manager->opened.size(), 2u);
}

TEST_F(FilesApiTest, SelectFolderAsksTheWindowsPicker) {
    const Json cancelled = {
        {"status", "success"}, {"folder", ""}, {"detail", "Selection cancelled"}};
    EXPECT_EQ(api_post(*client, "/api/select-folder").body, cancelled);  // no window

    auto picker = std::make_shared<ScriptedPicker>();
    // The picker is shared with the running service, so the changes made to it below take effect
    // on the next request.
    service->service().set_folder_picker(picker);
    picker->choice = "/home/me/Pictures";
    EXPECT_EQ(api_post(*client, "/api/select-folder").body,
              Json({{"status", "success"}, {"folder", "/home/me/Pictures"}}));
    picker->choice = std::nullopt;
    EXPECT_EQ(api_post(*client, "/api/select-folder").body, cancelled);
    // An exception from the dialog looks like a cancelled one to the caller; the reason appears
    // only on standard output, which is captured around the request.
    picker->fails = true;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(api_post(*client, "/api/select-folder").body, cancelled);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error selecting folder via webview dialog: dialog broke\n");
}

}  // namespace
}  // namespace fotowell::testing

namespace fotowell::testing {
namespace {

// PATH belongs to the whole process, so it is put back after each test; otherwise later tests
// would look for programs in a sandbox folder.
class SystemFileManagerTest : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        // Copied into a string, because the pointer from getenv() may not survive the setenv()
        // calls. The check is needed since a string cannot be built from a null pointer.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        ::setenv("PATH", saved_path.c_str(), 1);
        Sandbox::TearDown();
    }
    std::string saved_path;
};

TEST_F(SystemFileManagerTest, HandsThePathOverAsOneArgumentWithoutAShell) {
    const fs::path bin = sandbox_dir() / "bin";
    const fs::path record = sandbox_dir() / "args.txt";
    fs::create_directories(bin);
    {
        // The block closes the script before it is run: its text has to be on disk, and Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream script(bin / "xdg-open");
        // Writes the number of arguments and then each argument, all followed by a bar, so a path
        // split at its blank would show as a higher count. The script ends with status 3, and the
        // call must still return normally. Each run overwrites the record of the one before.
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << record.string() << "'\nexit 3\n";
    }
    // Includes the right to execute, without which the script could not be started.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", bin.c_str(), 1);

    app::SystemFileManager manager;
    const std::string cwd = fs::current_path().string();
    // A relative name reaches the file manager absolute, never as an option or
    // a web address.
    for (const auto& [path, handed] : std::vector<std::pair<std::string, std::string>>{
             {"/tmp/a b;touch pwned $(id)", "/tmp/a b;touch pwned $(id)"},
             {"-x", cwd + "/-x"},
             {"http:/example.com", cwd + "/http:/example.com"}}) {
        // The record is read straight after this call, so the test relies on the script having
        // finished when it returns.
        manager.open_in_file_manager(path);
        std::ifstream in(record);
        std::string recorded((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
        // For "-x" this is "1|", the current folder, then "/-x|": one argument that starts with a
        // slash and so cannot be taken for an option.
        EXPECT_EQ(recorded, "1|" + handed + "|") << path;
    }

    ::setenv("PATH", (sandbox_dir() / "empty").c_str(), 1);
    // No xdg-open can be found now, and that has to reach the caller as an exception, unlike the
    // script's non-zero exit above.
    EXPECT_THROW(manager.open_in_file_manager("/tmp"), std::runtime_error);
}

class ThrowingFileManager : public app::FileManager {
  public:
    void open_in_file_manager(const std::string&) override {
        throw std::runtime_error("Cannot start xdg-open: No such file or directory");
    }
};

class FailingFileManagerTest : public Sandbox {};

// Starts its own service, because FilesApiTest has already built one with the recording file
// manager by the time a test body runs.
TEST_F(FailingFileManagerTest, AFailureToOpenAnswers500WithItsText) {
    fs::create_directories(sandbox_dir() / "static");
    app::LocalService::Options opts;
    opts.startup_refresh = false;  // no session migration or fetch from the real home
    opts.request_log = false;
    opts.static_dir = sandbox_dir() / "static";
    opts.runtime.download_dir = sandbox_dir() / "Fotowell";
    opts.settings_file = sandbox_dir() / "settings.json";
    opts.file_manager = std::make_shared<ThrowingFileManager>();
    RunningService running(opts);
    auto client = running.client();
    ApiAnswer answer = api_post(client, "/api/open-folder", "{}");
    EXPECT_EQ(answer.status, 500);
    // The exception's text becomes the detail word for word, so whatever a file manager puts into
    // it is shown to the user.
    EXPECT_EQ(answer.body, Json({{"detail", "Cannot start xdg-open: No such file or directory"}}));
}

}  // namespace
}  // namespace fotowell::testing
