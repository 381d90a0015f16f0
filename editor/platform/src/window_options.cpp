/*
 * Turns user settings into the options a window is opened with. A capture overrides the renderer
 * and vsync choices, and the rest follows the settings or fixed names.
 */
#include "velmora/platform/window_options.hpp"

#include <algorithm>

namespace velmora::platform {

namespace {

bool vsync_of(PresentMode mode) {
    switch (mode) {
        case PresentMode::AutoVsync:
        case PresentMode::Fifo:
        case PresentMode::FifoRelaxed:
            return true;
        case PresentMode::AutoNoVsync:
        case PresentMode::Mailbox:
        case PresentMode::Immediate:
            return false;
    }
    // Reached only by a value outside the enumerators.
    return true;
}

}  // namespace

WindowOptions derive_window_options(const WindowSettings& settings, bool has_capture) {
    WindowOptions o;
    o.title = std::string(kWindowTitlePrefix) + std::string(kWindowSubtitle);
    o.app_id = std::string(kApplicationId);
    o.app_name = std::string(kApplicationName);
    o.decorated = !settings.custom_frame;
    o.renderer = has_capture ? Renderer::OpenGl : settings.renderer;
    // present_mode is still copied unchanged, so during a capture it can name a vsync mode while
    // vsync is false.
    o.vsync = !has_capture && vsync_of(settings.present_mode);
    o.present_mode = settings.present_mode;
    // 0 becomes 1 and 7 becomes 3.
    o.max_frame_latency = std::clamp<std::uint32_t>(settings.max_frame_latency, 1, 3);
    return o;
}

}  // namespace velmora::platform
