#pragma once

#include <imgui.h>

#include "velmora/foundation/rgba.hpp"

namespace velmora::platform_glfw::smoke {

// Where the smoke window draws, shared with the tests that read its pixels.
struct SmokeLayout {
    float hairline_y = 33.0f;
    foundation::Rgba hairline{226, 232, 240};
    ImVec2 button_min{40.0f, 60.0f};
    float button_width = 40.0f;
    foundation::Rgba button_fill{59, 130, 246};
    ImVec2 text_pos{40.0f, 110.0f};
};

inline constexpr SmokeLayout kSmokeLayout{};
inline constexpr const char* kSmokeText = "Đếm sao";

}  // namespace velmora::platform_glfw::smoke
