/*
 * Serves the download folder and reaches the desktop's folder windows for the HTTP side. Listing
 * and fetching start from download_dir_, while open_folder takes a folder from the request and
 * hands it to the file manager. select_folder wraps choose_directory, which asks the picker source
 * for a dialog each time. Refusals leave as ApiError with their HTTP status, but a failing dialog
 * is logged and answered like a cancelled one.
 */
#include "app/files_controller.hpp"

#include <iostream>

#include "app/api_error.hpp"
#include "app/file_listing.hpp"
#include "app/static_files.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/text.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

OpenFolderRequest OpenFolderRequest::from_body(const JsonBody& body) {
    return OpenFolderRequest{body.optional_text("folder")};
}

// The file manager is held by reference and must outlive the controller.
FilesController::FilesController(fs::path download_dir, FileManager& file_manager,
                                 PickerSource picker)
    : download_dir_(std::move(download_dir)),
      file_manager_(file_manager),
      picker_(std::move(picker)) {}

Json FilesController::list_downloaded_files() const {
    return app::list_downloaded_files(download_dir_);
}

void FilesController::download_file(const std::string& path, httplib::Response& res) const {
    const fs::path root = fs::absolute(download_dir_).lexically_normal();
    // Joining an absolute `path` drops the root altogether, and "../x" steps out of it, so the
    // result has to be tested against the root below.
    const fs::path requested = (root / path).lexically_normal();
    // Lexically first (no ".." climbing), then once more with links resolved,
    // so that a link inside the folder cannot serve a file from elsewhere.
    std::error_code ec;
    const fs::path real_root = fs::weakly_canonical(root, ec);
    // The weak form accepts a path that does not exist, so a missing file inside the folder passes
    // this check and is answered 404, not 403.
    const fs::path real = fs::weakly_canonical(requested, ec);
    if (!is_within(root, requested) || ec || !is_within(real_root, real))
        throw ApiError(403, "Access denied");
    if (!fs::is_regular_file(real, ec))
        throw ApiError(404, "File not found");
    send_downloaded_file(res, real);
}

Json FilesController::open_folder(const OpenFolderRequest& request) const {
    std::string folder(fotowellpro::strip_space(request.folder.value_or("")));
    // No folder name holds a NUL; whatever followed one would be cut off unseen.
    if (folder.find('\0') != std::string::npos)
        throw ApiError(400, "Path is not a valid directory.");
    // A missing, null or blank folder all arrive here as "" and mean the default download folder.
    if (folder.empty())
        folder = download_dir_.string();
    const std::string path = fotowellpro::normalize_path_lexically(folder);
    if (path.rfind("..", 0) == 0)
        throw ApiError(403, "Access denied. Invalid folder location.");
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // Missing parents are created too.
        fs::create_directories(path, ec);
        if (ec)
            throw ApiError(500, "Failed to create target folder: " + ec.message());
    }
    if (!fs::is_directory(path, ec))
        throw ApiError(400, "Path is not a valid directory.");
    file_manager_.open_in_file_manager(path);
    return Json{{"status", "success"}, {"message", "Opened " + path}};
}

std::string FilesController::choose_directory() const {
    // An empty std::function would throw when called, hence the test. The shared pointer keeps the
    // picker alive while its dialog is open.
    auto picker = picker_ ? picker_() : nullptr;
    if (!picker)
        return "";  // no window: the standalone start has no dialog to show
    try {
        return picker->choose_folder().value_or("");
    } catch (const std::exception& error) {
        std::cout << "Error selecting folder via webview dialog: " << error.what() << std::endl;
        return "";
    }
}

Json FilesController::select_folder() const {
    const std::string folder = choose_directory();
    // "" stands for a cancelled choice, no window and a failed dialog alike, so the client cannot
    // tell them apart.
    if (folder.empty())
        return Json{{"status", "success"}, {"folder", ""}, {"detail", "Selection cancelled"}};
    return Json{{"status", "success"}, {"folder", folder}};
}

}  // namespace fotowell::app
