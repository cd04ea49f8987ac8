/*
 * Holds the one version text that the other files print and compare.
 */
#pragma once

namespace fotowell::app {

inline constexpr const char* APP_VERSION = "1.2.16";

}  // namespace fotowell::app
