// The PHONES lane: its header and legend, the cells of the drawn phones and
// then their labels, level by level.

#include <algorithm>
#include <optional>
#include <span>

#include "mode_layers.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/piano_roll/phone_bar.hpp"
#include "velmora/piano_roll/time_window.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::FontFamily;
using foundation::Rect;
using foundation::StrokeSide;
using foundation::TextAnchor;
using foundation::TextStyle;
using language::PhoneRole;

constexpr TextStyle text_style(float size) {
    return TextStyle{FontFamily::Proportional, size};
}

// The heading sits above the lanes' middle line by kPhonesHeaderRise, and the legend squares are
// placed from that same line, so both follow when the panel's height changes.
void paint_header(RollFrame& f, float lanes_middle, const foundation::Theme& theme) {
    const float left = f.layout.r.min.x + kPhonesHeaderInset;
    f.text(ImVec2(left, lanes_middle - kPhonesHeaderRise), TextAnchor::LeftCentre, kPhonesHeader,
           text_style(kPhonesHeaderSize), theme.muted);
    // This order is the left-to-right order of the legend; the loop's bound of 4 must match the
    // list.
    const PhoneRole roles[] = {PhoneRole::Pre, PhoneRole::Anchor, PhoneRole::Tail,
                               PhoneRole::Breath};
    for (int i = 0; i < 4; ++i) {
        const float x = left + kLegendSpacing * static_cast<float>(i);
        f.fill(Rect{ImVec2(x, lanes_middle + kLegendTop),
                    ImVec2(x + kLegendSquare, lanes_middle + kLegendBottom)},
               role_colour(roles[i], theme), kLegendRounding);
    }
}

void paint_labels(RollFrame& f, float band_middle) {
    std::vector<LabelPlace>& labels = f.params.state.scratch.phone_labels;
    // The sort is stable, so labels on one level keep the order of their events, and higher levels
    // are painted over lower ones.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const LabelPlace& a, const LabelPlace& b) { return a.level < b.level; });
    const PianoRollLayout& l = f.layout;
    const TextStyle style = text_style(kLabelDrawSize);
    for (const LabelPlace& label : labels) {
        // Measured again at the drawing size, because the width stored in the label came from the
        // size that label_measure_size picked.
        const ImVec2 size = f.measure(label.text, style);
        const float y = label_top(band_middle, label.level, size.y, l.grid.max.y, l.r.max.y);
        if (label.callout) {
            // The frame reaches three points past the reserved width at the sides and one and a
            // half above and below the text.
            const Rect box{ImVec2(label.x - 3.0f, y - 1.5f),
                           ImVec2(label.x + label.w + 3.0f, y + size.y + 1.5f)};
            f.fill(box, kCalloutFill, kCalloutRounding);
            f.stroke(box, label.color, 1.0f, StrokeSide::Inside, kCalloutRounding);
        }
        // The text is centred in the width reserved by place_label, not started at its left end.
        f.text(ImVec2(label.x + (label.w - size.x) * 0.5f, y), TextAnchor::LeftTop, label.text,
               style, label.color);
    }
    // Emptied for the next frame; a cleared vector keeps its storage, so the list need not grow
    // anew.
    labels.clear();
}

}  // namespace

void draw_phone_bar(RollFrame& f) {
    const PianoRollLayout& l = f.layout;
    const Rect& g = l.grid;
    const foundation::Theme& theme = foundation::toolkit().theme;
    const float lanes_middle = (g.max.y + l.r.max.y) * 0.5f;
    paint_header(f, lanes_middle, theme);
    const std::span<const sinsy::PhoneEvent> events = f.params.phone_events;
    // The header is already painted, so an empty lane still shows its heading and legend beside
    // the notice.
    if (events.empty()) {
        f.text(ImVec2(g.min.x + kNoPhonesInset, lanes_middle), TextAnchor::LeftCentre, kNoPhones,
               text_style(kNoPhonesSize), kNoPhonesColour);
        return;
    }
    const float band_top = g.max.y + kCellBandTop;
    const float band_bottom = l.r.max.y - kCellBandBottom;
    const float band_middle = (band_top + band_bottom) * 0.5f;
    const Mapping map = f.mapping();
    // Widened by the same margin that phone_cell culls with, so the early test on raw times and
    // the later one on x work to the same edges.
    const TimeWindow window = time_window(map, f.tempo, g.min.x - kCellCull, g.max.x + kCellCull);
    const double playhead = f.params.playhead_tick;
    std::vector<LabelPlace>& labels = f.params.state.scratch.phone_labels;
    // The early return above never reaches paint_labels, so the list is emptied here as well
    // before it is filled.
    labels.clear();
    // Fresh for each frame, since the levels depend on the scroll and zoom of the moment.
    LabelLevels levels;
    for (const sinsy::PhoneEvent& e : events.first(drawn_phone_count(events))) {
        // Tested on the event's own time units, which saves two tempo conversions for an event out
        // of view.
        if (!window.may_overlap(e.start_100ns, e.end_100ns)) {
            continue;
        }
        const double t0 = hts_to_tick(f.tempo, e.start_100ns);
        const double t1 = hts_to_tick(f.tempo, e.end_100ns);
        // The end is exclusive: with cells from 0 to 480 and 480 to 960, a playhead at 480 lights
        // only the second.
        const std::optional<CellGeom> cell =
            phone_cell(e, map.x(t0), map.x(t1), t0 <= playhead && playhead < t1, g);
        if (!cell) {
            continue;
        }
        const foundation::Rgba role = role_colour(cell->role, theme);
        const CellPaint p = cell_paint(*cell, g, band_top, band_bottom, role);
        f.fill(p.rect, p.fill, p.rounding);
        f.stroke(p.rect, p.outline, p.outline_width, StrokeSide::Inside, p.rounding);
        // The start line spans the lane from the grid's foot to the panel's, beyond the cell band,
        // so a phone's start stays visible where labels cover the cell.
        f.line(ImVec2(p.line_x, g.max.y + 1.0f), ImVec2(p.line_x, l.r.max.y - 1.0f), p.line_colour,
               p.line_width);

        const float w = label_visible_width(*cell, g);
        // A rest too narrow for its label is skipped before place_label, so it does not use up a
        // level that a phone could take.
        if (!label_shown(*cell, w)) {
            continue;
        }
        const float tw = f.measure(cell->text, text_style(label_measure_size(w))).x;
        // Labels are collected rather than drawn here, because a later cell would otherwise be
        // painted over an earlier callout. Rests are muted so that sung phones stand out.
        labels.push_back(place_label(*cell, w, tw, g, cell->rest ? theme.muted : role, levels));
    }
    paint_labels(f, band_middle);
}

}  // namespace velmora::piano_roll
