#pragma once

#include <optional>

#include "velmora/foundation/rect.hpp"
#include "velmora/piano_roll/note_hit.hpp"
#include "velmora/piano_roll/piano_roll_state.hpp"
#include "velmora/score/document.hpp"

namespace velmora::piano_roll {

// A note under the pointer and the part of it.
struct Hit {
    score::NoteId note;
    NoteHit part = NoteHit::Body;

    bool operator==(const Hit&) const = default;
};

// The note under `pointer` on `grid` (points): the last match in document
// order, so a later note lies on top. Notes of other channels count only
// with `all_channels`, and never by their phone band. A note is at least 4
// points wide; the 14 points above its row are its phone band, tested first.
[[nodiscard]] std::optional<Hit> hit_test(const score::ScoreDocument& document, ImVec2 pointer,
                                          const foundation::Rect& grid, const PianoRollState& state,
                                          bool all_channels);

}  // namespace velmora::piano_roll
