#pragma once

// The keymap: the editor's 47 keyboard actions, each bound to one key chord.
// Several actions may share a chord; every action always has one, since the
// map is a fixed array indexed by action. The reader of settings.ron fills a
// PartialKeymap, whose complete() gives the missing actions their defaults.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::settings {

// In their fixed order: the order of the map, of pressed actions, of the
// keybinds page's rows and of the entries in settings.ron.
enum class KeyAction : std::uint8_t {
    New,
    Open,
    Save,
    SaveAs,
    ImportScore,
    ExportLabels,
    ExportStems,
    Bake,
    Quit,
    Undo,
    Redo,
    SelectAll,
    ClearSelection,
    Delete,
    SlurSelection,
    PlayPause,
    SeekStart,
    SeekEnd,
    ModePlan,
    ModeTiming,
    ModePitch,
    ToolPointer,
    ToolPencil,
    ToolEraser,
    ToolSplit,
    ToolSlur,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    ToggleAllVoices,
    ToggleWarnings,
    ToggleVoiceMixer,
    Settings,
    Casts,
    DebugToggle,
    Voice1,
    Voice2,
    Voice3,
    Voice4,
    Voice5,
    Voice6,
    Voice7,
    Voice8,
    Voice9,
    Voice10,
    VoicePrev,
    VoiceNext,
};

inline constexpr std::size_t key_action_count = 47;

// One shortcut. The key's name is kept as it comes (see key.hpp for the
// names that match a key); loading and storing never validate it.
struct KeyChord {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    std::string key;

    // Key names are a few bytes: compared inline, without a call per chord,
    // since the settings autosave compares all 47 every frame.
    friend bool operator==(const KeyChord& a, const KeyChord& b) {
        if (a.ctrl != b.ctrl || a.alt != b.alt || a.shift != b.shift ||
            a.key.size() != b.key.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.key.size(); ++i) {
            if (a.key[i] != b.key[i]) {
                return false;
            }
        }
        return true;
    }
};

// A chord as constant data.
struct DefaultChord {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    std::string_view key;
};

struct KeyActionInfo {
    std::string_view stored_name;  // the identifier in settings.ron
    std::string_view label;        // shown on the keybinds page, English only
    std::string_view group;        // "File", "Edit", "Transport", "Mode", "Tools", "View", "Voices"
    DefaultChord default_chord;
};

inline constexpr std::array<KeyActionInfo, key_action_count> key_actions{{
    {"new", "New project", "File", {true, false, false, "N"}},
    {"open", "Open project", "File", {true, false, false, "O"}},
    {"save", "Save", "File", {true, false, false, "S"}},
    {"save_as", "Save as", "File", {true, false, true, "S"}},
    {"import_score", "Import score", "File", {true, false, false, "I"}},
    {"export_labels", "Export Sinsy labels", "File", {true, false, false, "E"}},
    {"export_stems", "Export voice stems (mono)", "File", {true, false, true, "E"}},
    {"bake", "Bake stems", "File", {true, false, false, "Enter"}},
    {"quit", "Quit", "File", {true, false, false, "Q"}},
    {"undo", "Undo", "Edit", {true, false, false, "Z"}},
    {"redo", "Redo", "Edit", {true, false, false, "Y"}},
    {"select_all", "Select all (active voice)", "Edit", {true, false, false, "A"}},
    {"clear_selection", "Clear selection", "Edit", {false, false, false, "Esc"}},
    {"delete", "Delete selection", "Edit", {false, false, false, "Delete"}},
    {"slur_selection", "Slur selection", "Edit", {true, false, false, "L"}},
    {"play_pause", "Play / pause", "Transport", {false, false, false, "Space"}},
    {"seek_start", "Seek to start", "Transport", {false, false, false, "Home"}},
    {"seek_end", "Seek to end", "Transport", {false, false, false, "End"}},
    {"mode_plan", "Plan mode", "Mode", {false, false, false, "1"}},
    {"mode_timing", "Timing mode", "Mode", {false, false, false, "2"}},
    {"mode_pitch", "Pitch mode", "Mode", {false, false, false, "3"}},
    {"tool_pointer", "Select tool", "Tools", {false, false, false, "V"}},
    {"tool_pencil", "Draw tool", "Tools", {false, false, false, "B"}},
    {"tool_eraser", "Erase tool", "Tools", {false, false, false, "E"}},
    {"tool_split", "Split tool", "Tools", {false, false, false, "X"}},
    {"tool_slur", "Slur tool", "Tools", {false, false, false, "S"}},
    {"zoom_in", "Zoom in", "View", {true, false, false, "="}},
    {"zoom_out", "Zoom out", "View", {true, false, false, "-"}},
    {"zoom_reset", "Reset zoom", "View", {true, false, false, "0"}},
    {"toggle_all_voices", "Toggle show all voices", "View", {true, false, true, "A"}},
    {"toggle_warnings", "Toggle warnings", "View", {true, false, true, "W"}},
    {"toggle_voice_mixer", "Toggle voice mixer", "View", {true, false, true, "M"}},
    {"settings", "Settings", "View", {true, false, false, ","}},
    {"casts", "Casts", "View", {true, false, false, "M"}},
    {"debug_toggle", "Toggle developer tools", "View", {false, false, false, "F12"}},
    {"voice1", "Voice 1", "Voices", {false, true, false, "1"}},
    {"voice2", "Voice 2", "Voices", {false, true, false, "2"}},
    {"voice3", "Voice 3", "Voices", {false, true, false, "3"}},
    {"voice4", "Voice 4", "Voices", {false, true, false, "4"}},
    {"voice5", "Voice 5", "Voices", {false, true, false, "5"}},
    {"voice6", "Voice 6", "Voices", {false, true, false, "6"}},
    {"voice7", "Voice 7", "Voices", {false, true, false, "7"}},
    {"voice8", "Voice 8", "Voices", {false, true, false, "8"}},
    {"voice9", "Voice 9", "Voices", {false, true, false, "9"}},
    {"voice10", "Voice 10", "Voices", {false, true, false, "0"}},
    {"voice_prev", "Previous voice", "Voices", {false, true, false, "Up"}},
    {"voice_next", "Next voice", "Voices", {false, true, false, "Down"}},
}};

constexpr const KeyActionInfo& info(KeyAction action) {
    return key_actions[static_cast<std::size_t>(action)];
}

// The action stored under `name` (exact text).
std::optional<KeyAction> key_action_from_name(std::string_view name);

// "Ctrl", "Alt", "Shift" when set, then the key name unchanged, joined by
// "+": Ctrl+Shift+S, Alt+Down, F12, Ctrl++.
std::string chord_label(const KeyChord& chord);

class Keymap {
  public:
    // Every action on its default chord.
    static Keymap defaults();

    const KeyChord& chord(KeyAction action) const {
        return chords_[static_cast<std::size_t>(action)];
    }
    // Insert-or-replace: the action's chord becomes `chord`.
    void set(KeyAction action, KeyChord chord) {
        chords_[static_cast<std::size_t>(action)] = std::move(chord);
    }
    // The action's chord as display text (chord_label).
    std::string label(KeyAction action) const { return chord_label(chord(action)); }

    friend bool operator==(const Keymap&, const Keymap&) = default;

  private:
    Keymap() = default;
    friend struct PartialKeymap;

    std::array<KeyChord, key_action_count> chords_;
};

// The chords a settings file named, action by action.
struct PartialKeymap {
    std::array<std::optional<KeyChord>, key_action_count> chords;

    // The chords named, and the default chord of every other action.
    Keymap complete() const;
};

}  // namespace velmora::settings
