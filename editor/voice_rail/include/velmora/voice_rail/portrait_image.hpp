#pragma once

#include <string_view>

#include "velmora/foundation/pointer_tracker.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/voice_rail/portrait_asset.hpp"
#include "velmora/voice_rail/portrait_textures.hpp"

namespace velmora::voice_rail {

// Draws a portrait as a side × side square at the cursor, sensed (and probed)
// as `id`, and answers its pointer response; the caller decides what a click
// does. With an image: its texture with corners of portrait_radius(side).
// Without: a radius-6 tile in placeholder_fill(colour, active) with the
// microphone glyph at 15 points in white, centred.
foundation::PointerResponse portrait_image(std::string_view id, const PortraitAsset& asset,
                                           float side, bool active, foundation::Rgba colour,
                                           PortraitTextures& textures);

}  // namespace velmora::voice_rail
