#include "app/error_wording.hpp"

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/text.hpp"

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace fotowell::app {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> FRIENDLY_MESSAGES{{
    {"ProfileNotExistsException",
     "No Instagram profile found with that username. Double-check the spelling."},
    {"PrivateProfileNotFollowedException",
     "This profile is private and the logged-in account does not follow it. Use an account that "
     "follows them."},
    {"LoginRequiredException",
     "Instagram requires you to be logged in for this content. Add a valid session on the Session "
     "Auth tab and try again."},
    {"LoginException", "Login/session problem. Re-authenticate on the Session Auth tab."},
    {"BadCredentialsException",
     "The saved session is invalid or expired. Re-authenticate on the Session Auth tab."},
    {"TooManyRequestsException",
     "Instagram is rate-limiting requests right now. Wait several minutes before trying again, and "
     "avoid running many downloads back-to-back."},
    {"ConnectionException",
     "Could not reach Instagram. Check your internet connection and try again."},
    {"QueryReturnedNotFoundException",
     "Instagram returned 'not found' for this target. It may have been deleted or made private."},
}};

std::string demangled(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string result = status == 0 && name ? name.get() : mangled;
    // The ABI tag namespace is an implementation detail, not part of the name.
    for (size_t at; (at = result.find("__cxx11::")) != std::string::npos;)
        result.erase(at, 9);
    return result;
}

}  // namespace

std::string error_type_name(const std::exception& error) {
    try {
        if (const auto* own = dynamic_cast<const fotowellpro::Error*>(&error))
            return own->type_name();
        return demangled(typeid(error).name());
    } catch (...) {
        return "exception";
    }
}

std::string friendly_error_message(const std::exception& error) {
    try {
        const std::string name = error_type_name(error);
        for (const auto& [type, message] : FRIENDLY_MESSAGES)
            if (type == name)
                return std::string(message);
        std::string message(fotowellpro::strip_space(error.what()));
        if (!message.empty())
            return message;
        return "Unexpected error (" + name + ").";
    } catch (...) {
        return "Unexpected error.";
    }
}

}  // namespace fotowell::app
