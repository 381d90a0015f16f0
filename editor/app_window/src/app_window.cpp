#include "velmora/app_window/app_window.hpp"

#include <iostream>
#include <utility>

#include "velmora/capture/capture_state.hpp"
#include "velmora/cli/startup_shell.hpp"

namespace velmora::app_window {

AppWindow::AppWindow(std::unique_ptr<app::VelmoraApp> app, std::ostream& report)
    : app_(std::move(app)), report_(report) {}

void AppWindow::frame(const platform::FrameEvents& events) {
    const platform::PlatformServices& services = app_->services().platform;
    if (app_->capture.on_frame_start(events, report_) == capture::CaptureStep::QuitNow) {
        app_->edit.unsaved = false;
        services.window.close();
    }
    cli::draw_startup_viewport();
    app_->capture.on_frame_end(services.window, services.repaint);
}

std::expected<std::unique_ptr<platform::WindowApp>, std::string> make_velmora_app(
    cli::RunGuiRequest request, platform::PlatformServices services) {
    auto app = app::VelmoraApp::with_settings(std::move(request.settings), request.document,
                                              app::program_services(services));
    if (request.capture.path) {
        app->arm_capture(std::move(*request.capture.path), request.capture.mode);
    }
    return std::make_unique<AppWindow>(std::move(app), std::cerr);
}

}  // namespace velmora::app_window
