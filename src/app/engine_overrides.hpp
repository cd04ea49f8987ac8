#pragma once

// Engine settings that the environment of the service program may change
// (RuntimeOptions reads them; values that are not positive numbers are ignored).
// Tests of a failing network cannot wait out the five-minute request time-out
// or the eleven-minute hold after a 429, so they shorten both.

#include <optional>

namespace fotowellpro {
struct FotowellProSettings;
}

namespace fotowell::app {

struct EngineOverrides {
    // FOTOWELL_REQUEST_TIMEOUT: seconds a request may go without progress.
    std::optional<double> request_timeout;
    // FOTOWELL_RATE_CLOCK_SPEED: how many times faster than real time the
    // rate controller's clock runs, so its waits shrink by that factor.
    double rate_clock_speed = 1.0;
};

void apply_engine_overrides(const EngineOverrides& overrides,
                            fotowellpro::FotowellProSettings& settings);

}  // namespace fotowell::app
