// The debug overlay, painted last: regions, the hovered note, the playhead
// tick and the state readout, all in the monospace font.

#include <array>
#include <string>

#include "mode_layers.hpp"
#include "roll_frame.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/piano_roll/debug_overlay.hpp"
#include "velmora/piano_roll/note_body.hpp"
#include "velmora/piano_roll/playhead.hpp"
#include "velmora/piano_roll/short_text.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::Rect;
using foundation::StrokeSide;
using foundation::TextAnchor;

constexpr foundation::TextStyle kMono{foundation::FontFamily::Monospace, kDebugTextSize};

// Each outline lies inside its region, so neighbouring regions don't paint over each other's edge.
// A region with an empty name gets the outline alone.
void paint_regions(RollFrame& f) {
    for (const DebugRegion& region : debug_regions(f.layout)) {
        f.stroke(region.rect, region.colour, region.width, StrokeSide::Inside);
        if (!region.name.empty()) {
            // The name takes the outline's colour at full alpha, so a faint region still has a
            // readable label.
            foundation::Rgba opaque = region.colour;
            opaque.a = 255;
            f.text(ImVec2(region.rect.min.x + region.name_offset.x,
                          region.rect.min.y + region.name_offset.y),
                   TextAnchor::LeftTop, region.name, kMono, opaque);
        }
    }
}

// Draws only in Plan mode and only while something is hovered. The hit holds an id, not a pointer,
// so the note is looked up afresh and an id that finds no note draws nothing.
void paint_hover_hit(RollFrame& f) {
    if (f.params.mode != foundation::EditorMode::Plan || !f.hover_hit) {
        return;
    }
    const score::Note* n = f.params.document.note(f.hover_hit->note);
    if (n == nullptr) {
        return;
    }
    const Mapping map = f.mapping();
    const float row_top = map.key_top(n->midi);
    // note_body applies the least body width, so even a very short note gets an outline that can
    // be seen.
    const Rect body = note_body(map.x(n->start_tick), map.x(n->end_tick), row_top);
    f.stroke(body, kHitOutline, kHitOutlineWidth, StrokeSide::Outside, kHitRounding);
    f.text(ImVec2(body.min.x, row_top - kHitTextRise), TextAnchor::LeftTop,
           ShortText::format("hit n{} {}", n->id.value, name(f.hover_hit->part)).view(), kMono,
           kHitTextColour);
}

// The box starts 4 units left of and above the first text line: text at grid left + 6, box at grid
// left + 2. Its size is fixed and doesn't follow the text, so longer or additional lines need
// larger readout constants.
void paint_readout(RollFrame& f) {
    const Rect& g = f.layout.grid;
    const float y0 = readout_top(f.layout, f.params.mode);
    const ImVec2 min(g.min.x + 2.0f, y0 - 4.0f);
    f.fill(Rect{min, ImVec2(min.x + kReadoutWidth, min.y + kReadoutHeight)}, kReadoutFill,
           kReadoutRounding);
    const std::array<std::string, 4> lines = debug_readout(f.params);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        f.text(ImVec2(g.min.x + 6.0f, y0 + kReadoutLineHeight * static_cast<float>(i)),
               TextAnchor::LeftTop, lines[i], kMono, kReadoutText);
    }
}

}  // namespace

void paint_debug_overlay(RollFrame& f) {
    if (!f.params.debug_overlay) {
        return;
    }
    // An overlay: its texts lie over the roll's own.
    const foundation::DrawnOnPurpose overlay("piano_roll.debug_overlay");
    // The guard above is a named local, so it lives until the function returns and spans all the
    // painting below. An unnamed temporary would end before the first call.
    paint_regions(f);
    paint_timing_debug(f);
    paint_hover_hit(f);
    const float x = f.mapping().x(f.params.playhead_tick);
    f.text(ImVec2(x + kPlayTextInset, f.layout.grid.min.y + kPlayTextDrop), TextAnchor::LeftTop,
           ShortText::format("▶ {:.1f}", f.params.playhead_tick).view(), kMono, kPlayTextColour);
    paint_readout(f);
}

}  // namespace velmora::piano_roll
