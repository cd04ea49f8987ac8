/*
 * Changes environment variables and puts them back on destruction. set() records a variable's
 * state before first touching it, and the destructor replays those records. The environment
 * belongs to the whole process, so objects changing the same name must end in reverse order of
 * their changes.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace fotowell::testing {

// Sets or unsets environment variables for its lifetime; each gets back its
// earlier value, or its absence, at the end.
class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
        set(name, value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    ScopedEnv& set(const std::string& name, const std::optional<std::string>& value) {
        // Only the first call per name records: with 1 outside, setting 2 and then 3 still
        // restores 1.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            // Copied into a string because setenv may invalidate the pointer from getenv; nullopt
            // marks a variable that was unset, as distinct from empty.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
        return *this;
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace fotowell::testing
