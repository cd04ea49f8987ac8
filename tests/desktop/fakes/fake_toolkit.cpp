/*
 * Keeps a list of open window ids in place of real windows, and logs creations, closings and
 * folder requests for tests to read. A mutex guards the list, so windows can be opened and closed
 * from several threads. The on_run and cookie_jar hooks run without that lock, so they may call
 * back into the toolkit without deadlock.
 */
#include "desktop/fakes/fake_toolkit.hpp"

#include <algorithm>

namespace fotowell::testing {

using desktop::CookieEntry;
using desktop::WindowError;
using desktop::WindowId;
using desktop::WindowOptions;

WindowId FakeToolkit::create_window(const WindowOptions& options) {
    std::lock_guard lock(mutex_);
    created.push_back(options);
    open_.push_back(next_);
    return next_++;
}

void FakeToolkit::run() {
    if (on_run)
        on_run();
}

std::vector<WindowId> FakeToolkit::windows() {
    std::lock_guard lock(mutex_);
    return open_;
}

void FakeToolkit::close_window(WindowId id) {
    std::lock_guard lock(mutex_);
    auto it = std::find(open_.begin(), open_.end(), id);
    // An id already closed throws and is not logged, whereas user_closes passes over it silently.
    if (it == open_.end())
        throw WindowError("no such window");
    open_.erase(it);
    closed_by_program.push_back(id);
}

void FakeToolkit::user_closes(WindowId id) {
    std::lock_guard lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), id), open_.end());
}

std::vector<CookieEntry> FakeToolkit::cookies(WindowId id) {
    ++cookie_reads;
    return cookie_jar ? cookie_jar(id) : std::vector<CookieEntry>{};
}

std::optional<std::string> FakeToolkit::choose_folder(WindowId parent) {
    std::lock_guard lock(mutex_);
    folder_dialog_parents.push_back(parent);
    return chosen_folder;
}

}  // namespace fotowell::testing
