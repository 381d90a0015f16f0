/*
 * Cuts a strip off one side of the remaining rectangle rest_ and shrinks rest_ by it, so each call
 * depends on those before it.
 */
#include "velmora/main_window/panel_layout.hpp"

#include <algorithm>

namespace velmora::main_window {

foundation::Rect PanelLayout::carve(const PanelDecl& decl) {
    const float room = decl.side == PanelSide::Right ? rest_.width() : rest_.height();
    // An exact panel that does not fit gets size 0. Others are clamped, and the minimum wins over
    // the room: with room 50 and minimum 80 the strip is 80, and rest_ ends up empty rather than
    // inverted.
    const float size = decl.exact
                           ? (decl.size <= room ? decl.size : 0.0f)
                           : std::clamp(decl.size, decl.min_size, std::max(decl.min_size, room));
    foundation::Rect r = rest_;
    switch (decl.side) {
        case PanelSide::Top:
            r.max.y = r.min.y + size;
            rest_.min.y = std::min(rest_.max.y, r.max.y);
            break;
        case PanelSide::Bottom:
            r.min.y = r.max.y - size;
            rest_.max.y = std::max(rest_.min.y, r.min.y);
            break;
        case PanelSide::Right:
            r.min.x = r.max.x - size;
            rest_.max.x = std::max(rest_.min.x, r.min.x);
            break;
    }
    return r;
}

}  // namespace velmora::main_window
