// Timing mode's boundaries over the grid, after the lanes: the band, each
// boundary's gap, line or ghost path and foot; and the debug overlay's
// Timing half.

#include <algorithm>
#include <cmath>
#include <optional>

#include "mode_layers.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/piano_roll/debug_overlay.hpp"
#include "velmora/piano_roll/focused_timing_node.hpp"
#include "velmora/piano_roll/short_text.hpp"
#include "velmora/piano_roll/timing_boundary.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::Rect;
using foundation::StrokeSide;
using foundation::TextAnchor;

constexpr foundation::Rgba kDebugBandFill{251, 191, 36, 35};
constexpr foundation::Rgba kDebugBandOutline{245, 158, 11, 220};
constexpr foundation::Rgba kDebugBandText{180, 83, 9};
constexpr std::string_view kDebugBandName = "gap rail / BSP hit";
constexpr foundation::Rgba kDebugGapFill{148, 163, 184, 30};
constexpr foundation::Rgba kDebugPickFill{59, 130, 246, 22};
constexpr foundation::Rgba kDebugLine{37, 99, 235, 160};
constexpr foundation::Rgba kDebugBaseLine{148, 163, 184, 140};
constexpr foundation::Rgba kDebugSelected{220, 38, 38};
constexpr foundation::Rgba kDebugMoved{51, 65, 85};
constexpr float kDebugLabelSize = 9.0f;

// Both the note and the phone's index within it must match, as one note can have several
// boundaries. An empty target matches no boundary.
bool is(const TimingBoundary& b, const std::optional<sinsy::apply_scope::PhoneTarget>& t) {
    return t && t->note_id == b.note_id && t->source_index == b.phone_index;
}

}  // namespace

void paint_timing_overlay(RollFrame& f) {
    std::vector<TimingBoundary>& list = f.params.state.scratch.boundaries;
    // Cleared before the mode is tested, so that leaving Timing mode also drops the boundaries of
    // the last Timing frame from the shared scratch.
    list.clear();
    if (f.params.mode != foundation::EditorMode::Timing) {
        return;
    }
    const Rect& g = f.layout.grid;
    const PianoRollState& state = f.params.state;
    // The caller's lanes know whether the events run in time order.
    const TimingLanes* lanes = f.params.engine_timing != nullptr ? f.params.timing_lanes : nullptr;
    // Fills the scratch list with the boundaries for the grid's width. paint_timing_debug reads
    // the same list, so it has to run after this in the frame. Without lanes from the caller the
    // events are treated as unordered.
    collect_timing_boundaries(f.params.phone_events, f.tempo, g.min.x, g.max.x, state.scroll_x,
                              state.px_per_tick, list, lanes != nullptr && lanes->events_ordered);
    // With no boundary to show, the band at the grid's foot is left out as well.
    if (list.empty()) {
        return;
    }
    f.push_clip(g);
    const float hb = boundary_band_height(g.height());
    const float band_top = g.max.y - hb;
    f.fill(Rect{ImVec2(g.min.x, band_top), g.max}, kBandFill);
    // The bend of a ghost path lies between these two heights, measured from the grid's top to the
    // band's top: with a top of 0 and a band at 500 they are 100 and 150.
    const float y20 = g.min.y + 0.2f * (band_top - g.min.y);
    const float y30 = g.min.y + 0.3f * (band_top - g.min.y);
    const std::optional<sinsy::apply_scope::PhoneTarget> chosen = focused_timing_node(state);
    const foundation::Theme& theme = foundation::toolkit().theme;
    for (const TimingBoundary& b : list) {
        const bool is_chosen = is(b, chosen);
        const BoundaryStyle s = boundary_style(b, is_chosen, f.params.playhead_tick, theme);
        // The gap is filled before the line and the foot, so that they stay visible on top of it.
        if (const std::optional<Rect> gap = boundary_gap(b, g)) {
            f.fill(*gap, is_chosen ? kChosenGapFill : kGapFill);
        }
        // A ghost shows where the boundary was and where it is now. With a base at 200 and the
        // boundary at 230, a faint line runs down at 200, while the strong path starts at 200,
        // crosses over between the two heights and goes down at 230.
        if (s.ghost) {
            f.line(ImVec2(b.base_x, g.min.y), ImVec2(b.base_x, g.max.y), s.faint, 1.0f);
            // The polyline goes straight to the painter, so its points are converted to screen
            // positions here; the frame's own line call is given layout positions.
            const ImVec2 path[] = {f.screen(ImVec2(b.base_x, g.min.y)),
                                   f.screen(ImVec2(b.base_x, y20)), f.screen(ImVec2(b.x, y30)),
                                   f.screen(ImVec2(b.x, g.max.y))};
            f.painter.polyline(path, s.colour, s.width);
        } else {
            f.line(ImVec2(b.x, g.min.y), ImVec2(b.x, g.max.y), s.colour, s.width);
        }
        const float foot = g.max.y - kFootRise;
        f.line(ImVec2(b.x - kFootHalfWidth, foot), ImVec2(b.x + kFootHalfWidth, foot), s.colour,
               s.width);
    }
    f.pop_clip();
}

