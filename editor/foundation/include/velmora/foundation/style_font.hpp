#pragma once

#include "velmora/foundation/styled_text.hpp"

namespace velmora::foundation {

// While one lives, ImGui's own labels and widgets in the current window draw
// in `style`, at the style's own size: its family's nearest baked face
// (font_set.hpp) with the window's font scale making up the difference, as
// ImGui draws a pushed font at its baked size. It must end in the window it
// began in. Without fonts (a context with none added) it changes nothing.
class StyleFont {
  public:
    explicit StyleFont(const TextStyle& style);
    ~StyleFont();
    StyleFont(const StyleFont&) = delete;
    StyleFont& operator=(const StyleFont&) = delete;

  private:
    bool pushed_ = false;
    float window_scale_ = 1.0f;  // the window's font scale before
};

}  // namespace velmora::foundation
