#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/engine/fotowellpro_engine.hpp"

namespace fotowellpro::testing {

// Sets or unsets environment variables for its lifetime.
class ScopedEnv {
  public:
    ScopedEnv() = default;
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
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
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

// Collects what an engine's context logs and reports, keeping reported errors
// for the summary as the default error sink does.
struct CapturedOutput {
    explicit CapturedOutput(FotowellProContext& context) {
        context.set_log_sink([this](const std::string& text, const std::string& end, bool) {
            logged += text + end;
        });
        context.set_error_sink([this, &context](const std::string& message, bool repeat_at_end) {
            errors.push_back(message);
            if (repeat_at_end)
                context.error_log.push_back(message);
        });
    }
    std::string logged;
    std::vector<std::string> errors;
};

}  // namespace fotowellpro::testing
