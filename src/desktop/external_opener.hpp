#pragma once
// Hands an address to the user's default browser.

#include <string>

namespace fotowell::desktop {

// Returns once the system's opener has been started; the address is passed
// as one argument, unexamined. Throws when the opener cannot be started.
void open_in_browser(const std::string& url);

}  // namespace fotowell::desktop
