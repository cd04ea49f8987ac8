/*
 * Declares a window layer that accepts calls from other threads: on_main carries them to the
 * constructing thread, where windows_ lives and run() blocks until the last window closes.
 */
#pragma once
// The window layer on GTK 3 and WebKitGTK 4.1.

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "desktop/window_toolkit.hpp"

namespace fotowell::desktop {

class GtkWebToolkit : public WindowToolkit {
  public:
    // On the main thread, after gtk_init.
    GtkWebToolkit();
    ~GtkWebToolkit() override;
    GtkWebToolkit(const GtkWebToolkit&) = delete;
    GtkWebToolkit& operator=(const GtkWebToolkit&) = delete;

    WindowId create_window(const WindowOptions& options) override;
    void run() override;
    std::vector<WindowId> windows() override;
    void close_window(WindowId id) override;
    std::vector<CookieEntry> cookies(WindowId id) override;
    std::optional<std::string> choose_folder(WindowId parent) override;

    struct Window;

  private:
    template <typename Result, typename Work>
    Result on_main(Work&& work);
    Window& find(WindowId id);
    void forget(WindowId id);

    std::thread::id main_thread_;
    // Set when run() returns and cleared by create_window; atomic because waiting threads poll it.
    std::atomic<bool> loop_ended_{false};
    // Touched on the main thread only.
    std::map<WindowId, std::unique_ptr<Window>> windows_;
    // Counts up without reuse, so a closed window's id finds nothing.
    WindowId next_id_ = 1;

    friend struct WindowCallbacks;
};

}  // namespace fotowell::desktop
