#pragma once

// What a program learns from its environment, read once in its main and
// passed down from there. Nothing below the mains reads these variables, so a
// test builds this object in place of setting them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/engine_overrides.hpp"
#include "fotowellpro/client/host_map.hpp"

namespace fotowellpro {
struct FotowellProSettings;
class HttpTransport;
}  // namespace fotowellpro

namespace fotowell::app {

struct RuntimeOptions {
    // FOTOWELL_HOST_MAP: outside hosts sent to local fakes.
    fotowellpro::HostMap host_map;
    // FOTOWELL_DISABLE_PAUSE=1: no random pause before requests.
    bool pause_disabled = false;
    // FOTOWELL_REMOTE_CONFIG_URL when set (even empty: no fetch), else the
    // product site's document.
    std::string remote_config_url;
    // Where a download goes when the request names no folder: from HOME;
    // empty when no home folder is known.
    std::filesystem::path download_dir;
    // The configuration folder (session files, latest stamps) and the
    // settings file: from XDG_CONFIG_HOME or HOME (LOCALAPPDATA on Windows);
    // empty when neither is known.
    std::filesystem::path config_dir;
    std::filesystem::path settings_file;
    // Where an earlier release kept session files; none when unknown.
    std::optional<std::filesystem::path> old_sessions_dir;
    // FOTOWELL_REQUEST_TIMEOUT and FOTOWELL_RATE_CLOCK_SPEED.
    EngineOverrides engine_overrides;
    // FOTOWELL_PORT: the loopback port to serve on, 0 for any free one;
    // absent when unset or empty. A value that is no port leaves the reason
    // instead, so that only a program that serves fails on it.
    std::optional<int> port;
    std::optional<std::string> port_refusal;

    static RuntimeOptions from_environment();

    // The port to serve on, `fallback` when none is set. Throws
    // std::runtime_error with the refusal for a value that is no port.
    int port_or(int fallback) const;
};

// The settings every engine of a program starts from: the options' pause and
// overrides, with every request through `transport`, the program's one
// transport under the options' host map.
fotowellpro::FotowellProSettings engine_settings_for(
    const RuntimeOptions& options, std::shared_ptr<fotowellpro::HttpTransport> transport);

}  // namespace fotowell::app
