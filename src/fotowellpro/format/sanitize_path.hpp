#pragma once

#include <array>
#include <string>
#include <string_view>

namespace fotowellpro {

// Device names that Windows refuses as file names, whatever the case and the
// extension.
inline constexpr std::array<std::string_view, 22> WINDOWS_RESERVED_NAMES = {
    "AUX",  "CON",  "NUL",  "PRN",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// True when the program is built for Windows, where the Windows rules always apply.
bool running_on_windows();

// Makes a value safe as one path component: a "/" becomes U+2215, a NUL U+2400
// and a leading "." U+2024. With force_windows_path, or on Windows, the characters Windows
// forbids become look-alikes, line breaks blanks, a reserved device name gets
// "_" after its root, and a single trailing dot becomes U+2024.
std::string sanitize_path(std::string_view text, bool force_windows_path = false);

}  // namespace fotowellpro
