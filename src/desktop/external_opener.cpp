/*
 * Gives the address to the platform's own opener: ShellExecuteW on Windows, /usr/bin/open on
 * macOS, xdg-open elsewhere.
 */
#include "desktop/external_opener.hpp"

#include "desktop/process_launch.hpp"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#include <system_error>
#endif

namespace fotowell::desktop {

void open_in_browser(const std::string& url) {
#if defined(_WIN32)
    // The length -1 makes the count include the ending null, so "abc" gives a size of 4.
    int size = MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, nullptr, 0);
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, wide.data(), size);
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32.
    if (result <= 32)
        throw std::system_error(int(GetLastError()), std::system_category(), "ShellExecute");
#elif defined(__APPLE__)
    start_detached_process({"/usr/bin/open", url});
#else
    start_detached_process({"xdg-open", url});
#endif
}

}  // namespace fotowell::desktop
