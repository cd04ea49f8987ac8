/*
 * Rewrites addresses through a map parsed afresh each time, and cuts them down to their origin.
 */
#include "desktop/host_map.hpp"

#include "fotowellpro/client/host_map.hpp"

namespace fotowell::desktop {

std::string map_url(const std::string& url, const std::string& host_map) {
    return fotowellpro::HostMap::parse(host_map).map(url);
}

std::string origin_of(const std::string& url) {
    auto scheme_end = url.find("//");
    if (scheme_end == std::string::npos)
        return url;
    return url.substr(0, url.find_first_of("/?#", scheme_end + 2));
}

}  // namespace fotowell::desktop
