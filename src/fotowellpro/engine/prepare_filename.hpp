#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fotowellpro {

// Replaces every "{filename}" token of a formatted path by the base name of the
// media address (its last path segment without extension, made a safe path
// component; the supplier is called only when the token occurs), creates the directory part with
// all missing parents, and returns the path, which has no extension. A path without a directory
// part fails with std::filesystem::filesystem_error.
std::string prepare_filename(std::string_view filename_template,
                             const std::function<std::string()>& url_supplier,
                             bool force_windows_path = false);

// The same path, without touching the disk.
std::string expand_filename_token(std::string_view filename_template,
                                  const std::function<std::string()>& url_supplier,
                                  bool force_windows_path = false);

// The last path segment of an address without query, fragment and extension:
// "https://host/v/abc.jpg?x=1" gives "abc".
std::string media_basename(std::string_view url);

}  // namespace fotowellpro
