// The piano roll's fixed furniture: backgrounds, pitch rows, grid lines, the
// ruler, the bake band, the read-only veil, the keys column and the lanes
// area's background.

#include <algorithm>
#include <cstdint>

#include "mode_layers.hpp"
#include "roll_frame.hpp"
#include "velmora/foundation/ph_icon.hpp"
#include "velmora/piano_roll/bake_band.hpp"
#include "velmora/piano_roll/frame_style.hpp"
#include "velmora/piano_roll/short_text.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::FontFamily;
using foundation::Rect;
using foundation::StrokeSide;
using foundation::TextAnchor;
using foundation::TextStyle;

constexpr TextStyle text_style(float size) {
    return TextStyle{FontFamily::Proportional, size};
}

float ruler_middle(const PianoRollLayout& l) {
    return l.r.min.y + kRulerMiddle;
}

// A row is painted unless it lies wholly above or below the grid.
bool row_visible(float row_top, const Rect& grid) {
    // Both comparisons are strict, so a row that only touches a grid edge counts as hidden.
    return row_top + kRowHeight > grid.min.y && row_top < grid.max.y;
}

// The whole panel comes first and its parts after it. The band has no height when it is hidden, so
// areas without height are skipped.
void paint_backgrounds(RollFrame& f) {
    const PianoRollLayout& l = f.layout;
    for (const Rect& r : {l.r, l.grid, l.keys, l.ruler, l.band, l.lanes}) {
        if (r.height() > 0.0f) {
            f.fill(r, kWhite);
        }
    }
}

void paint_rows(RollFrame& f) {
    const Rect& g = f.layout.grid;
    const Mapping map = f.mapping();
    // The counter is wider than a key's eight bits, so stepping past the top key can't wrap round
    // to 0.
    for (unsigned key = kBottomKey; key <= kTopKey; ++key) {
        const auto k = static_cast<std::uint8_t>(key);
        const float y = map.key_top(k);
        if (!row_visible(y, g)) {
            continue;
        }
        const float bottom = y + kRowHeight;
        // The fill is cut to the grid by hand, since no clip is pushed here. A row half scrolled
        // out at the top starts at the grid's edge, not over the ruler or band.
        f.fill(
            Rect{ImVec2(g.min.x, std::max(y, g.min.y)), ImVec2(g.max.x, std::min(bottom, g.max.y))},
            is_black_key(k) ? kBlackKeyRowFill : kWhite);
        // Within the grid only: below it the lanes area begins.
        if (bottom <= g.max.y) {
            f.line(ImVec2(g.min.x, bottom), ImVec2(g.max.x, bottom), kRowLineColour, kRowLineWidth);
        }
    }
}

// Without time data there is no way to tell bars from beats, so no lines are drawn at all.
void paint_grid_lines(RollFrame& f) {
    if (!f.time) {
        return;
    }
    const PianoRollLayout& l = f.layout;
    const Rect& g = l.grid;
    const Mapping map = f.mapping();
    // The range limits the loop to the ticks near the view, at the spacing the quantize setting
    // gives. An empty range is caught in the loop condition, before its last tick is compared.
    const StepRange steps = visible_steps(
        map, g.min.x, g.max.x, grid_step(f.params.document, f.params.quantize), f.grid_end);
    for (std::uint64_t t = steps.first; !steps.empty() && t <= steps.last; t += steps.step) {
        const float x = map.x(static_cast<double>(t));
        // The range is in ticks and this test is in pixels, so a step that maps just outside the
        // grid is still dropped.
        if (x < g.min.x || x > g.max.x) {
            continue;
        }
        const GridLine gl = grid_line(*f.time, t);
        f.line(ImVec2(x, g.min.y), ImVec2(x, g.max.y), gl.colour, gl.width);
        if (gl.bar) {
            // A bar line runs on through the lanes, from 8 units below the grid to 4 above the
            // panel's bottom. This is why paint_lanes must not refill that area.
            f.line(ImVec2(x, g.max.y + 8.0f), ImVec2(x, l.r.max.y - 4.0f), kStepLineColour,
                   kThinLineWidth);
        }
    }
}

