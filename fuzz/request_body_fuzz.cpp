// Feeds arbitrary request bodies to the service's readers of the download,
// settings and sign-in routes, and arbitrary bytes to the settings file. A
// body is taken or refused with an ApiError; a refused settings update
// leaves the file as it was, a taken one leaves it readable.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/api_error.hpp"
#include "app/download_request.hpp"
#include "app/session_controller.hpp"
#include "app/settings_controller.hpp"
#include "fuzz_support.hpp"

namespace {

using fotowell::app::JsonBody;

const std::filesystem::path& settings_file() {
    static const std::filesystem::path path = [] {
        auto folder = std::filesystem::temp_directory_path() /
                      ("request_body_fuzz." + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder / "config.json";
    }();
    return path;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void update_settings(const std::string& body) {
    const fotowell::app::SettingsStore store(settings_file());
    std::ofstream(settings_file(), std::ios::trunc) << R"({"active_username": "ann"})";
    const std::string before = read_file(settings_file());
    const fotowell::app::SettingsController settings(store);
    try {
        settings.update_settings(fotowell::app::SettingsUpdateRequest::from_body(JsonBody(body)));
    } catch (const fotowell::app::ApiError&) {
        if (read_file(settings_file()) != before)
            fuzz::fail("a refused settings update changed the file");
        return;
    }
    settings.get_settings();
}

// The settings file as another program or a crash may have left it.
void read_settings_file(const std::string& bytes) {
    std::ofstream(settings_file(), std::ios::binary | std::ios::trunc) << bytes;
    const fotowell::app::SettingsStore store(settings_file());
    fotowell::app::SettingsController(store).get_settings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [selector, text] = fuzz::take_selector({reinterpret_cast<const char*>(data), size});
    const std::string body(text);
    switch (selector % 5) {
        case 0:
            try {
                fotowell::app::DownloadRequest::from_body(JsonBody(body));
            } catch (const fotowell::app::ApiError&) {
            }
            break;
        case 1:
            update_settings(body);
            break;
        case 2:
            try {
                auto request = fotowell::app::AuthRequest::from_body(JsonBody(body));
                fotowell::app::get_session_cookies_from_id(request.sessionid);
            } catch (const fotowell::app::ApiError&) {
            }
            break;
        case 3:
            try {
                fotowell::app::DisconnectRequest::from_body(JsonBody(body));
            } catch (const fotowell::app::ApiError&) {
            }
            break;
        default:
            read_settings_file(body);
    }
    return 0;
}
