#pragma once
// The page side of the bridge. The script message channel lives in a script
// world of its own, seen only by a relay script in the top frame; the page
// gets window.fotowell.<operation>(...args), each returning a Promise of the
// operation's result object. Frames inside the page (another site's, say)
// cannot reach the channel at all.
//
// Calls and answers cross between the worlds as JSON text in DOM events, and
// the answer is parsed on the page's side, so the object keeps the key order
// the shell wrote.

#include <string>
#include <vector>

namespace fotowell::desktop {

inline constexpr const char* BRIDGE_CHANNEL = "fotowell";
inline constexpr const char* BRIDGE_WORLD = "fotowell-bridge";

// Runs in BRIDGE_WORLD: relays calls from the page to the channel and back.
std::string bridge_relay_script();

// Runs in the page's world: defines window.fotowell.
std::string bridge_page_script(const std::vector<std::string>& operations);

}  // namespace fotowell::desktop
