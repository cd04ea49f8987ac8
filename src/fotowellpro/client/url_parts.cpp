/*
 * Cuts web addresses into their pieces and builds new ones from them by plain text search, without
 * decoding escapes. A parsed address serves as the base against which resolve_url completes a
 * relative location. Scheme and host come out in lower case, while authority, path and query keep
 * their spelling. The functions share no state.
 */
#include "fotowellpro/client/url_parts.hpp"

#include "fotowellpro/ascii.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace fotowellpro {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(ascii_tolower(c)); });
    return out;
}

}  // namespace

UrlParts parse_http_url(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        throw std::invalid_argument("Invalid URL '" + std::string(url) + "': no scheme supplied");
    UrlParts parts;
    parts.scheme = lower(url.substr(0, scheme_end));
    std::string_view rest = url.substr(scheme_end + 3);
    // The fragment goes first, so that a "/" or "?" inside it cannot be taken for the start of the
    // path or query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    auto authority_end = rest.find_first_of("/?");
    parts.authority = std::string(rest.substr(0, authority_end));
    if (parts.authority.empty())
        throw std::invalid_argument("Invalid URL '" + std::string(url) + "': no host supplied");
    std::string_view host = parts.authority;
    // User info ends at the last "@"; it stays in authority but not in host.
    if (auto at = host.rfind('@'); at != std::string_view::npos)
        host = host.substr(at + 1);
    // An IPv6 literal has colons of its own, so it is cut after the bracket: "[::1]:8080" gives
    // "[::1]".
    if (!host.empty() && host.front() == '[') {
        host = host.substr(0, host.find(']') + 1);
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    parts.host = lower(host);
    std::string_view path_query =
        authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    auto question = path_query.find('?');
    std::string_view path = path_query.substr(0, question);
    parts.path = path.empty() ? "/" : std::string(path);
    if (question != std::string_view::npos)
        parts.query = std::string(path_query.substr(question + 1));
    return parts;
}

std::string resolve_url(const UrlParts& base, std::string_view location) {
    if (location.find("://") != std::string_view::npos)
        return std::string(location);
    if (location.starts_with("//"))
        return base.scheme + ":" + std::string(location);
    if (location.starts_with("/"))
        return base.origin() + std::string(location);
    if (location.starts_with("?"))
        return base.origin() + base.path + std::string(location);
    // A relative path replaces what follows the last slash: from "/a/b", "c" gives "/a/c".
    auto slash = base.path.rfind('/');
    return base.origin() + base.path.substr(0, slash + 1) + std::string(location);
}

std::string append_query(std::string url, std::string_view encoded_query) {
    if (encoded_query.empty())
        return url;
    // "/p?x=1" with "y=2" becomes "/p?x=1&y=2"; "/p" becomes "/p?y=2".
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += encoded_query;
    return url;
}

}  // namespace fotowellpro
