#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace velmora::platform {

// Asks the window for a frame. Thread-safe.
class Repaint {
  public:
    virtual ~Repaint() = default;
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(std::chrono::nanoseconds delay) = 0;
};

// The cross-thread side of the window's repaint requests: any thread lowers
// one atomic earliest deadline and wakes the event loop; the loop takes the
// deadline when it wakes.
class RepaintSignal final : public Repaint {
  public:
    using Clock = std::chrono::steady_clock;

    // `wake` must be callable from any thread (glfwPostEmptyEvent).
    explicit RepaintSignal(std::function<void()> wake);

    void request_repaint() override;
    void request_repaint_after(std::chrono::nanoseconds delay) override;

    // The earliest deadline requested since the last take, if any.
    [[nodiscard]] std::optional<Clock::time_point> take();

  private:
    static constexpr std::int64_t kNone = INT64_MAX;
    std::function<void()> wake_;
    std::atomic<std::int64_t> earliest_{kNone};  // steady clock, nanoseconds
};

}  // namespace velmora::platform
