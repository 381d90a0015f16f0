// The note layer, clipped to the grid: slur arcs, then each shown note's
// body, its phone labels, its lyric and its breath mark.

#include <cstdint>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "roll_frame.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/piano_roll/note_body.hpp"
#include "velmora/piano_roll/note_text.hpp"
#include "velmora/piano_roll/phone_labels.hpp"
#include "velmora/piano_roll/slur_arc.hpp"
#include "velmora/sinsy/display_plan.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::FontFamily;
using foundation::Rect;
using foundation::StrokeSide;
using foundation::TextAnchor;
using foundation::TextStyle;

// The bottom of a note's row, less one point.
float row_foot(const Mapping& map, const score::Note& n) {
    return map.key_top(n.midi) + kRowHeight - 1.0f;
}

// The arc runs from the first note's start to the last note's end, both at the foot of their rows,
// and is drawn as a chain of straight segments.
void paint_slur(RollFrame& f, const Mapping& map, const score::Note& a, const score::Note& b) {
    const Rect& g = f.layout.grid;
    const std::optional<SlurArc> arc =
        slur_arc(map.x(a.start_tick), row_foot(map, a), map.x(b.end_tick), row_foot(map, b), g);
    if (!arc) {
        return;
    }
    ImVec2 prev = arc->p0;
    // Counting starts at 1 because p0 is already the first point; the last step reaches exactly
    // 1.0, the arc's far end.
    for (int i = 1; i <= kSlurSegments; ++i) {
        const ImVec2 p = arc->at(static_cast<float>(i) / static_cast<float>(kSlurSegments));
        if (slur_segment_shown(prev, p, g)) {
            f.line(prev, p, kSlurColour, kSlurWidth);
        }
        // Advances even when the segment was hidden, so the next visible one starts at its own
        // place and does not bridge the gap.
        prev = p;
    }
}

void paint_slurs(RollFrame& f, const Mapping& map) {
    const score::ScoreDocument& doc = f.params.document;
    // The list lives in the state so that its storage can be reused from frame to frame. It holds
    // positions in doc.notes, so the notes must not be reordered while it is walked.
    std::vector<std::uint32_t>& marks = f.params.state.scratch.slur_marks;
    sort_slur_marks(doc.notes, marks);
    SlurWalk walk;
    for (const std::uint32_t i : marks) {
        const score::Note& n = doc.notes[i];
        // Notes of hidden voices are still passed to the walk, flagged as not shown, rather than
        // skipped here.
        const bool shown = n.channel == doc.active_channel || f.params.show_all_voices;
        // A value comes back when this note closes a slur, and it is the position of the note
        // where that slur began.
        if (const std::optional<std::uint32_t> start = walk.step(i, n, shown)) {
            paint_slur(f, map, doc.notes[*start], n);
        }
    }
}

void paint_phone_labels(RollFrame& f, const score::Note& n, const Rect& body,
                        const PhoneOwnerIndex* owners, const foundation::Theme& theme) {
    // The labels sit above the body, so what matters is the room between the body's top and the
    // top of the grid.
    if (!phone_labels_shown(body.min.y, f.layout.grid.min.y)) {
        return;
    }
    const std::span<const sinsy::PhoneEvent> events = f.params.phone_events;
    // A null index means there are no phone events at all, and an empty span then stands for the
    // note's phones.
    const std::span<const sinsy::PhoneEvent> owned = owners != nullptr
                                                         ? owners->owned_by_note(events, n.id)
                                                         : std::span<const sinsy::PhoneEvent>{};
    // A note with an override goes on even without events, because its plan can come from the
    // override alone.
    if (owned.empty() && !n.phoneme_override) {
        return;  // no phones to show, and no plan to build
    }
    const sinsy::DisplayPlan plan = sinsy::display_plan_for_note(n, owned);
    const TextStyle style{FontFamily::Proportional, kPhoneLabelSize};
    PhoneLabelRow row(body);
    for (const phoneme::mora_plan::TimedPhonePlan& phone : plan.phones) {
        // Once a label does not fit, the row refuses those after it too, so stopping the loop
        // loses nothing.
        const std::optional<ImVec2> at = row.place(f.measure(phone.phone, style));
        if (!at) {
            break;
        }
        f.text(*at, TextAnchor::LeftTop, phone.phone, style,
               phone_label_colour(phone.role, plan.from_override, theme));
    }
}

}  // namespace

