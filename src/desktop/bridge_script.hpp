#pragma once
// The page side of the bridge: a script run before the page's own scripts
// that defines window.fotowell.<operation>(...args), each returning a Promise
// of the operation's result object. Calls travel as JSON text over the script
// message channel; the answer comes back as JSON text and is parsed here, so
// the object keeps the key order the shell wrote.

#include <string>
#include <vector>

namespace fotowell::desktop {

inline constexpr const char* BRIDGE_CHANNEL = "fotowell";

std::string bridge_script(const std::vector<std::string>& operations);

}  // namespace fotowell::desktop
