#include "velmora/app/tempo_field_drag.hpp"

#include <cmath>
#include <cstddef>
#include <memory>
#include <span>

#include "velmora/main_window/action_bar.hpp"

namespace velmora::app {
namespace {

// Equal, a NaN equalling a NaN: a tempo the drag wrote is still its own.
bool same_bpm(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool same_map(std::span<const language::TempoPoint> a, std::span<const language::TempoPoint> b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].tick != b[i].tick || !same_bpm(a[i].bpm, b[i].bpm)) {
            return false;
        }
    }
    return true;
}

// Everything a tempo remap writes: the timebase, the tempo, and each note's
// id and ticks, in order.
bool same_timing(const score::ScoreDocument& a, const score::ScoreDocument& b) {
    if (a.ppq != b.ppq || !same_bpm(a.tempo_bpm, b.tempo_bpm) ||
        !same_map(a.tempo_map, b.tempo_map) || a.notes.size() != b.notes.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.notes.size(); ++i) {
        const score::Note& x = a.notes[i];
        const score::Note& y = b.notes[i];
        if (x.id != y.id || x.start_tick != y.start_tick || x.end_tick != y.end_tick ||
            x.timing_nudge_ticks != y.timing_nudge_ticks ||
            x.timing_boundary_offsets != y.timing_boundary_offsets) {
            return false;
        }
    }
    return true;
}

// The origin's timing put back into `doc`, whose notes match the origin's
// one for one (same_timing with a document made from it).
void restore_timing(score::ScoreDocument& doc, const score::ScoreDocument& origin) {
    doc.ppq = origin.ppq;
    doc.tempo_bpm = origin.tempo_bpm;
    doc.tempo_map = origin.tempo_map;
    for (std::size_t i = 0; i < doc.notes.size(); ++i) {
        score::Note& note = doc.notes[i];
        const score::Note& from = origin.notes[i];
        note.start_tick = from.start_tick;
        note.end_tick = from.end_tick;
        note.timing_nudge_ticks = from.timing_nudge_ticks;
        note.timing_boundary_offsets = from.timing_boundary_offsets;
    }
}

}  // namespace

workers::DocumentSnapshot drag_tempo(TempoFieldDrag& drag, const workers::DocumentSnapshot& current,
                                     std::uint32_t playhead, double bpm) {
    auto next = std::make_shared<score::ScoreDocument>(*current);
    const workers::DocumentSnapshot& own = drag.written ? drag.written : drag.origin;
    if (own && drag.origin && same_timing(*current, *own)) {
        restore_timing(*next, *drag.origin);
    } else {
        drag.origin = current;
        drag.anchor = main_window::tempo_anchor_tick(current->tempo_map, playhead);
    }
    next->set_tempo_point_preserving_wall(drag.anchor, bpm);
    drag.written = next;
    return next;
}

}  // namespace velmora::app
