/*
 * Shows one portrait as a square item at the cursor and returns the pointer state sensed over it.
 * Sensing comes first, so the caller gets a response whichever picture follows: the uploaded
 * texture with rounded corners or, when PortraitTextures has none for the asset, a coloured square
 * with a glyph.
 */
#include "velmora/voice_rail/portrait_image.hpp"

#include <imgui.h>

#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/ph_icon.hpp"
#include "velmora/foundation/sense_area.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/voice_rail/strip_colours.hpp"

namespace velmora::voice_rail {

foundation::PointerResponse portrait_image(std::string_view id, const PortraitAsset& asset,
                                           float side, bool active, foundation::Rgba colour,
                                           PortraitTextures& textures) {
    foundation::ToolkitContext& t = foundation::toolkit();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float extent = side * t.scale;
    const foundation::Rect rect{min, ImVec2(min.x + extent, min.y + extent)};
    const foundation::PointerResponse response = foundation::sense_area(id, rect);
    // Written as a negation so that a NaN side returns here too, along with zero and negative
    // ones.
    if (!(extent > 0.0f)) {
        return response;
    }
    if (const std::optional<platform::TextureId> texture = textures.texture(asset)) {
        // The toolkit names a texture by a pointer-sized handle, the
        // factory's id as it is.
        const auto handle =
            reinterpret_cast<ImTextureID>(*texture);  // NOLINT(performance-no-int-to-ptr)
        // The draw list works in pixels, so the radius is worked out from the unscaled side and
        // scaled afterwards.
        ImGui::GetWindowDrawList()->AddImageRounded(
            handle, rect.min, rect.max, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f),
            foundation::to_imu32(kNoTint), portrait_radius(side) * t.scale);
        return response;
    }
    foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    painter.fill_rect(rect, placeholder_fill(colour, active), kPlaceholderRadius);
    painter.text(rect.centre(), foundation::TextAnchor::Centre,
                 foundation::kIconMicrophoneStage.icon_size(kPlaceholderGlyphSize),
                 kPlaceholderGlyph);
    return response;
}

}  // namespace velmora::voice_rail
