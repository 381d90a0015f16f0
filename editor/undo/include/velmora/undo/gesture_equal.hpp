#pragma once

#include "velmora/score/document.hpp"

namespace velmora::undo {

// Whether a gesture left the document as it found it, checked in this order:
// the note count, `tempo_bpm` by value (a NaN equals nothing), the tempo map
// point by point, the active channel, then note by note its id, ticks, key,
// channel, lyric, phoneme override, slur, nudge and boundary offsets.
// Everything else (name, ppq, meter, casts, meta, next_id, and the notes'
// language, flags, dynamic and pitch expression) is ignored.
[[nodiscard]] bool gesture_equal(const score::ScoreDocument& a, const score::ScoreDocument& b);

}  // namespace velmora::undo
