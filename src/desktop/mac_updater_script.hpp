#pragma once
// The shell script that replaces the application bundle on macOS once the
// program has exited. Arguments: image, destination bundle (may be empty),
// relaunch "1"/"0", parent process id, log file.

#include <string>

namespace fotowell::desktop {

struct MacUpdaterScriptOptions {
    // Put before every absolute tool path; tests point it at stand-ins.
    std::string tool_prefix;
    // Where a bundle goes when the program did not run from one.
    std::string applications_dir = "/Applications";
};

std::string mac_updater_script(const MacUpdaterScriptOptions& options = {});

}  // namespace fotowell::desktop
