#pragma once

#include <bitset>

#include "velmora/main_window/input_frame.hpp"
#include "velmora/settings/keymap.hpp"

namespace velmora::main_window {

// The keymap actions fired this frame, indexed in KeyAction order.
using FiredActions = std::bitset<settings::key_action_count>;

[[nodiscard]] inline bool fired(const FiredActions& actions, settings::KeyAction action) {
    return actions.test(static_cast<std::size_t>(action));
}

// Each action whose chord's key was pressed at least once this frame while
// the held Ctrl, Alt and Shift equal the chord's exactly. A key name that
// names no key never fires. Allocates nothing.
[[nodiscard]] FiredActions handle_shortcuts(const InputFrame& input,
                                            const settings::Keymap& keymap);

// The chords no keymap changes.
struct FixedChords {
    bool copy = false;    // Ctrl held, C pressed
    bool paste = false;   // Ctrl held, V pressed
    bool redo = false;    // Ctrl and Shift held, Z pressed
    bool remove = false;  // Backspace pressed with no Alt, Ctrl, Shift or Super held

    friend bool operator==(const FixedChords&, const FixedChords&) = default;
};

[[nodiscard]] FixedChords fixed_chords(const InputFrame& input);

// `input` without the presses a text field would take, whatever actions
// they are bound to: with neither Ctrl, Alt nor Super held, every printable
// key (Space, punctuation, digits and letters, shifted or not), Backspace
// and Delete; with Ctrl alone, A, C, X and V.
[[nodiscard]] InputFrame without_typing_keys(const InputFrame& input);

}  // namespace velmora::main_window
