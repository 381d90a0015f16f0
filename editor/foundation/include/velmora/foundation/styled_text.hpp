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

// Text with its style.
struct StyledText {
    std::string text;
    TextStyle style;

    friend bool operator==(const StyledText&, const StyledText&) = default;
};

}  // namespace velmora::foundation
