#pragma once
// The program's start and end: the local service on a loopback port it has
// bound itself, a wait until it answers, the main window with the bridge, the
// window loop, the stop of running downloads and the installer hand-off.

#include <chrono>
#include <functional>
#include <string>

#include "desktop/clock.hpp"
#include "desktop/window_toolkit.hpp"

namespace fotowell::desktop {

// A port the system has just handed out on 127.0.0.1 (it is free again when
// this returns). Throws std::system_error when no socket can be bound.
int find_free_port();

// "http://127.0.0.1:{port}", the main window's address.
std::string service_address(int port);

// One GET with a time limit, redirects followed; true for a status below 400.
using ServerProbe = std::function<bool(const std::string& url, std::chrono::milliseconds limit)>;
bool probe_http(const std::string& url, std::chrono::milliseconds limit);

// Polls "http://127.0.0.1:{port}/" until one request succeeds or timeout
// seconds have passed: no pause before the first try, 0.2 s after each failure.
bool wait_for_server(int port, double timeout, Clock& clock, const ServerProbe& probe);
bool wait_for_server(int port, double timeout = 20.0);

// The main window over the service; when the service never answered, it
// shows a message page that retries the address by itself.
WindowOptions main_window_options(int port, ScriptBridge& bridge, bool service_ready);

// What the program shows while running downloads are stopped at its end.
WindowOptions stopping_window_options(int port);

// How long the end waits for stopped downloads to write their resume files.
inline constexpr std::chrono::seconds DOWNLOAD_STOP_LIMIT{10};

struct ShellParts {
    WindowToolkit& toolkit;
    ScriptBridge& bridge;
    // Builds the service, binds its socket and serves in the background;
    // answers the bound port. Throws when the service cannot start.
    std::function<int()> start_server;
    std::function<bool(int port)> wait_for_server;
    // Hands the main window to the service (its folder dialog), before the loop.
    std::function<void(WindowId)> publish_window;
    // Links that leave the service's pages.
    std::function<void(const std::string&)> open_elsewhere;
    // After the loop: cancels running downloads; true when some are still to end.
    std::function<bool()> stop_downloads;
    // Waits at most the limit for them; must not throw.
    std::function<bool(std::chrono::milliseconds limit)> wait_for_downloads;
    // Last: starts a staged installer; must not throw.
    std::function<void()> hand_off;
};

// The whole program; answers the exit status: 0, or 1 (with the reason on
// standard error) when the service cannot start.
int run_shell(const ShellParts& parts);

}  // namespace fotowell::desktop
