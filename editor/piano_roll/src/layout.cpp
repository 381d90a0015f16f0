/*
 * Splits the roll's area into stacked parts and picks the bake status that belongs to the active
 * channel. Ruler, band, grid and lanes follow one another from top to bottom without gaps, and the
 * keys stand left of the grid at the same height.
 */
#include "velmora/piano_roll/layout.hpp"

#include <algorithm>
#include <string>

#include "velmora/score/note.hpp"

namespace velmora::piano_roll {

const render_data::BakeStatus* shown_bake_status(const render_data::BakeStatus* status,
                                                 std::uint8_t active_channel) {
    // A status for another channel's track is treated like having none.
    return status != nullptr &&
                   status->track_id == score::voice_track_id(score::MidiChannel{active_channel})
               ? status
               : nullptr;
}

PianoRollLayout layout(const foundation::Rect& area, foundation::EditorMode mode, bool band_shown) {
    using foundation::Rect;
    const float left = area.min.x;
    const float top = area.min.y;
    const float right = std::max(area.max.x, left);
    // A low area is extended to kMinHeight, so the layout can reach below the area it was given.
    const float bottom = top + std::max(area.height(), kMinHeight);
    // The band can be hidden only in Plan mode. Its height then becomes 0 and the grid moves up to
    // the ruler.
    const float band = mode != foundation::EditorMode::Plan || band_shown ? kBandHeight : 0.0f;
    const float ruler_bottom = top + kRulerHeight;
    const float grid_top = ruler_bottom + band;
    const float grid_bottom = bottom - kLanesHeight;
    PianoRollLayout l;
    l.r = Rect{ImVec2(left, top), ImVec2(right, bottom)};
    l.ruler = Rect{ImVec2(left, top), ImVec2(right, ruler_bottom)};
    l.band = Rect{ImVec2(left, ruler_bottom), ImVec2(right, grid_top)};
    l.grid = Rect{ImVec2(left + kKeysWidth, grid_top), ImVec2(right, grid_bottom)};
    l.keys = Rect{ImVec2(left, grid_top), ImVec2(left + kKeysWidth, grid_bottom)};
    l.lanes = Rect{ImVec2(left, grid_bottom), ImVec2(right, bottom)};
    return l;
}

}  // namespace velmora::piano_roll
