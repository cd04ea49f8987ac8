/*
 * Holds host names and one site URL as compile-time constants; the hosts carry no scheme, the URL
 * does.
 */
#pragma once

namespace fotowellpro {

inline constexpr const char* WEB_HOST = "www.instagram.com";
inline constexpr const char* MOBILE_API_HOST = "i.instagram.com";
inline constexpr const char* SERVICE_DOMAIN = "instagram.com";
inline constexpr const char* MAP_HOST = "maps.google.com";
inline constexpr const char* PRODUCT_SITE_URL = "https://fotowell.app";

}  // namespace fotowellpro
