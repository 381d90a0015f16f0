#pragma once

// What the steps of one piano-roll frame share, and the steps that paint.
// Each part of the piano roll paints in a file of its own; every position
// is computed in points and converted to the screen here, once.

#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/pointer_tracker.hpp"
#include "velmora/foundation/rect.hpp"
#include "velmora/piano_roll/hit_test.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/piano_roll_params.hpp"
#include "velmora/piano_roll/time_grid.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::piano_roll {

struct RollFrame {
    PianoRollParams& params;
    PianoRollLayout layout;
    // The document's tempo map, normalised once for the frame's conversions.
    score::tempo_map::TempoConverter tempo;
    std::optional<TimeGrid> time;  // none: no grid lines, beats or bar badges
    std::uint64_t grid_end = 0;    // the last tick of the grid lines and beats
    // The bake status when it is the active voice's.
    const render_data::BakeStatus* bake_status = nullptr;
    float scale = 1.0f;
    foundation::Painter painter;
    foundation::PointerResponse response;  // of the whole panel, screen coordinates
    std::optional<ImVec2> pointer;         // points
    bool hovered = false;                  // the panel counts as hovered
    std::optional<Hit> hover_hit;          // Plan mode, no gesture, pointer in the grid
    PianoRollOutcome outcome;
    foundation::PointerResponse ruler;  // the ruler's own, screen coordinates
    // The pointer is in the ruler, or a Seek drag runs: no mode handling.
    bool ruler_has_pointer = false;

    [[nodiscard]] Mapping mapping() const { return Mapping::of(layout.grid, params.state); }
    [[nodiscard]] ImVec2 screen(ImVec2 p) const { return ImVec2(p.x * scale, p.y * scale); }
    [[nodiscard]] foundation::Rect screen(const foundation::Rect& r) const {
        return foundation::Rect{screen(r.min), screen(r.max)};
    }

    // The painter's primitives, in points.
    void fill(const foundation::Rect& r, foundation::Rgba colour, float rounding = 0.0f) {
        painter.fill_rect(screen(r), colour, rounding);
    }
    void stroke(const foundation::Rect& r, foundation::Rgba colour, float width,
                foundation::StrokeSide side, float rounding = 0.0f) {
        painter.stroke_rect(screen(r), colour, width, side, rounding);
    }
    void line(ImVec2 from, ImVec2 to, foundation::Rgba colour, float width) {
        painter.line(screen(from), screen(to), colour, width);
    }
    void text(ImVec2 pos, foundation::TextAnchor anchor, std::string_view text,
              const foundation::TextStyle& style, foundation::Rgba colour) {
        (void)painter.text(screen(pos), anchor, text, style, colour);
    }
    [[nodiscard]] ImVec2 measure(std::string_view text, const foundation::TextStyle& style) const {
        const ImVec2 s = painter.measure(text, style);
        return ImVec2(s.x / scale, s.y / scale);
    }
    void push_clip(const foundation::Rect& r) { painter.push_clip(screen(r)); }
    void pop_clip() { painter.pop_clip(); }
};

// Steps 1 to 7 of the frame: backgrounds, pitch rows, grid lines, the ruler
// with its beats and tempo markers, and the bake band.
void paint_frame(RollFrame& f);
// The slurs and the notes, clipped to the grid.
void paint_notes(RollFrame& f);
// The read-only veil outside Plan.
void paint_veil(RollFrame& f);
void paint_keys(RollFrame& f);
// The lanes area's background; the lanes themselves draw over it.
void paint_lanes(RollFrame& f);
// The playhead and the two separators.
void paint_playhead(RollFrame& f);
// With the debug flag only.
void paint_debug_overlay(RollFrame& f);

}  // namespace velmora::piano_roll
