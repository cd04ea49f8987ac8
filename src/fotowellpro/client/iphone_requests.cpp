/*
 * Builds the headers of mobile app requests and sends JSON queries to the mobile API host with
 * them. A query works on a copy of the context's session, fills it from iphone_headers and from
 * the cookies, and leaves the exchange and its retries to get_json. Answer headers that start with
 * ig-set- or x-ig-set- are written back to iphone_headers, so one answer shapes the headers of the
 * next query.
 */
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/random.hpp"

namespace fotowellpro {

namespace {

// Gives the offset in force at this moment, daylight saving included; places east of UTC are
// positive.
long local_utc_offset_seconds() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

// The cookie value with its surrounding quotes gone and backslash escapes
// decoded (the service writes commas as \054).
std::string unescape_cookie_value(std::string_view value) {
    // Strips all quotes at both ends, not just one pair; quotes further inside stay.
    while (!value.empty() && value.front() == '"')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == '"')
        value.remove_suffix(1);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[i + 1];
        if (next >= '0' && next <= '7') {
            int code = 0;
            std::size_t digits = 0;
            // Takes up to three octal digits. For \054 the code goes 0, 5, 44, which is the comma;
            // i then stands on the last digit and the loop's own step moves past it.
            while (digits < 3 && i + 1 + digits < value.size() && value[i + 1 + digits] >= '0' &&
                   value[i + 1 + digits] <= '7')
                code = code * 8 + (value[i + 1 + digits++] - '0');
            out += static_cast<char>(code);
            i += digits;
        } else if (next == 'x' && i + 3 < value.size() && std::isxdigit(value[i + 2]) &&
                   std::isxdigit(value[i + 3])) {
            out += static_cast<char>(std::stoi(std::string(value.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            // The two strings run in parallel: the position of a letter in the first picks its
            // character in the second.
            static const std::string_view from = "\\'\"abfnrtv";
            static const std::string_view to = "\\'\"\a\b\f\n\r\t\v";
            auto position = from.find(next);
            // An unknown escape keeps its backslash, and the next round copies the character after
            // it as ordinary text.
            if (position == std::string_view::npos) {
                out += '\\';
                continue;
            }
            out += to[position];
            ++i;
        }
    }
    return out;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would find a match for
// ever.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

HeaderMap default_iphone_headers() {
    // Wraps the offset into 0 to 86399. Five hours west is -18000; the remainder keeps its sign,
    // so adding a day gives 68400, and the last remainder brings offsets that were already
    // positive back into range.
    long offset = ((local_utc_offset_seconds() % 86400) + 86400) % 86400;
    // The connection speed and x-pigeon-session-id are drawn at random in each call, so separately
    // built maps do not share them.
    return HeaderMap{
        {"User-Agent",
         "Instagram 361.0.0.35.82 (iPad13,8; iOS 18_0; en_US; en-US; scale=2.00; 2048x2732; "
         "674117118) AppleWebKit/420+"},
        {"x-ads-opt-out", "1"},
        {"x-bloks-is-panorama-enabled", "true"},
        {"x-bloks-version-id", "16b7bd25c6c06886d57c4d455265669345a2d96625385b8ee30026ac2dc5ed97"},
        {"x-fb-client-ip", "True"},
        {"x-fb-connection-type", "wifi"},
        {"x-fb-http-engine", "Liger"},
        {"x-fb-server-cluster", "True"},
        {"x-fb", "1"},
        {"x-ig-abr-connection-speed-kbps", "2"},
        {"x-ig-app-id", "124024574287414"},
        {"x-ig-app-locale", "en-US"},
        {"x-ig-app-startup-country", "US"},
        {"x-ig-bandwidth-speed-kbps", "0.000"},
        {"x-ig-capabilities", "36r/F/8="},
        {"x-ig-connection-speed", std::to_string(random_int(1000, 20000)) + "kbps"},
        {"x-ig-connection-type", "WiFi"},
        {"x-ig-device-locale", "en-US"},
        {"x-ig-mapped-locale", "en-US"},
        {"x-ig-timezone-offset", std::to_string(offset)},
        {"x-ig-www-claim", "0"},
        {"x-pigeon-session-id", uuid4()},
        {"x-tigon-is-retry", "False"},
        {"x-whatsapp", "0"},
    };
}

Json FotowellProContext::get_iphone_json(const std::string& path, const Json& params) {
    auto session = copy_session(*session_, request_timeout);
    session->headers.set("ig-intended-user-id", user_id ? *user_id : "None");
    double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char rawclienttime[64];
    // Unlike printf, to_chars never takes the locale's decimal comma.
    const auto written = std::to_chars(rawclienttime, rawclienttime + sizeof rawclienttime, now,
                                       std::chars_format::fixed, 6);
    session->headers.set("x-pigeon-rawclienttime", std::string(rawclienttime, written.ptr));
    // Laid on last, so values in iphone_headers, including those learned from earlier answers,
    // replace the session's own and the two set just above.
    session->headers.update(iphone_headers);

    // Lookups go to this snapshot because the loop below removes cookies from the jar: ig_did
    // serves three headers, and removing it for one must not hide it from the next.
    const auto snapshot = session->cookies.to_mapping();
    auto cookie_value = [&](std::string_view name) -> std::optional<std::string> {
        for (const auto& [cookie, value] : snapshot)
            if (cookie == name)
                return value;
        return std::nullopt;
    };
    static const std::pair<const char*, const char*> transfers[] = {
        {"x-mid", "mid"},
        {"ig-u-ds-user-id", "ds_user_id"},
        {"x-ig-device-id", "ig_did"},
        {"x-ig-family-device-id", "ig_did"},
        {"family_device_id", "ig_did"},
    };
    for (const auto& [header, cookie] : transfers) {
        auto value = cookie_value(cookie);
        if (!value)
            continue;
        // A header that is already there, for instance from an earlier answer, wins over the
        // cookie, and the cookie then leaves the jar.
        if (!session->headers.contains(header))
            session->headers.set(header, *value);
        else
            session->cookies.remove_named(cookie);
    }
    if (auto rur = cookie_value("rur")) {
        if (!session->headers.contains("ig-u-rur"))
            session->headers.set("ig-u-rur", unescape_cookie_value(*rur));
        else
            session->cookies.remove_named("rur");
    }
    // Erased after iphone_headers was laid on, so neither that map nor the copied session can
    // bring these back.
    for (const char* name : {"Host", "Origin", "X-Instagram-AJAX", "X-Requested-With", "Referer"})
        session->headers.erase(name);
    // With an authorization header the query starts out with an empty jar; what was copied from
    // cookies into headers above still goes along.
    if (session->headers.contains("authorization"))
        session->cookies.clear();

    HeaderList response_headers;
    // Throws when the query fails, so the headers below are learned from successful answers only.
    Json result = get_json(path, params, MOBILE_API_HOST, session, &response_headers);
    session->close();
    // For example, ig-set-ig-u-rur is stored as ig-u-rur, and x-ig-set-www-claim as
    // x-ig-www-claim.
    for (const auto& [name, value] : response_headers) {
        if (name.starts_with("ig-set-"))
            iphone_headers.set(replace_all(name, "ig-set-", ""), value);
        else if (name.starts_with("x-ig-set-"))
            iphone_headers.set(replace_all(name, "x-ig-set-", "x-ig-"), value);
    }
    return result;
}

}  // namespace fotowellpro
