#pragma once

// The only GLFW and OpenGL code: `run_window`, the on-demand frame loop over one GLFW 3.3 window,
// and the real services (queued window commands, clipboard, GL textures, screenshots). In builds
// with tests the unit also makes `velmora_window_smoke`, a small window for the end-to-end tests.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <imgui.h>

#include "velmora/foundation/font_definitions.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/platform/platform_services.hpp"
#include "velmora/platform/window_app.hpp"
#include "velmora/platform/window_options.hpp"

namespace velmora::platform_glfw {

// What the creator gets, once, when the window, its GL context and the ImGui
// context (set up as the editor's) exist.
class CreateContext {
  public:
    CreateContext(foundation::ToolkitContext& toolkit, platform::PlatformServices services)
        : toolkit_(toolkit), services_(services) {}

    // Replaces the context's fonts with the families of `defs`, at the
    // window's content scale.
    [[nodiscard]] std::expected<void, std::string> install_fonts(foundation::FontDefinitions defs);
    // Installs a theme over ImGui's light style, scaled to the window.
    void install_theme(const foundation::Theme& theme);

    [[nodiscard]] platform::PlatformServices services() const { return services_; }
    [[nodiscard]] foundation::ToolkitContext& toolkit() { return toolkit_; }
    [[nodiscard]] float content_scale() const { return toolkit_.scale; }

  private:
    foundation::ToolkitContext& toolkit_;
    platform::PlatformServices services_;
    foundation::FontDefinitions defs_;
    foundation::FontSet fonts_;
};

using Creator =
    std::function<std::expected<std::unique_ptr<platform::WindowApp>, std::string>(CreateContext&)>;

// Opens one window (OpenGL 3.3 core, the embedded icon) and runs it until it
// closes, drawing frames only on demand: for a repaint request, after input
// (and two settling frames), while ImGui's input queue still holds events,
// and once after the tooltip delay; at most at the monitor's refresh rate.
// Window commands queued in a frame run after it. A close request (the close
// box, or a close command, seen one frame later) ends the loop after the
// frame that receives it unless that frame cancels it. Errors are the window
// system's description, or the creator's error after everything is torn down.
[[nodiscard]] std::expected<void, std::string> run_window(const platform::WindowOptions& options,
                                                          const Creator& creator);

}  // namespace velmora::platform_glfw
