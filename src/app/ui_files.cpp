/*
 * Serves the web UI from one folder that is checked at construction; both handlers look the file
 * up through resolve_inside on each request.
 */
#include "app/ui_files.hpp"

#include <stdexcept>

#include "app/api_error.hpp"
#include "app/router.hpp"
#include "app/static_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

// The error_code form returns false instead of throwing, so an unreadable path ends in the same
// message as a missing one.
UiFiles::UiFiles(fs::path static_dir) : static_dir_(std::move(static_dir)) {
    std::error_code ec;
    if (!fs::is_directory(static_dir_, ec))
        throw std::runtime_error("Directory '" + static_dir_.string() + "' does not exist");
}

void UiFiles::read_root(const httplib::Request&, httplib::Response& res) const {
    auto index = resolve_inside(static_dir_, "index.html");
    // A missing index is answered with 500, unlike the 404 for other files.
    if (!index)
        throw ApiError(500, "index.html is missing from " + static_dir_.string());
    send_file(res, *index);
}

void UiFiles::serve_static(const httplib::Request& req, httplib::Response& res) const {
    auto file = resolve_inside(static_dir_, path_param(req));
    if (!file)
        throw ApiError(404, "Not Found");
    send_file(res, *file);
}

}  // namespace fotowell::app
