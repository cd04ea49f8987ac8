// The real program in a real window under Xvfb: the page comes from the local
// service, reaches the bridge, logs in through a stand-in login page, and
// installs an update, which closes the window, ends the program with 0 and
// hands the Debian package to apt-get through pkexec.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/fakes/files.hpp"
#include "desktop/fakes/local_server.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Replaces the first occurrence only. A missing placeholder fails the test, but ASSERT_NE returns
// from this helper alone, so the caller carries on with the text unchanged.
void replace(std::string& text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Undoes query-string encoding: "%7B" is read as hex 7B, which is 123 or '{', and '+' becomes a
// space. A '%' with fewer than two characters after it is copied as it stands, while two
// characters that are not hex make std::stoi throw.
std::string url_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own ++i steps over the '%'.
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// sha256sum prints the 64 hex digits first, so reading 64 bytes leaves out the file name. The 65th
// byte stays zero and ends the string. A failed or short read gives an empty string.
std::string sha256_of(const fs::path& file) {
    std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char digest[65] = {};
    if (pipe) {
        if (std::fread(digest, 1, 64, pipe) != 64)
            digest[0] = '\0';
        ::pclose(pipe);
    }
    return digest;
}

// Asks the shell to look the program up on PATH. The name goes into the command unquoted, so pass
// plain program names only.
bool have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

class DesktopWindowSmoke : public fotowell::testing::Sandbox {};

TEST_F(DesktopWindowSmoke, PageUsesTheBridgeAndAnUpdateEndsTheProgramCleanly) {
    if (!have("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is not installed";
    const fs::path dir = sandbox_dir();
    const fs::path app = dir / "app";

    // The stand-in for the outside hosts: the login page sets the session cookie
    // after a moment, as a real login would; the update is a Debian package.
    testing::LocalServer outside;
    // The 1.5 second delay means the session cookie is absent when the page first loads, so the
    // login has to keep looking for it. The value smoke-session must come back in results["login"]
    // below.
    outside.server.Get("/accounts/login/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!doctype html><html><body><h1>Log in</h1><script>"
            "setTimeout(function () { document.cookie = 'csrftoken=c; path=/';"
            " document.cookie = 'sessionid=smoke-session; path=/'; }, 1500);"
            "</script></body></html>",
            "text/html");
    });
    // The content need not be installable, because the pkexec stub never runs apt-get. What counts
    // is that the served bytes, the digest given to the page and the staged copy all agree.
    const fs::path package = dir / "fotowell_1.2.17_amd64.deb";
    write_file(package, "!<arch>\ndebian-binary\n");
    outside.server.Get("/downloads/fotowell_1.2.17_amd64.deb",
                       [&](const httplib::Request&, httplib::Response& res) {
                           res.set_content(read_file(package), "application/octet-stream");
                       });
    // Loaded as a frame inside the test page, this tells its parent which parts of the bridge it
    // can see. Both answers are expected to be "undefined".
    outside.server.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!doctype html><html><body><script>"
            "const handlers = window.webkit && window.webkit.messageHandlers;"
            "parent.postMessage({ channel: typeof (handlers && handlers.fotowell),"
            " bridge: typeof window.fotowell }, '*');"
            "</script></body></html>",
            "text/html");
    });
    // From here on outside.url() is usable, since start() sets the port it puts into the address.
    outside.start();

    // The program with a page of the test's own as its UI, beside a copy of it.
    fs::create_directories(app);
    fs::copy_file(fs::path(FOTOWELL_BINARY_DIR) / "bin" / "fotowell", app / "fotowell");
    const fs::path pages = fs::path(FOTOWELL_SOURCE_DIR) / "tests/desktop/pages";
    std::string script = read_file(pages / "bridge_check.js");
    // This host is not the local server's; FOTOWELL_HOST_MAP below sends it there, so the page can
    // use an ordinary https address.
    replace(script, "@INSTALLER_URL@",
            "https://downloads.example/downloads/fotowell_1.2.17_amd64.deb");
    replace(script, "@INSTALLER_SHA256@", sha256_of(package));
    replace(script, "@REPORT_URL@", "https://report.example/");
    replace(script, "@FRAME_URL@", outside.url("/frame"));
    write_file(app / "static" / "index.html", read_file(pages / "bridge_check.html"));
    write_file(app / "static" / "bridge_check.js", script);

    // The browser hand-off is where the page reports what it saw. pkexec
    // reports its arguments and refuses, as when the password is not given,
    // so that nothing installs and no new version starts.
    write_file(dir / "bin" / "xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir / "opened").string() + "'\n", true);
    // Writes the arguments to a .part file and renames it when complete, so the loop that waits
    // for pkexec-args never sees a half-written file.
    write_file(dir / "bin" / "pkexec",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "pkexec-args.part").string() +
                   "'\n/bin/mv '" + (dir / "pkexec-args.part").string() + "' '" +
                   (dir / "pkexec-args").string() + "'\nexit 126\n",
               true);
    const fs::path shot = dir / "window.png";
    // Starts the program in the background and waits up to 900 times 0.1 s, about 90 s, for the
    // page's report to be non-empty. It then takes a screenshot if import is available, waits for
    // the program and stores its exit code in a file.
    write_file(dir / "session.sh", "'" + (app / "fotowell").string() + "' > '" +
                                       (dir / "program.log").string() +
                                       "' 2>&1 & pid=$!\n"
                                       "i=0; while [ ! -s '" +
                                       (dir / "opened").string() +
                                       "' ] && [ $i -lt 900 ]; do sleep 0.1; i=$((i+1)); done\n"
                                       "command -v import >/dev/null && import -window root '" +
                                       shot.string() +
                                       "'\n"
                                       "wait $pid; echo $? > '" +
                                       (dir / "status").string() + "'\n");
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "tmp");
    // The stub folder comes first on PATH, so xdg-open and pkexec resolve to the scripts above.
    // TMPDIR decides where the staged package is looked for below, and both mapped hosts lead to
    // the same local server.
    const std::string env = "HOME='" + (dir / "home").string() + "' XDG_CONFIG_HOME='" +
                            (dir / "home/.config").string() + "' TMPDIR='" +
                            (dir / "tmp").string() + "' PATH='" + (dir / "bin").string() +
                            "':\"$PATH\"" +
                            " FOTOWELL_HOST_MAP='www.instagram.com=" + outside.url("") +
                            ";downloads.example=" + outside.url("") +
                            "' FOTOWELL_REMOTE_CONFIG_URL='" + outside.url("/config.json") + "' ";
    // The 150 s limit is longer than the script's 90 s wait, so a page that never reports still
    // leaves time for the program to end. When the limit is hit, timeout returns a non-zero code
    // and the assertion below fails.
    const std::string command = env + "timeout 150 xvfb-run -a -s '-screen 0 1280x900x24' sh '" +
                                (dir / "session.sh").string() + "'";
    int finished = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(finished) && WEXITSTATUS(finished) == 0)
        << "session did not finish\n"
        << read_file(dir / "program.log");

    // The script's last command is the echo, so its own exit status says nothing about the
    // program; the program's code is in this file.
    EXPECT_EQ(read_file(dir / "status"), "0\n") << read_file(dir / "program.log");

    const std::string opened = read_file(dir / "opened");
    const std::string prefix = "https://report.example/?results=";
    // An assertion and not an expectation, because the substr arithmetic below and the call to
    // back() need the prefix to be there.
    ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
    ASSERT_EQ(opened.back(), '\n');
    // Cuts off the prefix and the one newline the stub adds. A second hand-off would have appended
    // another line, and the JSON parse would then fail.
    auto results = nlohmann::json::parse(
        url_decode(opened.substr(prefix.size(), opened.size() - prefix.size() - 1)));
    EXPECT_EQ(results["bridge"], "object");
    EXPECT_EQ(results["login"], nlohmann::json({{"sessionid", "smoke-session"}}));
    EXPECT_EQ(results["install_before_download"],
              nlohmann::json({{"ok", false}, {"error", "No update has been downloaded yet."}}));
    // Comparing parsed objects ignores the order of keys, so the order is checked through this
    // separate text.
    EXPECT_EQ(results["key_order"], "ok,error");
    EXPECT_EQ(results["channel_in_page"], "undefined");
    EXPECT_EQ(results["frame"],
              nlohmann::json({{"channel", "undefined"}, {"bridge", "undefined"}}));

    // apt-get starts detached after the window closed, never an installer program.
    for (int i = 0; i < 100 && !fs::exists(dir / "pkexec-args"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const fs::path staged = dir / "tmp" / "FotowellUpdate.deb";
    // The wait above gives up after 100 times 50 ms, or 5 s. If the file never appears, read_file
    // returns an empty string and this comparison fails.
    EXPECT_EQ(read_file(dir / "pkexec-args"),
              "/usr/bin/apt-get\ninstall\n-y\n" + staged.string() + "\n");
    EXPECT_EQ(read_file(staged), read_file(package));
    EXPECT_FALSE(fs::exists(dir / "tmp" / "FotowellUpdate.exe"));

    auto paths = outside.paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/accounts/login/"), paths.end());

    // The picture is optional, as import may not be installed. It is copied out of the sandbox
    // into the build folder.
    if (fs::exists(shot)) {
        fs::create_directories(fs::path(FOTOWELL_BINARY_DIR) / "artifacts");
        fs::copy_file(shot, fs::path(FOTOWELL_BINARY_DIR) / "artifacts" / "desktop-window.png",
                      fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace fotowell::testing
