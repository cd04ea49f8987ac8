// Feeds arbitrary Set-Cookie lines, one per input line, into a cookie jar as
// answers of one of a few addresses. Whatever the jar takes must fit in the
// Cookie header of a later request without breaking its line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fotowellpro/client/cookie_jar.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<fotowellpro::UrlParts, 4> addresses{
        fotowellpro::parse_http_url("https://www.instagram.com/"),
        fotowellpro::parse_http_url("https://i.instagram.com/api/v1/users/web_profile_info/"),
        fotowellpro::parse_http_url("http://127.0.0.1:8080/a/b?c=d"),
        fotowellpro::parse_http_url("https://sub.example.co.uk/x")};
    constexpr double now = 1.7e9;
    auto [selector, lines] = fuzz::take_selector({reinterpret_cast<const char*>(data), size});
    const fotowellpro::UrlParts& url = addresses[selector % addresses.size()];
    fotowellpro::CookieJar jar;
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        jar.set_from_header(line, url, now);
        fotowellpro::parse_cookie_date(line);
        lines.remove_prefix(std::min(end + 1, lines.size()));
    }
    for (const auto& address : addresses) {
        const std::string header = jar.header_for(address, now);
        if (header.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            fuzz::fail("a Cookie header that breaks its line");
    }
    for (const auto& [name, value] : jar.to_mapping())
        if (jar.get(name) != value)
            fuzz::fail("the jar's mapping and lookup disagree");
    return 0;
}
