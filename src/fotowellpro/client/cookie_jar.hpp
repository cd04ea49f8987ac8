#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fotowellpro/client/url_parts.hpp"

namespace fotowellpro {

struct Cookie {
    std::string name;
    std::string value;
    // Empty: sent to every host. Leading ".": the domain and its subdomains.
    // Otherwise (host_only) exactly that host.
    std::string domain;
    std::string path = "/";
    bool host_only = false;
    bool secure = false;
    // Seconds since the epoch; absent for session cookies.
    std::optional<double> expires;
};

// A cookie jar kept by the client itself. Its order, by domain, then path, then
// name, is the order of every listing and decides which of several cookies with
// one name wins in a name-to-value mapping (the last).
class CookieJar {
  public:
    using Mapping = std::vector<std::pair<std::string, std::string>>;

    // A cookie for every host: no domain, path "/".
    void set(std::string_view name, std::string_view value);
    void set_cookie(Cookie cookie);
    bool remove(std::string_view name, std::string_view domain, std::string_view path);
    // Removes every cookie of that name, whatever its domain and path.
    void remove_named(std::string_view name);
    void clear() { cookies_.clear(); }

    std::vector<Cookie> cookies() const;
    // Name to value in jar order; a name keeps its first position and takes the
    // value of its last cookie.
    Mapping to_mapping() const;
    std::optional<std::string> get(std::string_view name) const;
    bool empty() const { return cookies_.empty(); }
    std::size_t size() const { return cookies_.size(); }

    // The Cookie header for a request, empty when no cookie applies.
    std::string header_for(const UrlParts& url, double now) const;
    // Takes one Set-Cookie value of a response to url, as browsers do: a Domain
    // that does not cover the host is refused, an expired cookie deletes its
    // namesake.
    void set_from_header(std::string_view header_value, const UrlParts& url, double now);

  private:
    using Key = std::tuple<std::string, std::string, std::string>;  // domain, path, name
    std::map<Key, Cookie> cookies_;
};

bool domain_matches(const Cookie& cookie, std::string_view host);
bool path_matches(std::string_view cookie_path, std::string_view request_path);
// Seconds since the epoch of an HTTP date such as "Wed, 21 Oct 2015 07:28:00 GMT".
std::optional<double> parse_cookie_date(std::string_view text);

}  // namespace fotowellpro
