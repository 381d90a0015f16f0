#pragma once

#include "velmora/foundation/rect.hpp"

namespace velmora::foundation {

// How an item answered the pointer in this frame. A click is a press and a
// release over the item with at most the theme's click travel in between,
// reported on the release frame.
struct Response {
    Rect rect;
    bool hovered = false;
    bool clicked = false;            // primary button
    bool secondary_clicked = false;  // secondary button
};

}  // namespace velmora::foundation
