#pragma once

#include <string>
#include <string_view>

namespace fotowellpro {

// The pieces of an absolute http(s) address the client needs for cookies,
// redirects and the host map. Fragments are dropped.
struct UrlParts {
    std::string scheme;     // lower case
    std::string authority;  // host with optional ":port", as written
    std::string host;       // lower case, without port
    std::string path;       // starts with "/"; "/" when the address has none
    std::string query;      // without "?"; empty when absent

    std::string origin() const { return scheme + "://" + authority; }
    std::string path_and_query() const { return query.empty() ? path : path + "?" + query; }
    std::string str() const { return origin() + path_and_query(); }
};

// Throws std::invalid_argument when the text is not an absolute address.
UrlParts parse_http_url(std::string_view url);

// The address a Location value points to, seen from base.
std::string resolve_url(const UrlParts& base, std::string_view location);

// Appends an encoded query to an address that may already carry one.
std::string append_query(std::string url, std::string_view encoded_query);

}  // namespace fotowellpro