void paint_timing_debug(RollFrame& f) {
    if (f.params.mode != foundation::EditorMode::Timing) {
        return;
    }
    const Rect& g = f.layout.grid;
    const float hb = std::min(g.height() * kBandShare, kBandMax);
    const Rect band{ImVec2(g.min.x, g.max.y - hb), g.max};
    f.fill(band, kDebugBandFill);
    f.stroke(band, kDebugBandOutline, 1.5f, StrokeSide::Inside);
    const foundation::TextStyle mono{foundation::FontFamily::Monospace, kDebugTextSize};
    f.text(ImVec2(band.min.x + 4.0f, band.min.y + 2.0f), TextAnchor::LeftTop, kDebugBandName, mono,
           kDebugBandText);
    const foundation::TextStyle label{foundation::FontFamily::Monospace, kDebugLabelSize};
    // The debug half marks the state's selected boundary itself, where the overlay asks
    // focused_timing_node which one to stress.
    const std::optional<sinsy::apply_scope::PhoneTarget>& selected =
        f.params.state.selected_boundary;
    for (const TimingBoundary& b : f.params.state.scratch.boundaries) {
        if (!b.continuous) {
            // The ends are sorted because the right phone may start before the left one ends: ends
            // of 310 and 300 still give a box from 300 to 310, not an inverted one.
            f.fill(Rect{ImVec2(std::min(b.left_end_x, b.right_start_x), g.min.y),
                        ImVec2(std::max(b.left_end_x, b.right_start_x), g.max.y)},
                   kDebugGapFill);
        }
        // The strip reaches the pick distance to both sides of the boundary, so it is twice that
        // wide, and strips of close boundaries overlap.
        f.fill(Rect{ImVec2(b.x - kGridPick, g.min.y), ImVec2(b.x + kGridPick, g.max.y)},
               kDebugPickFill);
        f.line(ImVec2(b.x, g.min.y), ImVec2(b.x, g.max.y), kDebugLine, 1.0f);
        // A base line within half a point of the boundary would hide under its line, so a shift of
        // 0.4 draws none and one of 0.6 does.
        if (std::abs(b.x - b.base_x) > 0.5f) {
            f.line(ImVec2(b.base_x, g.min.y), ImVec2(b.base_x, g.max.y), kDebugBaseLine, 1.0f);
        }
        const bool is_selected = is(b, selected);
        if (is_selected || b.edited) {
            // Note 2, phone 1, between "a" and "k" without a gap and moved by 12.4 points reads
            // "n2[1] a|k  edge  Δpx=12". The formatted text is a temporary that lasts until this
            // call ends, which is as long as its view is needed. A boundary both selected and
            // edited gets the selected colour.
            f.text(ImVec2(b.x + 3.0f, band.min.y - 12.0f), TextAnchor::LeftTop,
                   ShortText::format("n{}[{}] {}|{}  {}  Δpx={:.0f}", b.note_id.value,
                                     b.phone_index, b.left_phone, b.right_phone,
                                     b.continuous ? "edge" : "gap", b.x - b.base_x)
                       .view(),
                   label, is_selected ? kDebugSelected : kDebugMoved);
        }
    }
}

}  // namespace velmora::piano_roll
