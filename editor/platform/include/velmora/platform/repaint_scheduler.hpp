#pragma once

#include <chrono>
#include <optional>

namespace velmora::platform {

// When the next frame is due, from "now" requests and requests for an instant.
// Requests for instants merge into the earliest; a "now" request is kept
// apart, so a later instant survives the frame it causes. Pure: the caller
// brings the time.
class RepaintScheduler {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void request_now() { now_ = true; }
    void request_at(TimePoint at);

    // The instant to wake for: the earliest request (a "now" request is the
    // given instant), or none.
    [[nodiscard]] std::optional<TimePoint> next_wake(TimePoint now) const;

    // Whether a frame is due at `now`; if so, consumes the requests it serves.
    [[nodiscard]] bool take_due(TimePoint now);

  private:
    bool now_ = false;
    std::optional<TimePoint> at_;
};

}  // namespace velmora::platform
