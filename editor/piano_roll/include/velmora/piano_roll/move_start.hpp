#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::piano_roll {

// Where the selected notes were when a move drag started: each one's span,
// and its key in the same order.
struct MoveStartPositions {
    std::vector<score::MovedNote> spans;
    std::vector<std::uint8_t> keys;

    bool operator==(const MoveStartPositions&) const = default;
};

// The start positions of the selected notes, ids ascending, each from the
// first note with that id; ids of notes that no longer exist are skipped.
[[nodiscard]] MoveStartPositions move_start_positions(const std::set<score::NoteId>& selection,
                                                      const score::ScoreDocument& document);

}  // namespace velmora::piano_roll
