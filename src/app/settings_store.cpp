#include "app/settings_store.hpp"

#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "fotowellpro/damaged_file.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/private_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

namespace {

std::mutex& settings_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

fs::path get_fotowell_config_path() {
    const fs::path base = fotowellpro::user_config_base().value_or(fotowellpro::temp_dir());
    return base / "fotowellpro" / "fotowell_config.json";
}

namespace {

// The file's object; none when the file is missing or holds no JSON object.
// A file that exists but cannot be read throws: it may be fine, and must not
// be written over.
std::optional<Json> read_object(const fs::path& file) {
    if (!fs::exists(file))
        return Json::object();
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream content;
    content << in.rdbuf();
    try {
        Json value = fotowellpro::parse_json(content.str());
        if (value.is_object())
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

Json SettingsStore::load_fotowell_config() const {
    try {
        return read_object(file_).value_or(Json::object());
    } catch (const std::exception&) {
        return Json::object();
    }
}

std::optional<std::string> SettingsStore::save_fotowell_config(const Json& updates) const {
    std::lock_guard<std::mutex> hold(settings_lock());
    try {
        std::optional<Json> current = read_object(file_);
        if (!current) {
            // Kept for the user to recover by hand; the new file starts empty.
            const fs::path aside = fotowellpro::move_damaged_aside(file_);
            std::cout << "Settings file could not be read; moved it to " << aside.string()
                      << std::endl;
            current = Json::object();
        }
        for (const auto& item : updates.items())
            (*current)[item.key()] = item.value();
        fotowellpro::write_private_file(file_, fotowellpro::to_json_pretty(*current));
        return std::nullopt;
    } catch (const std::exception& error) {
        std::cout << "Failed to save Fotowell config: " << error.what() << std::endl;
        return std::string(error.what());
    }
}

}  // namespace fotowell::app
