/*
 * Translates addresses between canonical https hosts and the origins that serve them instead.
 * parse feeds the pairs of a text to add; map and unmap then take the first entry that fits, so
 * earlier entries win. An address that no entry fits comes back unchanged.
 */
#include "fotowellpro/client/host_map.hpp"

#include <stdexcept>

#include "fotowellpro/client/header_map.hpp"
#include "fotowellpro/client/url_parts.hpp"

namespace fotowellpro {

namespace {

// Trailing slashes go too, so that an origin and the path appended to it do not join with a double
// slash.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '/'))
        text.remove_suffix(1);
    return text;
}

// Keeps an origin ending in ":80" from matching an address that goes on as ":8080".
bool is_boundary(std::string_view rest) {
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

HostMap HostMap::parse(std::string_view text) {
    HostMap map;
    while (!text.empty()) {
        auto semicolon = text.find(';');
        std::string_view entry = text.substr(0, semicolon);
        text =
            semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
        auto equals = entry.find('=');
        // Entries without "=" are skipped, as are those with an empty side, so a stray semicolon
        // does no harm.
        if (equals == std::string_view::npos)
            continue;
        std::string_view host = trim(entry.substr(0, equals));
        std::string_view origin = trim(entry.substr(equals + 1));
        if (!host.empty() && !origin.empty())
            map.add(std::string(host), std::string(origin));
    }
    return map;
}

void HostMap::add(std::string host, std::string origin) {
    // map compares hosts exactly, so their case is settled here.
    for (auto& c : host)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    entries_.emplace_back(std::move(host), std::move(origin));
}

std::string HostMap::map(std::string_view canonical_url) const {
    if (entries_.empty())
        return std::string(canonical_url);
    UrlParts parts;
    try {
        parts = parse_http_url(canonical_url);
    } catch (const std::invalid_argument&) {
        return std::string(canonical_url);
    }
    // A colon in the authority, as with an explicit port, leaves the address unmapped.
    if (parts.scheme != "https" || parts.authority.find(':') != std::string::npos)
        return std::string(canonical_url);
    for (const auto& [host, origin] : entries_)
        if (parts.host == host)
            return origin + parts.path_and_query();
    return std::string(canonical_url);
}

std::string HostMap::unmap(std::string_view actual_url) const {
    for (const auto& [host, origin] : entries_) {
        if (actual_url.size() >= origin.size() &&
            iequals(actual_url.substr(0, origin.size()), origin) &&
            is_boundary(actual_url.substr(origin.size())))
            return "https://" + host + std::string(actual_url.substr(origin.size()));
    }
    return std::string(actual_url);
}

}  // namespace fotowellpro
