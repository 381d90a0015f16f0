/*
 * Derives strip, card and placeholder colours by scaling alpha, and a portrait's corner radius
 * from its side.
 */
#include "velmora/voice_rail/strip_colours.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::voice_rail {

Rgba scale_alpha(Rgba colour, float factor) {
    // Adding a half before truncating rounds to nearest: alpha 255 at 0.14 is 35.7, then 36.2,
    // stored as 36.
    const float scaled = static_cast<float>(colour.a) * factor + 0.5f;
    colour.a = static_cast<std::uint8_t>(std::clamp(std::trunc(scaled), 0.0f, 255.0f));
    return colour;
}

Rgba strip_colour(Rgba accent, bool active) {
    return active ? accent : scale_alpha(accent, 0.8f);
}

Rgba active_card_fill(Rgba accent) {
    return scale_alpha(accent, 0.14f);
}

Rgba placeholder_fill(Rgba colour, bool active) {
    return active ? colour : scale_alpha(colour, 0.7f);
}

float portrait_radius(float side) {
    return std::round(std::clamp(0.18f * side, 4.0f, 6.0f));
}

}  // namespace velmora::voice_rail
