// Pitch mode's overlays over the grid: the notes' expression curves, then
// the rendered F0 curve over a wash, or the engine's status without one.

#include <optional>
#include <span>

#include "mode_layers.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/piano_roll/pitch_overlay.hpp"
#include "velmora/piano_roll/short_text.hpp"
#include "velmora/piano_roll/time_window.hpp"
#include "velmora/score/id_index.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::FontFamily;
using foundation::Rect;
using foundation::TextAnchor;
using foundation::TextStyle;

// The phone events supply the time spans and the notes supply the expression, so nothing is drawn
// unless both are present.
void paint_curves(RollFrame& f, const Mapping& map) {
    const std::span<const sinsy::PhoneEvent> events = f.params.phone_events;
    const std::vector<score::Note>& notes = f.params.document.notes;
    if (events.empty() || notes.empty()) {
        return;
    }
    const Rect& g = f.layout.grid;
    const TimeWindow window = time_window(map, f.tempo, g.min.x, g.max.x);
    // Built once ahead of the loop and used for every event's lookup.
    const score::IdIndex index(notes);
    for (const sinsy::PhoneEvent& e : events) {
        // Tests the span of the whole note, not of the phone, because the curve covers the note.
        if (!window.may_overlap(e.note_start_100ns, e.note_end_100ns)) {
            continue;
        }
        const std::optional<score::NoteId> id = expression_note(e.owner_id);
        if (!id) {
            continue;
        }
        const std::size_t at = index.find(*id);
        // An event can name a note that the document does not hold; it is skipped, as is a note
        // without a visible expression.
        if (at == score::IdIndex::npos || !has_expression_curve(notes[at])) {
            continue;
        }
        const CurveSamples samples =
            expression_curve(notes[at], e.note_start_100ns, e.note_end_100ns, map, f.tempo);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            if (samples[i - 1] && samples[i]) {
                f.line(*samples[i - 1], *samples[i], kCurveColour, kCurveWidth);
            }
        }
    }
}

// The wash goes down first so that the text and the curve stay on top. While effects are pending,
// the curve gets its own colour and width and a label with the frame count.
void paint_f0(RollFrame& f, const Mapping& map, const render_data::RenderedF0& curve) {
    const Rect& g = f.layout.grid;
    f.fill(g, kF0Wash);
    const bool pending = f.params.pitch_fx_pending;
    const foundation::Rgba stroke = pending ? kF0PendingColour : kF0Colour;
    const float width = pending ? kF0PendingWidth : kF0Width;
    if (pending) {
        f.text(ImVec2(g.min.x + kPendingInset, g.min.y + kPendingInset), TextAnchor::LeftTop,
               pending_text(curve.hz.size()), TextStyle{FontFamily::Proportional, kPendingSize},
               foundation::toolkit().theme.warning);
    }
    // These buffers live in the roll's state rather than on the stack, and are refilled on each
    // call.
    FrameScratch& scratch = f.params.state.scratch;
    const FrameRange range =
        f0_frame_range(curve.hz.size(), curve.frame_period_s, map, g.width(), f.tempo);
    // Must run before trace_f0, which reads the candidates to decide on bridges.
    bridge_candidates(f.params.phone_events, range, curve.frame_period_s,
                      scratch.bridge_candidates);
    trace_f0(F0Scan{curve.hz, curve.frame_period_s, range, map, g, scratch.bridge_candidates},
             f.tempo, scratch.f0);
    // Each entry of run_ends is the end of one run in the shared buffer, so a run begins where the
    // previous one stopped.
    std::size_t from = 0;
    for (const std::size_t to : scratch.f0.run_ends) {
        std::vector<ImVec2>& pts = scratch.f0.points;
        for (std::size_t i = from; i < to; ++i) {
            // The painter takes screen coordinates, so the points are converted in place. The
            // bridges stay in points, since f.line converts them itself.
            pts[i] = f.screen(pts[i]);
        }
        f.painter.polyline(std::span<const ImVec2>(pts).subspan(from, to - from), stroke, width);
        from = to;
    }
    const foundation::Rgba bridge = foundation::toolkit().theme.warning;
    for (const auto& [a, b] : scratch.f0.bridges) {
        // bridge_dashes appends, so the previous bridge's dashes would otherwise be drawn again.
        scratch.dashes.clear();
        bridge_dashes(a, b, scratch.dashes);
        for (const auto& [from_pt, to_pt] : scratch.dashes) {
            f.line(from_pt, to_pt, bridge, kBridgeWidth);
        }
    }
}

void paint_status(RollFrame& f) {
    const Rect& g = f.layout.grid;
    const EngineStatusText t = engine_status_text(f.params.engine_status);
    const ImVec2 at(g.min.x + kStatusInsetX, g.min.y + kStatusInsetY);
    f.text(at, TextAnchor::LeftTop, ShortText::format("Engine pitch {}", t.status).view(),
           TextStyle{FontFamily::Proportional, kStatusSize}, kStatusColour);
    f.text(ImVec2(at.x, at.y + kHintDrop), TextAnchor::LeftTop, t.hint,
           TextStyle{FontFamily::Proportional, kHintSize}, foundation::toolkit().theme.muted);
}

}  // namespace

// Draws in Pitch mode only. Expression curves come first, so the F0 wash and curve lie over them.
void paint_pitch_overlays(RollFrame& f) {
    if (f.params.mode != foundation::EditorMode::Pitch) {
        return;
    }
    const Mapping map = f.mapping();
    // Tick positions need a resolution; with a ppq of zero both curves are left out, while the
    // status text can still appear.
    const bool has_ppq = f.params.document.ppq != 0;
    // Paired with the pop_clip at the end, so a return added in between would leave the clip in
    // place.
    f.push_clip(f.layout.grid);
    if (has_ppq) {
        paint_curves(f, map);
    }
    const render_data::RenderedF0* curve = f.params.f0_vis;
    if (curve == nullptr) {
        // A null curve means there is no result and shows the status; a curve without frames shows
        // neither status nor wash.
        paint_status(f);
    } else if (!curve->hz.empty() && has_ppq) {
        paint_f0(f, map, *curve);
    }
    f.pop_clip();
}

}  // namespace velmora::piano_roll
