#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/http_json.hpp"

namespace fotowell::app {

// "fotowell_config.json" in the configuration directory.
std::filesystem::path get_fotowell_config_path();

// The UI's settings file. Every save is a load, merge and write under one
// process-wide lock, so concurrent saves never lose each other's keys; the
// write goes through a temporary file and one rename, so readers and crashes
// only ever see a whole file.
class SettingsStore {
  public:
    explicit SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

    // The stored object; empty when the file is missing, unreadable, not JSON
    // or not an object.
    Json load_fotowell_config() const;
    // Merges `updates` (an object) key by key: existing keys keep their place,
    // new ones go last. A file that holds no JSON object is first moved aside
    // to "<name>.damaged". Never throws; a failure is printed, the file stays
    // as it was, and the failure's text is returned.
    std::optional<std::string> save_fotowell_config(const Json& updates) const;

    const std::filesystem::path& path() const { return file_; }

  private:
    std::filesystem::path file_;
};

}  // namespace fotowell::app
