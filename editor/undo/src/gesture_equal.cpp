/*
 * Compares two documents on the values a gesture's commit depends on.
 */
#include "velmora/undo/gesture_equal.hpp"

#include <algorithm>

namespace velmora::undo {

namespace {

// A drag altering only a field not compared here, such as a note's dynamic, commits no step:
// commit_pending drops its snapshot.
bool same_gesture_fields(const score::Note& a, const score::Note& b) {
    return a.id == b.id && a.start_tick == b.start_tick && a.end_tick == b.end_tick &&
           a.midi == b.midi && a.channel == b.channel && a.lyric == b.lyric &&
           a.phoneme_override == b.phoneme_override && a.slur == b.slur &&
           a.timing_nudge_ticks == b.timing_nudge_ticks &&
           a.timing_boundary_offsets == b.timing_boundary_offsets;
}

}  // namespace

// Notes pair up by position, so the same notes in another order count as a change.
bool gesture_equal(const score::ScoreDocument& a, const score::ScoreDocument& b) {
    // Doubles compare by value here, so a NaN tempo or point equals nothing.
    return a.notes.size() == b.notes.size() && a.tempo_bpm == b.tempo_bpm &&
           a.tempo_map == b.tempo_map && a.active_channel == b.active_channel &&
           std::ranges::equal(a.notes, b.notes, same_gesture_fields);
}

}  // namespace velmora::undo
