#pragma once
// Time as the shell's waits see it, so tests can run them without waiting.

#include <chrono>

namespace fotowell::desktop {

class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SystemClock : public Clock {
  public:
    time_point now() override;
    void sleep_for(std::chrono::milliseconds duration) override;
};

}  // namespace fotowell::desktop