// The bar word needs no time data and is painted before the check, so the ruler keeps its caption
// when the beats are left out.
void paint_beats(RollFrame& f) {
    const PianoRollLayout& l = f.layout;
    f.text(ImVec2(l.r.min.x + kBarWordInset, ruler_middle(l)), TextAnchor::LeftCentre, kBarWord,
           text_style(kBarWordSize), kBarWordColour);
    if (!f.time) {
        return;
    }
    const Rect& g = l.grid;
    const float mid = ruler_middle(l);
    const float ruler_bottom = l.ruler.max.y;
    const Mapping map = f.mapping();
    // The range reaches kBeatMargin past the grid's left edge, so a bar's badge doesn't vanish the
    // moment its line scrolls out. The pixel test in the loop allows the same margin, and the two
    // must stay equal.
    const StepRange beats =
        visible_steps(map, g.min.x - kBeatMargin, g.max.x, f.time->ppq, f.grid_end);
    for (std::uint64_t t = beats.first; !beats.empty() && t <= beats.last; t += beats.step) {
        const float x = map.x(static_cast<double>(t));
        if (x < g.min.x - kBeatMargin || x > g.max.x) {
            continue;
        }
        // A beat inside a bar gets a short tick at the ruler's foot and a thin line through the
        // grid. Only a beat that starts a bar goes on to the heavier line and the numbered badge.
        if (!f.time->starts_bar(t)) {
            f.line(ImVec2(x, ruler_bottom - kBeatTickHeight), ImVec2(x, ruler_bottom),
                   kBeatTickColour, kThinLineWidth);
            f.line(ImVec2(x, g.min.y), ImVec2(x, g.max.y), kBeatGridColour, kThinLineWidth);
            continue;
        }
        f.line(ImVec2(x, g.min.y), ImVec2(x, g.max.y), kBarLineColour, kBarLineWidth);
        const Rect badge{ImVec2(x - kBadgeHalfWidth, mid - kBadgeHalfHeight),
                         ImVec2(x + kBadgeHalfWidth, mid + kBadgeHalfHeight)};
        f.fill(badge, kBadgeFill, kBadgeRounding);
        f.stroke(badge, kBadgeOutline, kThinLineWidth, StrokeSide::Inside, kBadgeRounding);
        f.text(ImVec2(x, mid), TextAnchor::Centre,
               ShortText::format("{}", f.time->bar_number(t)).view(), text_style(kBarNumberSize),
               kBarNumberColour);
    }
}

// Reads the document's tempo map directly and needs no time data, so the markers show even when
// grid lines and beats are left out.
void paint_tempo_markers(RollFrame& f) {
    const PianoRollLayout& l = f.layout;
    const float mid = ruler_middle(l);
    const Mapping map = f.mapping();
    // In the map's own order, not its normal form.
    for (const language::TempoPoint& p : f.params.document.tempo_map) {
        const float x = map.x(static_cast<double>(p.tick));
        if (!tempo_marker_shown(x, l.grid)) {
            continue;
        }
        // The badge, icon and number are all placed by offsets from x, while the tick below stands
        // at x itself and marks the exact place of the change.
        const Rect badge{ImVec2(x + kTempoBadgeLeft, mid - kTempoBadgeHalfHeight),
                         ImVec2(x + kTempoBadgeRight, mid + kTempoBadgeHalfHeight)};
        f.fill(badge, kTempoBadgeFill, kBadgeRounding);
        f.stroke(badge, kTempoColour, kThinLineWidth, StrokeSide::Inside, kBadgeRounding);
        f.text(ImVec2(x + kTempoIconX, mid), TextAnchor::Centre, foundation::kIconMetronome.utf8(),
               TextStyle{FontFamily::Phosphor, kTempoIconSize}, kTempoColour);
        f.text(ImVec2(x + kTempoTextX, mid), TextAnchor::Centre,
               ShortText::format("{}", marker_bpm(p.bpm)).view(), text_style(kTempoTextSize),
               kTempoColour);
        // The tick is painted after the badge, so it stays visible where the two overlap.
        f.line(ImVec2(x, l.ruler.max.y - kTempoTickHeight), ImVec2(x, l.ruler.max.y), kTempoColour,
               kTempoTickWidth);
    }
}

// Paints the strip under the ruler: background, caption, one set of bars per note on the active
// channel, then the status label. In Plan mode the layout can give the band no height, and then
// nothing is drawn.
void paint_bake_band(RollFrame& f) {
    const PianoRollLayout& l = f.layout;
    const Rect& band = l.band;
    if (!(band.height() > 0.0f)) {
        return;
    }
    const Rect& g = l.grid;
    f.fill(Rect{band.min, ImVec2(g.min.x, band.max.y)}, kKeysStripFill);
    f.fill(Rect{ImVec2(g.min.x, band.min.y), band.max}, kWhite);
    const float mid = (band.min.y + band.max.y) * 0.5f;
    f.text(ImVec2(l.r.min.x + kBakeWordInset, mid), TextAnchor::LeftCentre, kBakeWord,
           text_style(kBakeTextSize), kBakeMuted);

    const render_data::BakeStatus* shown = f.bake_status;
    // A missing status or one with zero total frames skips the bars only. The caption and the
    // label are still painted.
    if (shown != nullptr && shown->total_frames != 0) {
        // The marks depend on the status and tempo but not on a note, so they are worked out once
        // and shared by all notes.
        const BakeMarks marks = bake_marks(*shown, f.tempo);
        const Rect bars{ImVec2(g.min.x, band.min.y + kBakeBarInset),
                        ImVec2(g.max.x, band.max.y - kBakeBarInset)};
        const Mapping map = f.mapping();
        const score::MidiChannel active = f.params.document.active_channel;
        // Bars are not cut to the grid one by one, so the clip keeps them from running over the
        // keys strip. It must be popped before the label, and the loop must not return early.
        f.push_clip(bars);
        for (const score::Note& n : f.params.document.notes) {
            if (n.channel != active) {
                continue;
            }
            const float xs = map.x(n.start_tick);
            // Uses the least bar width as the drawing does, so a very short note at the left edge
            // isn't dropped while its widened bar would still reach into view.
            if (xs > g.max.x || std::max(map.x(n.end_tick), xs + kBakeBarMinWidth) < g.min.x) {
                continue;
            }
            const BakeBars note_bars = bake_bars(n, marks);
            for (std::size_t i = 0; i < note_bars.count; ++i) {
                const BakeBar& b = note_bars.bars[i];
                const float x0 = map.x(b.from);
                // A short stretch is widened to the least width and may then reach into the next
                // one, whose bar is painted later and covers the overlap.
                const float x1 = std::max(map.x(b.to), x0 + kBakeBarMinWidth);
                f.fill(Rect{ImVec2(x0, bars.min.y), ImVec2(x1, bars.max.y)}, b.colour);
            }
        }
        f.pop_clip();
    }
    // This gets the status pointer even when it is null, so the label also has a text for having
    // no status.
    const BakeLabel label = bake_label(shown, f.params.preview_stale);
    f.text(ImVec2(g.max.x - kBakePhaseInset, mid), TextAnchor::RightCentre, label.text,
           text_style(kBakeTextSize), label.colour);
}

}  // namespace

