#pragma once

#include <filesystem>

#include "app/local_service.hpp"
#include "text_files.hpp"

namespace fotowell::testing {

// Options for a service whose UI, downloads and settings all live in dir,
// with a minimal root page, and without the start-up tasks.
inline app::LocalService::Options sandboxed_options(const std::filesystem::path& dir) {
    write_text(dir / "static" / "index.html", "<html>");
    app::LocalService::Options options;
    options.request_log = false;
    options.static_dir = dir / "static";
    options.runtime.download_dir = dir / "downloads";
    options.settings_file = dir / "settings.json";
    options.startup_refresh = false;
    return options;
}

}  // namespace fotowell::testing
