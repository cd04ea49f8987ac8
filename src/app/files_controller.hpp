#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/file_manager.hpp"
#include "app/folder_picker.hpp"
#include "app/http_json.hpp"

namespace fotowell::app {

// The body of POST "/api/open-folder".
struct OpenFolderRequest {
    std::optional<std::string> folder;
    static OpenFolderRequest from_body(const JsonBody& body);
};

// Downloaded files and folders: the listing and file fetch work on the
// default download folder only; open-folder and select-folder reach the
// desktop through their seams.
class FilesController {
  public:
    using PickerSource = std::function<std::shared_ptr<FolderPicker>()>;

    FilesController(std::filesystem::path download_dir, FileManager& file_manager,
                    PickerSource picker);

    Json list_downloaded_files() const;
    // Answers the file's bytes; `path` is relative to the download folder.
    void download_file(const std::string& path, httplib::Response& res) const;
    Json open_folder(const OpenFolderRequest& request) const;
    Json select_folder() const;

    // The chosen folder, or "" when none was chosen or no window exists.
    std::string choose_directory() const;

  private:
    std::filesystem::path download_dir_;
    FileManager& file_manager_;
    PickerSource picker_;
};

}  // namespace fotowell::app
