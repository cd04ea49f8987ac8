/*
 * Stores cookies under domain, path and name, takes them from Set-Cookie values and picks those
 * that belong in a request's Cookie header. set_from_header settles a cookie's domain, path and
 * expiry first, because together they decide whether it is refused, deletes a stored cookie or
 * replaces one. header_for filters with the same domain and expiry checks. The caller passes the
 * current time to both, so the jar reads no clock.
 */
#include "fotowellpro/client/cookie_jar.hpp"

#include "fotowellpro/ascii.hpp"
#include "fotowellpro/c_locale.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

namespace fotowellpro {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && ascii_isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && ascii_isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(ascii_tolower(c)); });
    return out;
}

// Cuts at the last slash: "/a/b" gives "/a", while "/a" and a path without a slash give "/".
std::string default_path(std::string_view request_path) {
    auto slash = request_path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(request_path.substr(0, slash));
}

// A cookie expires at the very second of its date; one without a date never does.
bool is_expired(const Cookie& cookie, double now) {
    return cookie.expires && *cookie.expires <= now;
}

}  // namespace

bool domain_matches(const Cookie& cookie, std::string_view host) {
    if (cookie.domain.empty())
        return true;
    if (cookie.host_only || cookie.domain.front() != '.')
        return host == cookie.domain;
    std::string_view bare = std::string_view(cookie.domain).substr(1);
    return host == bare || (host.size() > cookie.domain.size() && host.ends_with(cookie.domain));
}

// The prefix must end at a path boundary: "/foo" covers "/foo" and "/foo/bar" but not "/foobar".
// The size test comes first, so the index that follows stays inside request_path.
bool path_matches(std::string_view cookie_path, std::string_view request_path) {
    if (!request_path.starts_with(cookie_path))
        return false;
    return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
           request_path[cookie_path.size()] == '/';
}

std::optional<double> parse_cookie_date(std::string_view text) {
    std::string copy(trim(text));
    // Day and month names are English whatever the user's locale.
    const CLocaleScope c_locale;
    std::tm tm{};
    for (const char* format : {"%a, %d %b %Y %H:%M:%S", "%a, %d-%b-%Y %H:%M:%S",
                               "%A, %d-%b-%y %H:%M:%S", "%a %b %d %H:%M:%S %Y"}) {
        // A failed attempt may leave some fields filled, so each format starts from a cleared
        // value.
        tm = {};
        // Success needs only the format to match, so trailing text such as " GMT" is ignored.
        // timegm then reads the fields as UTC, whatever the machine's time zone.
        if (strptime(copy.c_str(), format, &tm) != nullptr)
            return static_cast<double>(timegm(&tm));
    }
    return std::nullopt;
}

void CookieJar::set(std::string_view name, std::string_view value) {
    set_cookie(Cookie{std::string(name), std::string(value), "", "/", false, false, std::nullopt});
}

// Replaces a cookie with the same domain, path and name. The key is built before cookie is moved
// from.
void CookieJar::set_cookie(Cookie cookie) {
    Key key{cookie.domain, cookie.path, cookie.name};
    cookies_[std::move(key)] = std::move(cookie);
}

bool CookieJar::remove(std::string_view name, std::string_view domain, std::string_view path) {
    return cookies_.erase(Key{std::string(domain), std::string(path), std::string(name)}) > 0;
}

void CookieJar::remove_named(std::string_view name) {
    // The name is the last part of the key, so its cookies lie scattered through the map and every
    // entry must be looked at.
    std::erase_if(cookies_, [&](const auto& entry) { return entry.second.name == name; });
}

std::vector<Cookie> CookieJar::cookies() const {
    std::vector<Cookie> out;
    out.reserve(cookies_.size());
    for (const auto& [key, cookie] : cookies_)
        out.push_back(cookie);
    return out;
}

CookieJar::Mapping CookieJar::to_mapping() const {
    Mapping out;
    for (const auto& entry_of_jar : cookies_) {
        // A named reference, since clang 14 cannot capture structured bindings.
        const Cookie& cookie = entry_of_jar.second;
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const auto& entry) { return entry.first == cookie.name; });
        if (it == out.end())
            out.emplace_back(cookie.name, cookie.value);
        else
            it->second = cookie.value;
    }
    return out;
}

