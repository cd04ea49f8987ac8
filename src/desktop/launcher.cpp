/*
 * Runs the desktop program from service start to installer hand-off and supplies the helpers for
 * it: port choice, HTTP probing, waiting and window settings. run_shell drives the sequence
 * through the callbacks in ShellParts, and the port returned by start_server feeds the wait, the
 * main window and the closing notice. The toolkit's loop runs once for the main window and a
 * second time only if downloads still have to end. The hand-off comes last, after that wait.
 */
#include "desktop/launcher.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>
#include <thread>

#include <httplib.h>

namespace fotowell::desktop {

namespace {

// Owns one descriptor and closes it on every way out, including the throws in find_free_port.
// Copying is deleted because two owners would close the same number twice, and the second close
// could hit a descriptor opened since.
class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "socket");
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::string unavailable_page(const std::string& address) {
    return R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Fotowell</title>
<style>
body { font-family: sans-serif; margin: 0; display: flex; align-items: center;
       justify-content: center; height: 100vh; background: #f4f4f6; color: #222; }
main { max-width: 34em; padding: 2em; background: #fff; border-radius: 8px;
       box-shadow: 0 1px 4px rgba(0,0,0,.15); }
button { font-size: 1em; padding: .4em 1.2em; }
</style></head>
<body><main>
<h1>Fotowell is not ready</h1>
<p>The program's local service did not answer at )HTML" +
           address +
           R"HTML(. It may still be starting, or another program may be using its port.</p>
<p>This window keeps trying; if nothing changes, close Fotowell and start it again.</p>
<p><button onclick="location.reload()">Try again</button></p>
</main>
<script>
setInterval(function () {
  fetch("/", { cache: "no-store" }).then(function (r) { if (r.ok) location.reload(); }, function () {});
}, 3000);
</script>
</body></html>
)HTML";
}

std::string stopping_page() {
    return R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Fotowell</title>
<style>
body { font-family: sans-serif; margin: 0; display: flex; align-items: center;
       justify-content: center; height: 100vh; background: #f4f4f6; color: #222; }
main { padding: 1.5em; text-align: center; }
</style></head>
<body><main>
<h1>Stopping downloads&hellip;</h1>
<p>Fotowell is saving where each download stopped, so that it can go on from there next time.</p>
</main></body></html>
)HTML";
}

}  // namespace

int find_free_port() {
    Socket socket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 asks the system to choose a free port during bind.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::system_error(errno, std::generic_category(), "bind");
    socklen_t length = sizeof address;
    // bind leaves the structure as it was, so the chosen port has to be read back; it arrives in
    // network byte order, hence ntohs.
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::system_error(errno, std::generic_category(), "getsockname");
    return ntohs(address.sin_port);
}

std::string service_address(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

bool probe_http(const std::string& url, std::chrono::milliseconds limit) {
    auto path_start = url.find('/', url.find("//") + 2);
    std::string origin = url.substr(0, path_start);
    std::string path = path_start == std::string::npos ? "/" : url.substr(path_start);
    httplib::Client client(origin);
    client.set_connection_timeout(limit);
    client.set_read_timeout(limit);
    client.set_write_timeout(limit);
    client.set_follow_location(true);
    auto result = client.Get(path.c_str());
    // An empty result means that no response came at all, for instance a refused connection or a
    // timeout; it must be tested before the status is read.
    return result && result->status < 400;
}

bool wait_for_server(int port, double timeout, Clock& clock, const ServerProbe& probe) {
    using namespace std::chrono;
    const std::string url = service_address(port) + "/";
    // The timeout is fractional seconds and is cut to the clock's own resolution. A timeout of
    // zero or less gives false without a single probe.
    const auto deadline =
        clock.now() + duration_cast<Clock::time_point::duration>(duration<double>(timeout));
    while (clock.now() < deadline) {
        // The deadline is checked between tries, not during one, so a probe begun just before it
        // can end the wait late. With 20 seconds and probes that fail at once, about 100 tries
        // fit.
        if (probe(url, milliseconds(1000)))
            return true;
        clock.sleep_for(milliseconds(200));
    }
    return false;
}

bool wait_for_server(int port, double timeout) {
    SystemClock clock;
    return wait_for_server(port, timeout, clock, probe_http);
}

WindowOptions main_window_options(int port, ScriptBridge& bridge, bool service_ready) {
    WindowOptions options;
    options.title = "Fotowell Instagram Downloader";
    options.url = service_address(port);
    options.width = 1200;
    options.height = 820;
    options.min_width = 760;
    options.min_height = 600;
    options.resizable = true;
    options.bridge = &bridge;
    // The address stays set beside the page text because the page's script fetches "/" and
    // reloads; both reach the service only when the page counts as belonging to that address.
    if (!service_ready)
        options.html = unavailable_page(options.url);
    return options;
}

WindowOptions stopping_window_options(int port) {
    WindowOptions options;
    options.title = "Fotowell";
    options.url = service_address(port);
    options.width = 440;
    options.height = 200;
    options.resizable = false;
    options.html = stopping_page();
    return options;
}

namespace {

// Each stopped run writes its resume file as it ends, so a later download of
// the same target goes on from there; the notice window keeps the program
// visibly alive meanwhile.
void stop_downloads(const ShellParts& parts, int port) {
    // With nothing left to end, no notice window appears and the shutdown goes straight on.
    if (!parts.stop_downloads())
        return;
    const WindowId notice = parts.toolkit.create_window(stopping_window_options(port));
    // Joined also when the toolkit's loop throws.
    std::jthread waiter([&parts, notice] {
        // The wait blocks, so it has its own thread while this one keeps the notice window
        // responsive in run(). If the user closes the notice early, the thread's destructor still
        // joins, so the function does not return before the wait is over.
        parts.wait_for_downloads(DOWNLOAD_STOP_LIMIT);
        try {
            parts.toolkit.close_window(notice);
        } catch (const WindowError&) {
            // the user closed it already
        }
    });
    parts.toolkit.run();
}

}  // namespace

int run_shell(const ShellParts& parts) {
    int port = 0;
    try {
        // A failed start is reported before any window exists, so there is nothing to take down.
        port = parts.start_server();
    } catch (const std::exception& error) {
        std::cerr << "Fotowell cannot start: " << error.what() << std::endl;
        return 1;
    }
    // A false answer does not end the program: the window opens with the page that keeps retrying,
    // which covers a service that is merely slow.
    bool ready = parts.wait_for_server(port);
    WindowOptions options = main_window_options(port, parts.bridge, ready);
    options.open_elsewhere = parts.open_elsewhere;
    WindowId main_window = parts.toolkit.create_window(options);
    // Has to come before run(), which holds this thread until the loop ends; published later, the
    // window would be of no use to the service.
    parts.publish_window(main_window);
    parts.toolkit.run();
    // Downloads are stopped before the hand-off, so that they get their time to write resume files
    // before an installer may replace the program.
    stop_downloads(parts, port);
    parts.hand_off();
    return 0;
}

}  // namespace fotowell::desktop
