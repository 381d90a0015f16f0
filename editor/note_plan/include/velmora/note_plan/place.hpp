#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::note_plan {

// The playhead as the tick a paste starts at: NaN and negatives as 0,
// rounded half away from zero, at most the largest tick.
[[nodiscard]] std::uint32_t anchor_tick(double playhead_tick);

// Places the notes on `channel` with the earliest (by start, then id) at
// `anchor` and the others at their offsets from it, in saturating tick
// arithmetic and at least one tick long. Each is fitted into the channel's
// free space exactly as ScoreDocument::fit_interval would fit it, earlier
// ones first, and dropped when nothing is left; a placed note takes the
// channel and the next fresh id, and keeps its other fields. Placing stops
// once `next_id` names a note. The notes are left sorted; the placed ids are
// given in placing order.
std::vector<score::NoteId> place(score::ScoreDocument& document, std::span<const score::Note> notes,
                                 std::uint32_t anchor, score::MidiChannel channel);

}  // namespace velmora::note_plan
