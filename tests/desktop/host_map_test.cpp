/*
 * Checks that map_url swaps the origin of an https address when its host is in the map and
 * otherwise returns the address unchanged, and that origin_of keeps only scheme, host and port.
 */
#include "desktop/host_map.hpp"

#include <gtest/gtest.h>

namespace fotowell::testing {
namespace {

using namespace desktop;

TEST(HostMap, SendsMappedHttpsHostsToTheirOrigins) {
    // Spaces and letter case as a hand-written variable may have them: the
    // window reads the map exactly as the engine does.
    const std::string map =
        "api.example=http://127.0.0.1:1; WWW.Instagram.com = http://127.0.0.1:2/ ";
    // An address without a path gains a slash, and a slash ending the mapped origin is not
    // doubled. The host must match as a whole, so a longer name that merely begins with a mapped
    // one stays as it is, as does plain http.
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.instagram.com/accounts/login/?next=%2F",
         "http://127.0.0.1:2/accounts/login/?next=%2F"},
        {"https://api.example", "http://127.0.0.1:1/"},
        {"https://api.example?q=1", "http://127.0.0.1:1/?q=1"},
        {"https://www.instagram.com.evil.example/x", "https://www.instagram.com.evil.example/x"},
        {"http://www.instagram.com/x", "http://www.instagram.com/x"},
        {"https://other.example/x", "https://other.example/x"},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(map_url(url, map), expected) << url;
    EXPECT_EQ(map_url("https://api.example/x", ""), "https://api.example/x");
}

TEST(HostMap, OriginOfAnAddress) {
    EXPECT_EQ(origin_of("http://127.0.0.1:8000/static/x.js?v=1"), "http://127.0.0.1:8000");
    EXPECT_EQ(origin_of("http://127.0.0.1:8000"), "http://127.0.0.1:8000");
    EXPECT_EQ(origin_of("https://a.example?x#y"), "https://a.example");
}

}  // namespace
}  // namespace fotowell::testing
