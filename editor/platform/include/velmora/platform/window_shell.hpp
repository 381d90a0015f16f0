#pragma once

#include <string_view>

namespace velmora::platform {

// The window's commands. They are queued during a frame and carried out after
// it, in order.
class WindowShell {
  public:
    virtual ~WindowShell() = default;
    virtual void set_title(std::string_view title) = 0;
    // Raises a close request, seen by the next frame like the system's close box.
    virtual void close() = 0;
    // Keeps the window open after this frame's close request.
    virtual void cancel_close() = 0;
    virtual void minimise() = 0;
    virtual void maximise() = 0;
    virtual void restore() = 0;
    [[nodiscard]] virtual bool is_maximised() const = 0;
    // Moves the window by a pointer drag's travel, in points.
    virtual void move_by(float dx, float dy) = 0;
    // The next frame's events carry a picture of this frame.
    virtual void request_screenshot() = 0;
    // Screen pixels per point.
    [[nodiscard]] virtual float content_scale() const = 0;
};

}  // namespace velmora::platform
