#pragma once

// The one-line message the UI shows for an error that ended a job.

#include <exception>
#include <string>

namespace fotowell::app {

// The name of the error's most derived type. Engine errors give their own
// stable name (e.g. "LoginException"); other exceptions give their demangled C++
// name without inline ABI namespaces (e.g. "std::runtime_error",
// "std::filesystem::filesystem_error"). Never throws.
std::string error_type_name(const std::exception& error);

// The wording for the error's own kind of engine error (a kind derived from it
// is not worded as it), else the error's trimmed text, else "Unexpected error
// ({type name})." A field missing from the service's answer, or a JSON library
// error, is worded without the library's text. Never throws.
std::string friendly_error_message(const std::exception& error);

}  // namespace fotowell::app
