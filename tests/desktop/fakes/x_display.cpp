#include "desktop/fakes/x_display.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace fotowell::testing {

namespace {

using namespace std::chrono_literals;

// The top-level windows (children of the root; there is no window manager to
// reparent them) whose title is `title`.
Window find_window(Display* display, const std::string& title) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

}  // namespace

XDisplay::XDisplay() {
    server_ = std::make_unique<fake_instagram::ChildProcess>(
        "/usr/bin/Xvfb",
        // Without -noreset the server resets (and rebuilds its keymap) each
        // time its last client leaves; under load a program starting during
        // those resets could not get in.
        std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten",
                                 "tcp", "-noreset"},
        std::map<std::string, std::string>{});
    auto number = server_->read_line(20s);
    if (!number || number->empty())
        throw std::runtime_error("Xvfb did not start");
    name_ = ":" + *number;
    // Under load the server may name its display a moment before it takes
    // connections; programs started on it must not race that.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    Display* display = nullptr;
    while (!(display = XOpenDisplay(name_.c_str()))) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("Xvfb on " + name_ + " takes no connections");
        std::this_thread::sleep_for(100ms);
    }
    // One connection for the display's life: every query reuses it. A window
    // that goes away between listing and naming is not an error here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = display;
}

XDisplay::~XDisplay() {
    if (display_)
        XCloseDisplay(display_);
}

bool XDisplay::has_window(const std::string& title) {
    return find_window(display_, title) != 0;
}

bool XDisplay::request_close(const std::string& title) {
    const Window window = find_window(display_, title);
    if (!window)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
    return true;
}

}  // namespace fotowell::testing
