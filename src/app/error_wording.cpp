#include "app/error_wording.hpp"

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/json_lookup.hpp"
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

using namespace fotowellpro;

template <typename Kind>
bool is_exactly(const std::exception& error) {
    return typeid(error) == typeid(Kind);
}

struct Wording {
    bool (*matches)(const std::exception&);
    std::string_view message;
};

// Only the error's own kind is worded: a kind derived from a listed one, such
// as a two-factor request, says more in its own text than its base's wording.
constexpr std::array<Wording, 8> FRIENDLY_MESSAGES{{
    {is_exactly<ProfileNotExistsException>,
     "No Instagram profile found with that username. Double-check the spelling."},
    {is_exactly<PrivateProfileNotFollowedException>,
     "This profile is private and the logged-in account does not follow it. Use an account that "
     "follows them."},
    {is_exactly<LoginRequiredException>,
     "Instagram requires you to be logged in for this content. Add a valid session on the Session "
     "Auth tab and try again."},
    {is_exactly<LoginException>, "Login/session problem. Re-authenticate on the Session Auth tab."},
    {is_exactly<BadCredentialsException>,
     "The saved session is invalid or expired. Re-authenticate on the Session Auth tab."},
    {is_exactly<TooManyRequestsException>,
     "Instagram is rate-limiting requests right now. Wait several minutes before trying again, and "
     "avoid running many downloads back-to-back."},
    {is_exactly<ConnectionException>,
     "Could not reach Instagram. Check your internet connection and try again."},
    {is_exactly<QueryReturnedNotFoundException>,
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
    // So is the JSON library's versioned one.
    for (size_t at; (at = result.find("json_abi_v")) != std::string::npos;) {
        const size_t end = result.find("::", at);
        result.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    }
    return result;
}

// A missing or mistyped field of the service's answer that no check caught.
// The JSON library's own wording means nothing to a user, so only the field's
// name, where there is one, is kept.
std::string unreadable_answer(std::string_view detail) {
    std::string message = "Instagram's answer was not in the form this program expects";
    const std::size_t open = detail.find('\'');
    const std::size_t close = detail.rfind('\'');
    if (open != std::string_view::npos && close > open)
        message += " (field " + std::string(detail.substr(open, close - open + 1)) + " missing)";
    return message + ". Try again later.";
}

}  // namespace

std::string error_type_name(const std::exception& error) {
    try {
        if (const auto* own = dynamic_cast<const Error*>(&error))
            return own->type_name();
        return demangled(typeid(error).name());
    } catch (...) {
        return "exception";
    }
}

std::string friendly_error_message(const std::exception& error) {
    try {
        if (const auto* json = dynamic_cast<const Json::exception*>(&error))
            return unreadable_answer(json->id == 403 ? json->what() : "");
        if (is_exactly<MissingFieldError>(error))
            return unreadable_answer(error.what());
        for (const auto& [matches, message] : FRIENDLY_MESSAGES)
            if (matches(error))
                return std::string(message);
        std::string message(strip_space(error.what()));
        if (!message.empty())
            return message;
        return "Unexpected error (" + error_type_name(error) + ").";
    } catch (...) {
        return "Unexpected error.";
    }
}

}  // namespace fotowell::app
