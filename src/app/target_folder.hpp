#pragma once

#include <filesystem>
#include <string>

#include "app/download_request.hpp"
#include "app/target_classification.hpp"

namespace fotowell::app {

// The folder a job writes its posts and resume file into, as far as it can be
// known before the engine resolves the target: the base folder joined with
// the directory pattern, {target} and {profile} filled in with the target's
// lower-case name. Jobs with equal keys must never run at the same time.
std::string target_folder_key(const DownloadRequest& request,
                              const TargetClassification& classification,
                              const std::filesystem::path& default_download_dir);

}  // namespace fotowell::app
