#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::platform {

// A picture of the window: RGBA rows from the top.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// What happened to the window since the previous frame.
struct FrameEvents {
    // The system's close box or a close command: the window closes after this
    // frame unless the frame cancels it.
    bool close_requested = false;
    std::optional<Screenshot> screenshot;
};

// The application a window runs: one call per frame, inside the toolkit's
// frame on the UI thread.
class WindowApp {
  public:
    virtual ~WindowApp() = default;
    virtual void frame(const FrameEvents& events) = 0;
};

}  // namespace velmora::platform
