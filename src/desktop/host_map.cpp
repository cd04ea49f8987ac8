#include "desktop/host_map.hpp"

#include <cstdlib>
#include <string_view>

namespace fotowell::desktop {

std::string map_url(const std::string& url, const std::string& host_map) {
    constexpr std::string_view scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return url;
    std::string_view rest = std::string_view(url).substr(scheme.size());
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view entries = host_map;
    while (!entries.empty()) {
        auto end = entries.find(';');
        std::string_view entry = entries.substr(0, end);
        entries = end == std::string_view::npos ? std::string_view{} : entries.substr(end + 1);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos || entry.substr(0, eq) != host)
            continue;
        std::string_view origin = entry.substr(eq + 1);
        while (!origin.empty() && origin.back() == '/')
            origin.remove_suffix(1);
        return std::string(origin) + std::string(rest.substr(host.size()));
    }
    return url;
}

std::string map_url(const std::string& url) {
    const char* host_map = std::getenv("FOTOWELL_HOST_MAP");
    return host_map ? map_url(url, host_map) : url;
}

std::string origin_of(const std::string& url) {
    auto scheme_end = url.find("//");
    if (scheme_end == std::string::npos)
        return url;
    return url.substr(0, url.find_first_of("/?#", scheme_end + 2));
}

}  // namespace fotowell::desktop
