#pragma once

#include <imgui.h>

namespace velmora::foundation {

// An axis-aligned rectangle in screen coordinates, y growing downwards.
struct Rect {
    ImVec2 min;
    ImVec2 max;

    [[nodiscard]] float width() const { return max.x - min.x; }
    [[nodiscard]] float height() const { return max.y - min.y; }
    [[nodiscard]] ImVec2 centre() const {
        return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    }
    [[nodiscard]] bool contains(ImVec2 p) const {
        return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y;
    }
    // The rectangle grown by `d` on every side (shrunk for a negative `d`).
    [[nodiscard]] Rect expanded(float d) const {
        return Rect{ImVec2(min.x - d, min.y - d), ImVec2(max.x + d, max.y + d)};
    }
};

}  // namespace velmora::foundation
