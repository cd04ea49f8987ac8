#pragma once
// A private X server (Xvfb) for programs under test, and the window manager's
// one move a test needs: asking a window to close, as its close button does.

#include <memory>
#include <string>

#include "fake_instagram/child_process.hpp"

struct _XDisplay;

namespace fotowell::testing {

class XDisplay {
  public:
    // Starts Xvfb on a free display; throws std::runtime_error when it does not.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":n", the value of DISPLAY for programs on it.
    const std::string& name() const { return name_; }

    // Sends WM_DELETE_WINDOW to the top-level window with this title; false
    // when no such window exists.
    bool request_close(const std::string& title);
    // Whether a top-level window with this title exists.
    bool has_window(const std::string& title);

  private:
    std::unique_ptr<fake_instagram::ChildProcess> server_;
    std::string name_;
    _XDisplay* display_ = nullptr;
};

}  // namespace fotowell::testing
