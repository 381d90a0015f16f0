#pragma once

#include <string_view>

#include "velmora/foundation/ph_icon.hpp"
#include "velmora/foundation/response.hpp"
#include "velmora/foundation/rgba.hpp"

namespace velmora::foundation {

// The icon size of both buttons, in points.
inline constexpr float kIconButtonIconSize = 16.0f;
inline constexpr float kIconButtonHeight = 28.0f;
inline constexpr float kSelectableIconButtonWidth = 32.0f;

// A `width` × 28 button filled with `fill` and its icon in `icon_colour`,
// whatever its state. Its identity comes from the icon and the hover text.
Response icon_btn_filled(PhIcon icon, Rgba fill, Rgba icon_colour, float width,
                         std::string_view hover_text);

// A 32 × 28 button in the theme's colours for its state, or in the selection
// colours while `selected`.
Response icon_btn_selected(PhIcon icon, bool selected, std::string_view hover_text);

}  // namespace velmora::foundation
