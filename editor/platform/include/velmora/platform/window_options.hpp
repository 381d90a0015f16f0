#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::platform {

enum class Renderer : std::uint8_t { OpenGl, Gpu };

// Presentation modes of a swap chain, in the settings' order.
enum class PresentMode : std::uint8_t {
    AutoVsync,
    AutoNoVsync,
    Fifo,
    FifoRelaxed,
    Mailbox,
    Immediate
};

// What the application's settings say about its window.
struct WindowSettings {
    bool custom_frame = true;  // the editor draws its own title bar
    Renderer renderer = Renderer::Gpu;
    PresentMode present_mode = PresentMode::AutoVsync;
    std::uint32_t max_frame_latency = 2;

    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

inline constexpr std::string_view kWindowTitlePrefix = "Velmora — ";
inline constexpr std::string_view kWindowSubtitle = "singing voice studio";
inline constexpr std::string_view kApplicationId = "velmora";
inline constexpr std::string_view kApplicationName = "Velmora";

// How the window opens. Sizes are points; there is no minimum or maximum size
// and no initial position. On Linux both renderers run OpenGL 3, and the frame
// latency has no effect, but it is kept.
struct WindowOptions {
    std::string title;
    std::string app_id;
    std::string app_name;
    float width = 1280.0f;
    float height = 800.0f;
    bool decorated = true;
    Renderer renderer = Renderer::Gpu;
    bool vsync = true;
    PresentMode present_mode = PresentMode::AutoVsync;
    std::uint32_t max_frame_latency = 2;

    friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

// The window's options from the settings. A screen capture forces the OpenGL
// renderer without vertical sync, so frames are not held back.
[[nodiscard]] WindowOptions derive_window_options(const WindowSettings& settings, bool has_capture);

}  // namespace velmora::platform
