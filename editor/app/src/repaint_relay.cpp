/*
 * Forwards repaint requests to a target under one mutex; cut_off takes the same mutex, so once it
 * returns no request reaches the target.
 */
#include "velmora/app/repaint_relay.hpp"

namespace velmora::app {

void RepaintRelay::request_repaint() {
    const std::scoped_lock lock(mutex_);
    if (target_ != nullptr) {
        target_->request_repaint();
    }
}

void RepaintRelay::request_repaint_after(std::chrono::nanoseconds delay) {
    const std::scoped_lock lock(mutex_);
    if (target_ != nullptr) {
        target_->request_repaint_after(delay);
    }
}

void RepaintRelay::cut_off() {
    const std::scoped_lock lock(mutex_);
    target_ = nullptr;
}

}  // namespace velmora::app
