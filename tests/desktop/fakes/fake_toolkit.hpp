#pragma once
// A window layer without windows: records what the shell asks for and lets a
// test play the user (closing windows, logging in) through hooks.

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "desktop/clock.hpp"
#include "desktop/window_toolkit.hpp"

namespace fotowell::testing {

class FakeToolkit : public desktop::WindowToolkit {
  public:
    desktop::WindowId create_window(const desktop::WindowOptions& options) override;
    void run() override;
    std::vector<desktop::WindowId> windows() override;
    void close_window(desktop::WindowId id) override;
    std::vector<desktop::CookieEntry> cookies(desktop::WindowId id) override;
    std::optional<std::string> choose_folder(desktop::WindowId parent) override;

    // The user closes a window (no close_window call is recorded).
    void user_closes(desktop::WindowId id);

    // Answers cookies(); throwing from it is a failed read. Default: none.
    std::function<std::vector<desktop::CookieEntry>(desktop::WindowId)> cookie_jar;
    // Called by run(); the loop "ends" when it returns.
    std::function<void()> on_run;

    // What the folder dialog answers, and over which window it was asked.
    std::optional<std::string> chosen_folder;
    std::vector<desktop::WindowId> folder_dialog_parents;

    std::vector<desktop::WindowOptions> created;
    std::vector<desktop::WindowId> closed_by_program;
    int cookie_reads = 0;

  private:
    std::mutex mutex_;
    std::vector<desktop::WindowId> open_;
    desktop::WindowId next_ = 1;
};

// Time that moves only when the code under test sleeps.
class FakeClock : public desktop::Clock {
  public:
    time_point now() override { return now_; }
    void sleep_for(std::chrono::milliseconds duration) override {
        now_ += duration;
        slept += duration;
        ++sleeps;
        if (on_sleep)
            on_sleep();
    }
    void advance(std::chrono::milliseconds duration) { now_ += duration; }

    std::chrono::milliseconds slept{0};
    int sleeps = 0;
    std::function<void()> on_sleep;

  private:
    time_point now_{};
};

}  // namespace fotowell::testing
