/*
 * Keeps a white window on screen and drives the screen capture around each drawn frame, with the
 * capture armed at construction if a path was requested.
 */
#include "velmora/cli/startup_shell.hpp"

#include <imgui.h>

#include "velmora/foundation/painter.hpp"

namespace velmora::cli {

StartupShell::StartupShell(const RunGuiRequest& request, platform::PlatformServices services,
                           std::ostream& report)
    : services_(services), report_(report) {
    if (request.capture.path) {
        capture_.arm(*request.capture.path);
    }
}

void StartupShell::frame(const platform::FrameEvents& events) {
    if (capture_.on_frame_start(events, report_) == capture::CaptureStep::QuitNow) {
        // Does not end the frame: the viewport is still drawn and the end-of-frame step still
        // runs.
        services_.window.close();
    }
    draw_startup_viewport();
    capture_.on_frame_end(services_.window, services_.repaint);
}

void draw_startup_viewport() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("velmora", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    // Popped straight after Begin, which has already taken the border size for this window.
    ImGui::PopStyleVar();
    foundation::Painter(ImGui::GetWindowDrawList())
        .fill_rect(foundation::Rect{ImVec2(0, 0), size}, foundation::Rgba{255, 255, 255});
    ImGui::End();
}

AppFactory startup_shell_factory(std::ostream& report) {
    // Holds report by reference, so the stream must outlive the factory and its shells.
    return [&report](const RunGuiRequest& request, platform::PlatformServices services)
               -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
        return std::make_unique<StartupShell>(request, services, report);
    };
}

}  // namespace velmora::cli
