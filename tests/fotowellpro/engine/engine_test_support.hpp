#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "support/scoped_env.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;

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

}  // namespace fotowell::testing