// Runs through the whole jar without stopping at the first hit, so it returns the same value as
// to_mapping. Expired cookies still count here.
std::optional<std::string> CookieJar::get(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [key, cookie] : cookies_)
        if (cookie.name == name)
            found = cookie.value;
    return found;
}

std::string CookieJar::header_for(const UrlParts& url, double now) const {
    std::vector<const Cookie*> matching;
    for (const auto& [key, cookie] : cookies_) {
        // Expired cookies are passed over but stay stored, as this method is const.
        if (is_expired(cookie, now) || !domain_matches(cookie, url.host) ||
            !path_matches(cookie.path, url.path) || (cookie.secure && url.scheme != "https"))
            continue;
        matching.push_back(&cookie);
    }
    // More specific paths first, as browsers send them.
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() > b->path.size();
    });
    std::string header;
    for (const Cookie* cookie : matching) {
        if (!header.empty())
            header += "; ";
        header += cookie->name + "=" + cookie->value;
    }
    return header;
}

void CookieJar::set_from_header(std::string_view header_value, const UrlParts& url, double now) {
    // Browsers drop a line holding control characters; a NUL or a line break
    // would otherwise end up inside the Cookie header of later requests.
    if (std::any_of(header_value.begin(), header_value.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t') || byte == 0x7f;
        }))
        return;
    std::string_view rest = header_value;
    auto semicolon = rest.find(';');
    // Without a semicolon the position is npos and substr takes the whole value.
    std::string_view pair = trim(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    // Splits at the first equals sign, so "id=a=b" has the name "id" and the value "a=b".
    auto equals = pair.find('=');
    if (equals == std::string_view::npos)
        return;
    Cookie cookie;
    cookie.name = std::string(trim(pair.substr(0, equals)));
    cookie.value = std::string(trim(pair.substr(equals + 1)));
    if (cookie.name.empty())
        return;
    // Without a Domain attribute the cookie goes back to exactly this host.
    cookie.domain = url.host;
    cookie.host_only = true;
    cookie.path = default_path(url.path);
    std::optional<double> max_age_expiry;
    // Unknown attributes are skipped, and a repeated one overrides the earlier. Max-Age is kept
    // apart until the loop ends, so its rank over Expires does not depend on their order.
    while (!rest.empty()) {
        semicolon = rest.find(';');
        std::string_view attribute = trim(rest.substr(0, semicolon));
        rest =
            semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        auto eq = attribute.find('=');
        std::string key = lower(trim(attribute.substr(0, eq)));
        std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : trim(attribute.substr(eq + 1));
        if (key == "domain" && !value.empty()) {
            std::string domain = lower(value);
            if (domain.front() == '.')
                domain.erase(0, 1);
            Cookie probe{"", "", "." + domain, "/", false, false, std::nullopt};
            if (domain.empty() || !domain_matches(probe, url.host))
                return;  // a server may not set cookies for hosts it does not cover
            cookie.domain = "." + domain;
            cookie.host_only = false;
        } else if (key == "path") {
            cookie.path = value.starts_with("/") ? std::string(value) : default_path(url.path);
        } else if (key == "max-age") {
            long long seconds = 0;
            // The number must fill the whole value: "60s" or an overflowing number is ignored and
            // leaves any Expires in force. With now at 1000, "3600" gives 4600, while "0" gives
            // 999, which counts as expired below.
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (error == std::errc() && end == value.data() + value.size())
                max_age_expiry = seconds <= 0 ? now - 1 : now + static_cast<double>(seconds);
        } else if (key == "expires") {
            // An unreadable date is ignored, leaving a session cookie unless another attribute
            // sets an expiry.
            if (auto when = parse_cookie_date(value))
                cookie.expires = *when;
        } else if (key == "secure") {
            cookie.secure = true;
        }
    }
    if (max_age_expiry)
        cookie.expires = max_age_expiry;  // Max-Age outranks Expires
    // Must follow the loop, since removal needs the final domain and path: a stored cookie of this
    // name under another domain or path stays.
    if (is_expired(cookie, now)) {
        remove(cookie.name, cookie.domain, cookie.path);
        return;
    }
    set_cookie(std::move(cookie));
}

}  // namespace fotowellpro
