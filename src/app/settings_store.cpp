#include "app/settings_store.hpp"

#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "fotowellpro/atomic_file.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/paths.hpp"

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

Json SettingsStore::load_fotowell_config() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return Json::object();
    std::ostringstream content;
    content << in.rdbuf();
    try {
        Json value = fotowellpro::parse_json(content.str());
        return value.is_object() ? value : Json::object();
    } catch (const std::exception&) {
        return Json::object();
    }
}

void SettingsStore::save_fotowell_config(const Json& updates) const {
    std::lock_guard<std::mutex> hold(settings_lock());
    try {
        fs::create_directories(file_.parent_path());
        Json current = load_fotowell_config();
        for (const auto& item : updates.items())
            current[item.key()] = item.value();
        fotowellpro::write_file_atomically(file_, fotowellpro::to_json_pretty(current));
    } catch (const std::exception& error) {
        std::cout << "Failed to save Fotowell config: " << error.what() << std::endl;
    }
}

}  // namespace fotowell::app
