#include "velmora/main_window/shortcut_match.hpp"

#include <cstddef>
#include <optional>

namespace velmora::main_window {

FiredActions handle_shortcuts(const InputFrame& input, const settings::Keymap& keymap) {
    FiredActions result;
    for (std::size_t i = 0; i < settings::key_action_count; ++i) {
        const settings::KeyChord& chord = keymap.chord(static_cast<settings::KeyAction>(i));
        const std::optional<settings::Key> key = settings::key_for_name(chord.key);
        if (!key || !input.pressed(*key)) {
            continue;
        }
        if (chord.ctrl == input.ctrl && chord.alt == input.alt && chord.shift == input.shift) {
            result.set(i);
        }
    }
    return result;
}

FixedChords fixed_chords(const InputFrame& input) {
    using settings::Key;
    return FixedChords{
        .copy = input.ctrl && input.pressed(Key::C),
        .paste = input.ctrl && input.pressed(Key::V),
        .redo = input.ctrl && input.shift && input.pressed(Key::Z),
        .remove = input.pressed(Key::Backspace) && !input.alt && !input.ctrl && !input.shift &&
                  !input.super,
    };
}

}  // namespace velmora::main_window
