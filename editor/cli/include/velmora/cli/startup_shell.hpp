#pragma once

// The application the window runs until the editor's own takes its place:
// a white window that can take the debug screen capture.

#include <ostream>

#include "velmora/capture/capture_state.hpp"
#include "velmora/cli/run_gui.hpp"
#include "velmora/platform/platform_services.hpp"
#include "velmora/platform/window_app.hpp"

namespace velmora::cli {

class StartupShell final : public platform::WindowApp {
  public:
    // Arms the capture when the request has a capture path; the capture's
    // lines go to `report`.
    StartupShell(const RunGuiRequest& request, platform::PlatformServices services,
                 std::ostream& report);

    // The capture's start-of-frame step (closing the window once it asks to
    // quit), the white viewport, then the capture's end-of-frame step.
    void frame(const platform::FrameEvents& events) override;

  private:
    platform::PlatformServices services_;
    std::ostream& report_;
    capture::CaptureState capture_;
};

// The start-up viewport: the whole window painted white.
void draw_startup_viewport();

// A factory of StartupShell reporting to `report`.
[[nodiscard]] AppFactory startup_shell_factory(std::ostream& report);

}  // namespace velmora::cli
