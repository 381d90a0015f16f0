/*
 * Matches the key presses of one input frame against the user's keymap and a few fixed chords. A
 * filtered copy of the frame, without the keys that a text field needs, can be passed to the same
 * matchers.
 */
#include "velmora/main_window/shortcut_match.hpp"

#include <array>
#include <cstddef>
#include <optional>

namespace velmora::main_window {

FiredActions handle_shortcuts(const InputFrame& input, const settings::Keymap& keymap) {
    FiredActions result;
    for (std::size_t i = 0; i < settings::key_action_count; ++i) {
        const settings::KeyChord& chord = keymap.chord(static_cast<settings::KeyAction>(i));
        const std::optional<settings::Key> key = settings::key_for_name(chord.key);
        // A chord whose key name is unknown or empty of meaning to key_for_name never fires.
        if (!key || !input.pressed(*key)) {
            continue;
        }
        // Ctrl, Alt and Shift must match exactly, so Ctrl+Shift+S does not fire a Ctrl+S action.
        // Actions that share a chord all fire.
        if (chord.ctrl == input.ctrl && chord.alt == input.alt && chord.shift == input.shift) {
            result.set(i);
        }
    }
    return result;
}

// Copy and paste accept extra modifiers, whereas remove requires that none is held.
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

InputFrame without_typing_keys(const InputFrame& input) {
    using settings::Key;
    InputFrame out = input;
    const auto drop = [&out](Key key) { out.presses[static_cast<std::size_t>(key)] = 0; };
    // Shift is not tested because Shift plus a letter is still typing.
    if (!input.ctrl && !input.alt && !input.super) {
        // Space to Num9 and A to Z are the printable keys, in key order.
        for (auto k = static_cast<std::size_t>(Key::Space); k <= static_cast<std::size_t>(Key::Z);
             ++k) {
            drop(static_cast<Key>(k));
        }
        drop(Key::Backspace);
        drop(Key::Delete);
    } else if (input.ctrl && !input.alt && !input.shift && !input.super) {
        // With Ctrl alone, only the usual select-all, copy, cut and paste keys are removed; other
        // Ctrl chords still get through.
        for (const Key key : std::array{Key::A, Key::C, Key::X, Key::V}) {
            drop(key);
        }
    }
    return out;
}

}  // namespace velmora::main_window
