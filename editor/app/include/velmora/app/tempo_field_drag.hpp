#pragma once

#include <cstdint>

#include "velmora/workers/types/job_data.hpp"

namespace velmora::app {

// A running drag of the action bar's tempo field. Every frame of it remaps
// from `origin`, the document the drag began with, so that rounding never
// accumulates. `written` is the document its last frame made. The panels
// copy the document while the drag runs (a copy-on-write edit, a preview
// taken in), so the drag knows its own work by content, not by handle: a
// document whose tempo map and note timing are still what the drag wrote
// goes on from `origin`, keeping whatever else changed; any other timing (an
// undo, a job result) becomes the new origin.
struct TempoFieldDrag {
    workers::DocumentSnapshot origin;
    workers::DocumentSnapshot written;
    std::uint32_t anchor = 0;
};

// One frame of the drag at `bpm`: the document `current` with the tempo
// point in force at `playhead` (the anchor, taken when the drag begins or is
// re-based) set to `bpm`, every note keeping its time in seconds as remapped
// from the origin. Updates the drag and gives the new document.
[[nodiscard]] workers::DocumentSnapshot drag_tempo(TempoFieldDrag& drag,
                                                   const workers::DocumentSnapshot& current,
                                                   std::uint32_t playhead, double bpm);

}  // namespace velmora::app
