/*
 * Merges an immediate request and the earliest timed one. next_wake only reports when to wake,
 * while take_due consumes what is due.
 */
#include "velmora/platform/repaint_scheduler.hpp"

namespace velmora::platform {

void RepaintScheduler::request_at(TimePoint at) {
    if (!at_ || at < *at_) {
        at_ = at;
    }
}

std::optional<RepaintScheduler::TimePoint> RepaintScheduler::next_wake(TimePoint now) const {
    if (now_) {
        return now;
    }
    return at_;
}

bool RepaintScheduler::take_due(TimePoint now) {
    if (now_) {
        now_ = false;
        // One frame serves both requests, so a timed one already due goes too.
        if (at_ && *at_ <= now) {
            at_.reset();
        }
        return true;
    }
    if (at_ && *at_ <= now) {
        at_.reset();
        return true;
    }
    return false;
}

}  // namespace velmora::platform