// Draws back to front inside the grid clip: slurs first, so that bodies cover them, then note by
// note with text on top of its own body. A later note can therefore cover an earlier one's text.
void paint_notes(RollFrame& f) {
    const PianoRollParams& params = f.params;
    const score::ScoreDocument& doc = params.document;
    const Rect& g = f.layout.grid;
    const Mapping map = f.mapping();
    f.push_clip(g);
    paint_slurs(f, map);

    const PhoneOwnerIndex* owners = params.phone_owner_index;
    // The caller's index is preferred. Without one, it is rebuilt in scratch on every frame, which
    // sorts the owners again, so a caller with many events gains by passing its own.
    if (owners == nullptr && !params.phone_events.empty()) {
        params.state.scratch.owners.rebuild(params.phone_events);
        owners = &params.state.scratch.owners;
    }
    const foundation::Theme& theme = foundation::toolkit().theme;
    foundation::UiProbe* probe = foundation::toolkit().probe;
    const std::uint32_t p = sounding_tick(params.playhead_tick);
    for (const score::Note& n : doc.notes) {
        const bool active = n.channel == doc.active_channel;
        // Notes of other channels are drawn only when all voices are shown, and then as ghosts
        // without highlight, halo or phone labels.
        if (!active && !params.show_all_voices) {
            continue;
        }
        const Rect body = note_body(map.x(n.start_tick), map.x(n.end_tick), map.key_top(n.midi));
        // Culling comes before the probe, so the probe records only notes that are in view.
        if (note_culled(body, g)) {
            continue;
        }
        if (active && probe != nullptr) {
            // For tests that drive the window: where the note lies, and its lyric.
            probe->record(fmt::format("piano_roll.note.{}", n.id.value),
                          foundation::ProbedItem{f.screen(body), std::nullopt, n.lyric});
        }
        const bool sounding = note_sounding(n, p, params.playing);
        const bool selected = params.selection.contains(n.id);
        const BodyStyle style = body_style(active, sounding, selected);
        // When the body is not drawn, the steps below still run and make their own checks on
        // whether there is room.
        if (body_drawn(body)) {
            f.fill(body, style.fill, kBodyRounding);
            f.stroke(body, style.outline, style.outline_width, StrokeSide::Inside, kBodyRounding);
        }
        if (active) {
            if (const std::optional<Rect> h = note_highlight(body)) {
                f.fill(*h, kHighlightFill, kHighlightRounding);
            }
            // The halo is stroked outside its rectangle and after the body, so it frames the note
            // without covering the fill.
            if (sounding) {
                f.stroke(note_halo(body), kHaloColour, kHaloWidth, StrokeSide::Outside,
                         kHaloRounding);
            }
            paint_phone_labels(f, n, body, owners, theme);
        }
        // While the inline editor is on this note, lyric_text returns nothing, so the old lyric
        // does not show behind the text being typed.
        const bool editing = params.lyric_editor.target == n.id;
        // The width passed is the part inside the grid, so a long note that is mostly scrolled
        // away counts as narrow.
        if (const std::optional<NoteText> t =
                lyric_text(n, active, selected, editing, visible_width(body, g))) {
            f.text(ImVec2(body.min.x + kLyricInset, (body.min.y + body.max.y) * 0.5f),
                   TextAnchor::LeftCentre, t->text, TextStyle{FontFamily::Proportional, kLyricSize},
                   t->colour);
        }
        // Drawn for ghost notes too, since it hangs on the note alone and not on the active
        // channel.
        if (n.breath) {
            f.text(ImVec2(body.max.x - kBreathInset, body.min.y + kBreathDrop),
                   TextAnchor::RightTop, kBreathMark,
                   TextStyle{FontFamily::Proportional, kBreathSize}, kBreathColour);
        }
    }
    f.pop_clip();
}

}  // namespace velmora::piano_roll
