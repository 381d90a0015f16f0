/*
 * Runs the application object as a platform window and can put a debug capture in charge of its
 * start state. make_velmora_app builds the application from the request, wraps it in an AppWindow
 * and arms the capture before a frame has run. Frames then go straight to the application, whose
 * own frame state holds the capture armed here.
 */
#include "velmora/app_window/app_window.hpp"

#include <iostream>
#include <memory>
#include <utility>

#include "velmora/capture/capture_fixture.hpp"

namespace velmora::app_window {

AppWindow::AppWindow(std::unique_ptr<app::VelmoraApp> app, std::ostream& report)
    : app_(std::move(app)), report_(report) {}

void AppWindow::frame(const platform::FrameEvents& events) {
    app_->ui(events, report_);
}

void AppWindow::arm_capture(std::filesystem::path path,
                            std::optional<foundation::EditorMode> mode) {
    app_->frame.capture.arm(std::move(path));
    app_->panels.show_setup = false;
    if (!mode) {
        return;
    }
    // Built before the document is replaced, because the fixture copies its cast from the one
    // still in place.
    capture::CaptureFixture fixture = capture::capture_fixture(*app_->document, *mode);
    app_->document = std::make_shared<score::ScoreDocument>(std::move(fixture.document));
    app_->selection = {fixture.selected};
    app_->lyrics_text = std::move(fixture.lyrics_text);
    app_->status = std::move(fixture.status);
    app_->editor_mode = fixture.mode;
    app_->previous_editor_mode = fixture.mode;
}

std::expected<std::unique_ptr<platform::WindowApp>, std::string> make_velmora_app(
    cli::RunGuiRequest request, platform::PlatformServices services) {
    auto app = app::VelmoraApp::with_settings(std::move(request.settings), request.document,
                                              app::program_services(services),
                                              std::move(request.settings_problem));
    auto window = std::make_unique<AppWindow>(std::move(app), std::cerr);
    // The path alone decides: a mode given without a path arms nothing and installs no fixture.
    if (request.capture.path) {
        window->arm_capture(std::move(*request.capture.path), request.capture.mode);
    }
    return window;
}

}  // namespace velmora::app_window
