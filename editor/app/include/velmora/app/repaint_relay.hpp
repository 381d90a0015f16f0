#pragma once

#include <chrono>
#include <mutex>

#include "velmora/platform/repaint.hpp"

namespace velmora::app {

// The repaint handle the application gives its jobs and workers. Their
// threads may finish after the window is gone, so they never hold the
// window's own Repaint: this relay forwards to it until the application cuts
// it off, and drops every request after that. Thread-safe.
class RepaintRelay final : public platform::Repaint {
  public:
    explicit RepaintRelay(platform::Repaint& target) : target_(&target) {}

    void request_repaint() override;
    void request_repaint_after(std::chrono::nanoseconds delay) override;

    // From now on requests go nowhere; a request being forwarded is waited for.
    void cut_off();

  private:
    std::mutex mutex_;
    platform::Repaint* target_;
};

}  // namespace velmora::app
