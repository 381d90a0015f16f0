/*
 * Draws a three-quarter arc that turns once a second. The angle comes from ImGui's clock, so no
 * state is kept between calls.
 */
#include "velmora/foundation/spinner.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include <imgui.h>

#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

namespace {

constexpr int kArcSegments = 24;
constexpr float kArcTurns = 0.75f;  // 270°
constexpr float kStrokePoints = 2.0f;

}  // namespace

void spinner(float radius) {
    ToolkitContext& t = toolkit();
    const float r = radius * t.scale;
    const float side = 2.0f * r;
    if (!(side > 0.0f)) {
        return;
    }
    // Read before Dummy, which reserves the square in the layout and moves the cursor on.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    const ImVec2 centre(origin.x + r, origin.y + r);
    // The whole seconds are dropped in double, so the float angle stays precise in a long session;
    // at 2.25 s the arc starts a quarter turn in.
    const double turn = std::fmod(ImGui::GetTime(), 1.0);
    const float start = static_cast<float>(turn * 2.0 * std::numbers::pi);
    const float sweep = kArcTurns * 2.0f * std::numbers::pi_v<float>;
    // Inset by half the stroke so its outer edge meets r.
    const float inner = r - (kStrokePoints * t.scale * 0.5f);
    std::array<ImVec2, kArcSegments + 1> points{};
    for (int i = 0; i <= kArcSegments; ++i) {
        const float a = start + (sweep * static_cast<float>(i) / kArcSegments);
        points[static_cast<std::size_t>(i)] =
            ImVec2(centre.x + (inner * std::cos(a)), centre.y + (inner * std::sin(a)));
    }
    Painter painter(ImGui::GetWindowDrawList(), t);
    painter.polyline(points, t.theme.text, kStrokePoints * t.scale);
}

}  // namespace velmora::foundation
