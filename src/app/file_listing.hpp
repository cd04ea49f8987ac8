#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/http_json.hpp"

namespace fotowell::app {

// "1024.00 KB", "1.00 MB": megabytes only above 1048576 bytes.
std::string format_size(std::uintmax_t bytes);

// One folder entry per directory below `root` that holds files of its own,
// named by its path relative to `root` ("Root" for `root` itself), folders and
// their files sorted by code point. Links to directories are not followed and
// unreadable directories are skipped. A file that vanishes while being listed
// (a download renaming its temporary file) is left out, not an error.
Json list_downloaded_files(const std::filesystem::path& root);

}  // namespace fotowell::app
