#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// The extension an address promises: the first ".ext?" run of lower-case
// letters and digits, else the address's last three characters made a safe
// path component.
std::string nominal_extension(std::string_view url, bool force_windows_path = false);

// The extension a Content-Type value names ("image/jpeg; q=1" gives ".jpg"),
// made a safe path component after its dot; empty for an empty value.
std::string content_type_extension(std::string_view content_type, bool force_windows_path = false);

// The name an answer is saved under: base with the extension its Content-Type
// names, or the address's when it names none.
std::string served_file_name(const std::string& base, std::string_view url,
                             const std::optional<std::string>& content_type,
                             bool force_windows_path = false);

// Downloads one picture or video to filename ["_" suffix] "." extension and
// dates it mtime. Returns false without writing when a file of the nominal or
// the served name is already there (names only). Connection failures are
// retried up to the engine's attempt limit counted from attempt.
bool download_pic(FotowellPro& engine, const std::string& filename, const std::string& url,
                  const DateTime& mtime,
                  const std::optional<std::string>& filename_suffix = std::nullopt,
                  int attempt = 1);

}  // namespace fotowellpro
