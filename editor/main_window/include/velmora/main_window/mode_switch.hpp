#pragma once

#include <cstdint>

#include "velmora/foundation/tools.hpp"

namespace velmora::main_window {

// Where a switch of the editor mode comes from: the mode keys, or the
// action bar's mode selector. They differ only when the target is the
// current mode: the Timing key then does nothing, while the Timing segment
// still drops the lyric edits.
enum class ModeSwitchSource : std::uint8_t { Keys, Selector };

// What switching to `target` from `current` does besides setting the mode.
struct ModeSwitchEffects {
    bool drop_lyric_edits = false;  // the inspector's lyric, inline and phoneme edits
    bool enter_timing = false;      // the plan and phone rows stale, the debug log line
    bool preview = false;           // an engine preview of the next generation

    friend bool operator==(const ModeSwitchEffects&, const ModeSwitchEffects&) = default;
};

[[nodiscard]] ModeSwitchEffects mode_switch_effects(foundation::EditorMode target,
                                                    foundation::EditorMode current,
                                                    ModeSwitchSource source);

}  // namespace velmora::main_window
