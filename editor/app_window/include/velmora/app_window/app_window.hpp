#pragma once

// The application the editor's window runs: the application object's
// per-frame update, with the debug screen capture it arms.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "velmora/app/velmora_app.hpp"
#include "velmora/capture/capture_state.hpp"
#include "velmora/cli/run_gui.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/platform/platform_services.hpp"
#include "velmora/platform/window_app.hpp"

namespace velmora::app_window {

class AppWindow final : public platform::WindowApp {
  public:
    // The capture's lines go to `report`.
    AppWindow(std::unique_ptr<app::VelmoraApp> app, std::ostream& report);

    // The application's frame (VelmoraApp::ui), whose capture steps report
    // on `report`.
    void frame(const platform::FrameEvents& events) override;

    // Arms the debug capture: the screenshot is taken after the capture's
    // frames and the setup window stays closed. With a mode, the capture
    // fixture replaces the application's document, selection, lyrics, status
    // and editor mode.
    void arm_capture(std::filesystem::path path, std::optional<foundation::EditorMode> mode);

    [[nodiscard]] app::VelmoraApp& app() { return *app_; }
    [[nodiscard]] const capture::CaptureState& capture() const { return app_->frame.capture; }

  private:
    std::unique_ptr<app::VelmoraApp> app_;
    std::ostream& report_;
};

// The program's factory: the application object over the program's
// services (VelmoraApp::with_settings with the request's settings and
// document), with a debug capture armed when the request has a capture path
// (and its fixture installed when it has a mode as well). Capture lines go to
// standard error.
[[nodiscard]] std::expected<std::unique_ptr<platform::WindowApp>, std::string> make_velmora_app(
    cli::RunGuiRequest request, platform::PlatformServices services);

}  // namespace velmora::app_window
