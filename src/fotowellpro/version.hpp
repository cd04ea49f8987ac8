#pragma once

namespace fotowellpro {

// Version text of the engine package.
inline constexpr const char* ENGINE_VERSION = "4.15.1";

}  // namespace fotowellpro
