/*
 * Maps a requested editor mode, the current mode and the source of the request to the side effects
 * the switch needs; a switch to Plan has none.
 */
#include "velmora/main_window/mode_switch.hpp"

namespace velmora::main_window {

ModeSwitchEffects mode_switch_effects(foundation::EditorMode target, foundation::EditorMode current,
                                      ModeSwitchSource source) {
    using foundation::EditorMode;
    const bool changed = target != current;
    switch (target) {
        case EditorMode::Plan:
            return {};
        case EditorMode::Timing:
            if (changed) {
                return {.drop_lyric_edits = true, .enter_timing = true, .preview = true};
            }
            // Choosing Timing again neither re-enters it nor starts a preview.
            return {.drop_lyric_edits = source == ModeSwitchSource::Selector};
        case EditorMode::Pitch:
            // Lyric edits are dropped even when Pitch is already current.
            return {.drop_lyric_edits = true, .preview = changed};
    }
    return {};
}

}  // namespace velmora::main_window
