#pragma once

// How long the application's tests wait for another thread: a job on a
// lane (a phone plan by the real language module, a lane starting held
// jobs), the preview worker or the player's thread.

#include <chrono>
#include <thread>

namespace velmora::app::testing {

// A few milliseconds alone, but seconds on a loaded machine under the
// sanitizers. A limit, not a pause: a test that gets its answer goes on at
// once.
inline constexpr std::chrono::seconds kJobLimit{60};

// Calls `pred` until it holds, a millisecond apart; false past the job
// limit. A `pred` that polls (a frame, the job poller) polls each time.
template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + kJobLimit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace velmora::app::testing
