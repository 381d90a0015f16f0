/*
 * Takes one screenshot of the running program and tells the application when to quit. Once armed,
 * on_frame_end counts frames down and asks the window for the picture; a later frame's events
 * bring it to on_frame_start, which writes the file. The armed path ties the two together: when it
 * has been taken, both do nothing until arm is called again.
 */
#include "velmora/capture/capture_state.hpp"

#include <expected>
#include <string>

#include <fmt/format.h>

#include "velmora/base/checked.hpp"
#include "velmora/base/try.hpp"
#include "velmora/image/png.hpp"

namespace velmora::capture {

namespace {

std::expected<void, std::string> write_screenshot(const std::filesystem::path& path,
                                                  const platform::Screenshot& shot) {
    // The sizes can be negative; the checked cast turns -1 into an error instead of a huge
    // unsigned width.
    const auto width = base::checked_cast<std::uint32_t>(shot.width, "screenshot width");
    const auto height = base::checked_cast<std::uint32_t>(shot.height, "screenshot height");
    if (!width) {
        return std::unexpected(width.error().display());
    }
    if (!height) {
        return std::unexpected(height.error().display());
    }
    return image::write_png_rgba(path, *width, *height, shot.rgba);
}

}  // namespace

void CaptureState::arm(std::filesystem::path path) {
    path_ = std::move(path);
    countdown_ = kCaptureFrames;
    requested_ = false;
}

void CaptureState::on_frame_end(platform::WindowShell& window, platform::Repaint& repaint) {
    if (!path_ || requested_) {
        return;
    }
    // From 30, calls 1 to 30 count down and call 31 requests the screenshot.
    if (countdown_ > 0) {
        --countdown_;
        // The countdown moves only when a frame ends, so each step asks for another frame rather
        // than waiting for input to cause one.
        repaint.request_repaint();
        return;
    }
    window.request_screenshot();
    requested_ = true;
}

CaptureStep CaptureState::on_frame_start(const platform::FrameEvents& events,
                                         std::ostream& report) {
    if (!events.screenshot) {
        return CaptureStep::Continue;
    }
    // Emptying path_ before the write makes this a single attempt, even when the write fails.
    std::optional<std::filesystem::path> path = std::exchange(path_, std::nullopt);
    if (!path) {
        return CaptureStep::Continue;
    }
    const auto written = write_screenshot(*path, *events.screenshot);
    if (written) {
        report << fmt::format("velmora: debug screen capture written to {}\n", path->string());
    } else {
        report << fmt::format("velmora: debug screen capture failed: {}\n", written.error());
    }
    report.flush();
    return CaptureStep::QuitNow;
}

}  // namespace velmora::capture
