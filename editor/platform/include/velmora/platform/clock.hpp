/*
 * Gives callers the time through an interface, so a fake can replace the system's clocks. The
 * steady time never runs backwards and suits intervals, while the system time may jump when the
 * clock is adjusted.
 */
#pragma once

#include <chrono>

namespace velmora::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::chrono::steady_clock::time_point steady_now() const = 0;
    [[nodiscard]] virtual std::chrono::system_clock::time_point utc_now() const = 0;
};

// The system's clocks.
class SystemClock final : public Clock {
  public:
    [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::now();
    }
    [[nodiscard]] std::chrono::system_clock::time_point utc_now() const override {
        return std::chrono::system_clock::now();
    }
};

}  // namespace velmora::platform
