/*
 * Uses the monotonic clock, so setting the system time does not disturb measured waits.
 */
#include "desktop/clock.hpp"

#include <thread>

namespace fotowell::desktop {

Clock::time_point SystemClock::now() {
    return std::chrono::steady_clock::now();
}

void SystemClock::sleep_for(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace fotowell::desktop
