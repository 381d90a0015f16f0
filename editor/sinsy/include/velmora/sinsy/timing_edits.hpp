#pragma once

#include <span>

#include "velmora/score/document.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::sinsy {

// Rewrites the shown start and end of every event from its planned times
// and the timing edits stored on the notes; the planned and note fields stay.
//
// A note's phone (owner "n" and its id, read as `apply_scope::parse_note_id`
// reads it) of segment i is shifted by the note's boundary offset i, plus
// its nudge for segment 0 (the nudge alone when there are no offsets), in
// ticks through the document's tempo map; the note is the first of the
// document with that id. A shift other than 0 marks the event edited. Then:
// unedited vowels of notes keep their planned starts (pinned); starts are
// spaced at least 5000 units apart, an edited start taking the room from its
// predecessor first, and held below the start of the event after; the edges
// are joined; the pins are restored and the edges joined again. Starting
// from the planned times every time, a second application gives the same
// result. Nothing fails: a missing note or an unconvertible time leaves the
// planned time or 0.
void apply_timing_edits(const score::ScoreDocument& document, std::span<PhoneEvent> events);

// Rewrites every end from the starts. Where a pair of neighbours both start
// as planned, the earlier keeps its planned end. Otherwise the earlier one
// ends where the next starts (at least one unit after its own start), but a
// rest-like phone (a gap's, "pau", "sil", or a breath "br") keeps its planned
// end when that is not after the next start, so the silence after it stays.
// The last event keeps its planned end when it starts as planned, else its
// planned length, at least 5000 units.
void join_edges(std::span<PhoneEvent> events);

}  // namespace velmora::sinsy
