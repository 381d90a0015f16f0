#pragma once

#include "velmora/score/document.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::piano_roll {

// The seek position, a tick, of a pointer at `x` over a grid starting at
// `left`, docked to the nearest grid line or active-channel note start or
// end within `seek_dock_px` points as `seek_dock` says. Never negative nor
// past the song end; 0 when `px_per_tick` is not above 0. Of equal
// candidates the earlier wins, and the grid line wins over notes. A docking
// distance that is not finite counts as 0.
[[nodiscard]] double seek_tick_at(float x, float left, float scroll_x, float px_per_tick,
                                  const score::ScoreDocument& document, score::Quantize quantize,
                                  settings::SeekDockMode seek_dock, float seek_dock_px);

}  // namespace velmora::piano_roll
