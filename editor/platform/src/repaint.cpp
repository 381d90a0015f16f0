/*
 * Keeps one atomic deadline, the earliest requested since the last take, so that threads can ask
 * for a repaint without a lock. A request stores its deadline and then calls the wake function;
 * the receiver collects it with take.
 */
#include "velmora/platform/repaint.hpp"

#include <algorithm>

namespace velmora::platform {

RepaintSignal::RepaintSignal(std::function<void()> wake) : wake_(std::move(wake)) {}

void RepaintSignal::request_repaint() {
    request_repaint_after(std::chrono::nanoseconds(0));
}

void RepaintSignal::request_repaint_after(std::chrono::nanoseconds delay) {
    // Nothing waits longer than a day; the clamp keeps the sum in range.
    delay = std::clamp(delay, std::chrono::nanoseconds(0),
                       std::chrono::nanoseconds(std::chrono::hours(24)));
    const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                Clock::now().time_since_epoch() + delay)
                                .count();
    std::int64_t current = earliest_.load(std::memory_order_relaxed);
    // A failed exchange reloads `current`, so the loop ends once this deadline is stored or
    // another thread's is as early.
    while (at < current &&
           !earliest_.compare_exchange_weak(current, at, std::memory_order_acq_rel)) {
    }
    // Waking comes after the store, so the woken side finds the deadline.
    if (wake_) {
        wake_();
    }
}

std::optional<RepaintSignal::Clock::time_point> RepaintSignal::take() {
    // Reading and clearing in one step loses no request that arrives meanwhile.
    const std::int64_t at = earliest_.exchange(kNone, std::memory_order_acq_rel);
    if (at == kNone) {
        return std::nullopt;
    }
    return Clock::time_point(std::chrono::nanoseconds(at));
}

}  // namespace velmora::platform
