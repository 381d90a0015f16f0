#pragma once

#include <string>

#include "velmora/foundation/font_family.hpp"

namespace velmora::foundation {

// The family and size text is drawn in; sizes are points.
struct TextStyle {
    FontFamily family = FontFamily::Proportional;
    float size = 14.0f;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The toolkit's text styles. Body text is the context's default font
// (`kBodyTextSize`, font_set.hpp). Every style draws at its own size: through
// `Painter::text`, and in ImGui's own labels and widgets through `StyleFont`
// (style_font.hpp).
inline constexpr TextStyle kBodyTextStyle{FontFamily::Proportional, 14.0f};
inline constexpr TextStyle kSmallTextStyle{FontFamily::Proportional, 12.0f};
inline constexpr TextStyle kMonospaceTextStyle{FontFamily::Monospace, 13.0f};

// Text with its style.
struct StyledText {
    std::string text;
    TextStyle style;

    friend bool operator==(const StyledText&, const StyledText&) = default;
};

}  // namespace velmora::foundation
