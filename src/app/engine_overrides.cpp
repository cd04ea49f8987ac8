/*
 * Applies the environment's changes to the engine settings. A changed clock speed installs a rate
 * controller whose clock reports time multiplied by the speed and divides its sleeps by it, so
 * both agree.
 */
#include "app/engine_overrides.hpp"

#include <memory>
#include <string>

#include "fotowellpro/engine/engine_settings.hpp"

namespace fotowell::app {
namespace {

// The system's clock and sleep, with time passing `speed` times faster.
class FastRateClock : public fotowellpro::RateClock {
  public:
    explicit FastRateClock(double speed) : speed_(speed), start_(system_.monotonic()) {}

    // At speed 60, ten real seconds after the start read as 600, and a sleep of 660 lasts 11.
    double monotonic() override { return (system_.monotonic() - start_) * speed_; }
    TimeOfDay local_time_of_day_in(double seconds) override {
        return system_.local_time_of_day_in(seconds / speed_);
    }
    void sleep(double seconds) override { system_.sleep(seconds / speed_); }

  private:
    // Must stay declared before start_, whose initialiser reads it.
    fotowellpro::SystemRateClock system_;
    double speed_;
    double start_;
};

}  // namespace

void apply_engine_overrides(const EngineOverrides& overrides,
                            fotowellpro::FotowellProSettings& settings) {
    if (overrides.request_timeout)
        settings.request_timeout = *overrides.request_timeout;
    if (overrides.rate_clock_speed != 1.0) {
        // Copied into the lambda, which may run after overrides is gone.
        const double speed = overrides.rate_clock_speed;
        settings.rate_controller = [speed](fotowellpro::FotowellProContext& context) {
            return std::make_unique<fotowellpro::RateController>(
                context, std::make_shared<FastRateClock>(speed));
        };
    }
}

}  // namespace fotowell::app
