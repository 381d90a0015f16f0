#pragma once

#include <string_view>

#include <imgui.h>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/styled_text.hpp"

// What the shell's views share for laying out text and probing parts of items.
namespace velmora::shell::view {

// Lays out `text` in `style` as one item at the cursor, offset by `indent`
// pixels, and draws it; returns its rectangle.
foundation::Rect styled_label(std::string_view text, const foundation::TextStyle& style,
                              foundation::Rgba colour, float indent = 0.0f);

// Its size, in pixels.
[[nodiscard]] ImVec2 measure(std::string_view text, const foundation::TextStyle& style);

// Records `rect` under `name` when a probe is attached.
void probe_rect(std::string_view name, const foundation::Rect& rect);

}  // namespace velmora::shell::view