// The order is the layering. White backgrounds come first, rows cover them, and grid lines need
// the rows beneath. Beats go over the grid lines so that bar lines win, and tempo badges go over
// the bar badges in the ruler.
void paint_frame(RollFrame& f) {
    paint_backgrounds(f);
    paint_rows(f);
    paint_grid_lines(f);
    paint_beats(f);
    paint_tempo_markers(f);
    paint_bake_band(f);
}

// Plan mode has no veil. In the other modes it covers the whole grid, so what is painted before it
// lies beneath and what must stay clear has to be painted after it. Only Timing adds a notice.
void paint_veil(RollFrame& f) {
    if (f.params.mode == foundation::EditorMode::Plan) {
        return;
    }
    const Rect& g = f.layout.grid;
    f.fill(g, kVeilColour);
    if (f.params.mode == foundation::EditorMode::Timing) {
        f.text(ImVec2(g.max.x - kNoticeInsetX, g.min.y + kNoticeInsetY), TextAnchor::RightTop,
               kTimingNotice, text_style(kNoticeSize), kNoticeColour);
    }
}

void paint_keys(RollFrame& f) {
    const PianoRollLayout& l = f.layout;
    const Rect& g = l.grid;
    const float left = l.r.min.x;
    // The column is filled again, which covers beat lines that paint_beats let run up to
    // kBeatMargin left of the grid.
    f.fill(Rect{ImVec2(left, g.min.y), ImVec2(g.min.x, g.max.y)}, kWhite);
    const Mapping map = f.mapping();
    // Runs from the top key down, so a lower key is painted over the one above it where they
    // overlap. The unsigned counter means kBottomKey must stay above 0, or the loop would never
    // end.
    for (unsigned key = kTopKey; key >= kBottomKey; --key) {
        const auto k = static_cast<std::uint8_t>(key);
        const float y = map.key_top(k);
        const float top = std::max(y, g.min.y);
        const float bottom = std::min(y + kKeyHeight, g.max.y);
        // Visibility is judged by the row's height but the key is drawn with its own, so a visible
        // row can still leave a key with nothing to draw after cutting.
        if (!row_visible(y, g) || !(bottom > top)) {
            continue;
        }
        if (is_black_key(k)) {
            f.fill(Rect{ImVec2(left, top), ImVec2(g.min.x - kBlackKeyShort, bottom)}, kBlackKeyFill,
                   kKeyRounding);
            continue;
        }
        const Rect white{ImVec2(left, top), ImVec2(g.min.x - kWhiteKeyShort, bottom)};
        f.fill(white, kWhite, kKeyRounding);
        f.stroke(white, kWhiteKeyOutline, kThinLineWidth, StrokeSide::Inside, kKeyRounding);
        // Only the C keys are labelled. The label is placed from the uncut row top, so it scrolls
        // with its key instead of sticking to the grid's edge.
        if (k % 12 == 0) {
            f.text(ImVec2(g.min.x - kKeyLabelInset, y + kKeyLabelDown), TextAnchor::RightCentre,
                   c_key_label(k).view(), text_style(kKeyLabelSize), kKeyLabelColour);
        }
    }
    // Painted last, so that no key covers the edge between column and grid.
    f.line(g.min, ImVec2(g.min.x, g.max.y), kGridEdgeColour, kGridEdgeWidth);
}

void paint_lanes(RollFrame& f) {
    // The rest of the area is white since the first step; painting it again
    // would cover the bar lines that run on through it.
    const PianoRollLayout& l = f.layout;
    // Only the strip under the keys column is filled, and it goes first because the lane contents
    // are painted over it.
    f.fill(Rect{l.lanes.min, ImVec2(l.grid.min.x, l.lanes.max.y)}, kKeysStripFill);
    if (f.params.mode == foundation::EditorMode::Timing) {
        paint_timing_lanes(f);
    } else {
        draw_phone_bar(f);
    }
}

}  // namespace velmora::piano_roll
