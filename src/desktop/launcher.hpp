#pragma once
// The program's start: a free loopback port, the local service on it, a wait
// until it answers, the main window with the bridge, the window loop and the
// installer hand-off.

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

struct ShellParts {
    WindowToolkit& toolkit;
    ScriptBridge& bridge;
    // Starts the service on the port in the background (returns at once).
    std::function<void(int port)> start_server;
    std::function<bool(int port)> wait_for_server;
    // Hands the main window to the service (its folder dialog), before the loop.
    std::function<void(WindowId)> publish_window;
    // Links that leave the service's pages.
    std::function<void(const std::string&)> open_elsewhere;
    // After the loop: starts a staged installer; must not throw.
    std::function<void()> hand_off;
};

// The whole start sequence; answers the exit status (always 0).
int run_shell(const ShellParts& parts);

}  // namespace fotowell::desktop
