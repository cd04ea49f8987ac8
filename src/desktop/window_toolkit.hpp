#pragma once
// The window layer the shell is written against: web-view windows, the script
// bridge that lets a page call the shell, the blocking loop and the native
// folder dialog. One GTK/WebKit implementation, one fake for tests.
//
// Threading: run() belongs to the main thread. Every other operation may be
// called from any thread (bridge calls and service requests run elsewhere);
// implementations hand the work to the loop and wait for it.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace fotowell::desktop {

using WindowId = std::uint64_t;

// The operations a page may call. invoke() runs on a thread of its own for
// each call, so a long call blocks neither the window nor other calls. The
// result is JSON text: key order survives only as text across the bridge.
class ScriptBridge {
  public:
    virtual ~ScriptBridge() = default;
    virtual std::vector<std::string> operations() const = 0;
    // args is the JSON array of the arguments the page passed.
    virtual std::string invoke(const std::string& operation, const std::string& args_json) = 0;
};

struct WindowOptions {
    std::string title;
    std::string url;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool resizable = true;
    // Not owned; must outlive the window. Only windows given a bridge expose
    // window.fotowell to their pages.
    ScriptBridge* bridge = nullptr;
    // When set, the window shows this document instead of loading url, with
    // url as its base address (reloading then fetches url itself).
    std::optional<std::string> html;
    // Cookies and storage of the window's own, gone when it closes.
    bool isolated_session = false;
    // When set, the window does not leave the origin of url: a navigation or
    // new window elsewhere is cancelled and its address handed to this.
    std::function<void(const std::string&)> open_elsewhere;
};

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
};

// A pair of a group: the name and either a whole cookie or a bare value.
struct NamedCookie {
    std::string name;
    std::variant<Cookie, std::string> item;
};
using CookieGroup = std::vector<NamedCookie>;

// A cookie store may answer single cookies or groups keyed by name.
using CookieEntry = std::variant<Cookie, CookieGroup>;

class WindowError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class WindowToolkit {
  public:
    virtual ~WindowToolkit() = default;

    virtual WindowId create_window(const WindowOptions& options) = 0;
    // Blocks until the last window has closed. May run again once the main
    // thread has created a window after it returned.
    virtual void run() = 0;
    // The windows open now, in creation order.
    virtual std::vector<WindowId> windows() = 0;
    // Throws WindowError for a window that is not open.
    virtual void close_window(WindowId id) = 0;
    // Every cookie the window's web view holds; throws WindowError when
    // they cannot be read.
    virtual std::vector<CookieEntry> cookies(WindowId id) = 0;
    // The native folder dialog over the window; waits until it closes.
    // Absent when the user cancelled; throws WindowError on failure.
    virtual std::optional<std::string> choose_folder(WindowId parent) = 0;
};

}  // namespace fotowell::desktop
