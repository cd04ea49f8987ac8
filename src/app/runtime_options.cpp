/*
 * Gathers the program's environment variables into one options object and derives engine settings
 * from it. Bad input is held back until it matters: an unusable number counts as unset, a folder
 * that cannot be found stays empty, and a bad port is kept as a message that port_or throws.
 */
#include "app/runtime_options.hpp"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "app/download_dir.hpp"
#include "app/session_migration.hpp"
#include "app/settings_store.hpp"
#include "fotowellpro/engine/config_dir.hpp"
#include "fotowellpro/engine/engine_settings.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/paths.hpp"

namespace fotowell::app {

namespace {

// Keeps unset apart from set but empty, which the remote configuration address relies on: only an
// unset variable gets the default address.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<double> positive_number(const char* name) {
    const std::optional<std::string> text = variable(name);
    if (!text || text->empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    // Text left after the number, as in "5s", refuses it. Writing !(value > 0) also refuses NaN,
    // which a test for value <= 0 would let through.
    if (*end != '\0' || !(value > 0))
        return std::nullopt;
    return value;
}

// The port a variable names, or why it names none.
void read_port(const char* name, std::optional<int>& port, std::optional<std::string>& refusal) {
    const std::optional<std::string> text = variable(name);
    if (!text || text->empty())
        return;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good port.
    errno = 0;
    const long value = std::strtol(text->c_str(), &end, 10);
    // "0" and "65535" pass; "70000", "-1" and "8080x" are refused.
    if (errno != 0 || *end != '\0' || value < 0 || value > 65535)
        refusal = std::string(name) + " is not a port: " + *text;
    else
        port = static_cast<int>(value);
}

// A folder that cannot be named stays empty: only a use that needs it fails.
template <class Field, class Read>
void read_folder(Field& field, Read read) {
    try {
        field = read();
    } catch (const std::exception&) {
    }
}

}  // namespace

RuntimeOptions RuntimeOptions::from_environment() {
    RuntimeOptions options;
    options.host_map = fotowellpro::HostMap::parse(variable("FOTOWELL_HOST_MAP").value_or(""));
    // Only the exact text "1" turns the pause off; "true" does not.
    options.pause_disabled = variable("FOTOWELL_DISABLE_PAUSE") == "1";
    read_port("FOTOWELL_PORT", options.port, options.port_refusal);
    options.remote_config_url =
        variable("FOTOWELL_REMOTE_CONFIG_URL")
            .value_or(std::string(fotowellpro::PRODUCT_SITE_URL) + "/desktop/config.json");
    // Each folder is read in its own call, so one failure does not stop the others.
    read_folder(options.download_dir,
                [] { return get_default_download_dir(fotowellpro::home_dir()); });
    read_folder(options.config_dir, fotowellpro::_get_config_dir);
    read_folder(options.settings_file, get_fotowell_config_path);
    read_folder(options.old_sessions_dir, app::old_sessions_dir);
    options.engine_overrides.request_timeout = positive_number("FOTOWELL_REQUEST_TIMEOUT");
    options.engine_overrides.rate_clock_speed =
        positive_number("FOTOWELL_RATE_CLOCK_SPEED").value_or(1.0);
    return options;
}

int RuntimeOptions::port_or(int fallback) const {
    // Tested first, so a bad value is reported instead of being hidden by the fallback. A port of
    // 0 counts as set and is returned.
    if (port_refusal)
        throw std::runtime_error(*port_refusal);
    return port.value_or(fallback);
}

fotowellpro::FotowellProSettings engine_settings_for(
    const RuntimeOptions& options, std::shared_ptr<fotowellpro::HttpTransport> transport) {
    fotowellpro::FotowellProSettings settings;
    settings.sleep = !options.pause_disabled;
    apply_engine_overrides(options.engine_overrides, settings);
    settings.transport = std::move(transport);
    return settings;
}

}  // namespace fotowell::app
