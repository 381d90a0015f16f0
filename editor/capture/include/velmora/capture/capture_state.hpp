#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>

#include "velmora/platform/repaint.hpp"
#include "velmora/platform/window_app.hpp"
#include "velmora/platform/window_shell.hpp"

namespace velmora::capture {

// Frames drawn before the screenshot is asked for.
inline constexpr std::uint8_t kCaptureFrames = 30;

// What the frame does after the capture's start-of-frame step.
enum class CaptureStep : std::uint8_t {
    Continue,
    // The capture was written or failed: quit the program through the
    // application's own quit path, which clears the unsaved mark first, so the
    // unsaved-changes guard cannot hold the close back.
    QuitNow,
};

// A debug screen capture in progress: armed with a path, it lets a fixed
// number of frames draw, asks for a screenshot, writes the picture as a PNG
// once, reports on `report` and asks to quit.
class CaptureState {
  public:
    // Arms the capture; the application also closes its setup window.
    void arm(std::filesystem::path path);
    [[nodiscard]] bool armed() const { return path_.has_value(); }
    [[nodiscard]] std::uint8_t countdown() const { return countdown_; }

    // End of each frame: while the countdown runs, decrements it and asks for
    // the next frame; then requests the screenshot, once.
    void on_frame_end(platform::WindowShell& window, platform::Repaint& repaint);

    // Start of each frame: takes the first screenshot of `events` and the
    // path, writes the PNG and reports "velmora: debug screen capture written
    // to {path}" or "velmora: debug screen capture failed: {error}". A
    // screenshot without an armed path is dropped.
    [[nodiscard]] CaptureStep on_frame_start(const platform::FrameEvents& events,
                                             std::ostream& report);

  private:
    std::optional<std::filesystem::path> path_;
    std::uint8_t countdown_ = 0;
    bool requested_ = false;
};

}  // namespace velmora::capture
