/*
 * Turns the static table of key actions into keymaps, and stored names and chords to and from
 * their usable forms. A KeyAction is its index in key_actions, and the chords of a keymap use that
 * same index.
 */
#include "velmora/settings/keymap.hpp"

namespace velmora::settings {

namespace {

KeyChord chord_of(const DefaultChord& c) {
    return KeyChord{c.ctrl, c.alt, c.shift, std::string(c.key)};
}

}  // namespace

std::optional<KeyAction> key_action_from_name(std::string_view name) {
    for (std::size_t i = 0; i < key_actions.size(); ++i) {
        if (key_actions[i].stored_name == name) {
            return static_cast<KeyAction>(i);
        }
    }
    return std::nullopt;
}

// Modifiers come in a fixed order: ctrl and shift held with key "S" give "Ctrl+Shift+S".
std::string chord_label(const KeyChord& chord) {
    std::string label;
    for (auto [held, name] : {std::pair{chord.ctrl, "Ctrl+"}, std::pair{chord.alt, "Alt+"},
                              std::pair{chord.shift, "Shift+"}}) {
        if (held) {
            label += name;
        }
    }
    label += chord.key;
    return label;
}

Keymap Keymap::defaults() {
    Keymap map;
    for (std::size_t i = 0; i < key_actions.size(); ++i) {
        map.chords_[i] = chord_of(key_actions[i].default_chord);
    }
    return map;
}

Keymap PartialKeymap::complete() const {
    Keymap map;
    for (std::size_t i = 0; i < key_actions.size(); ++i) {
        // An action without a chord gets its default, so a complete keymap has no gaps.
        map.chords_[i] = chords[i] ? *chords[i] : chord_of(key_actions[i].default_chord);
    }
    return map;
}

}  // namespace velmora::settings
