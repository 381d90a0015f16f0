#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "velmora/settings/keymap.hpp"

namespace velmora::main_window {

// The actions whose chords the menus show, in the order of their labels.
inline constexpr std::array<settings::KeyAction, 21> kMenuShortcutActions{{
    settings::KeyAction::New,
    settings::KeyAction::Open,
    settings::KeyAction::Save,
    settings::KeyAction::SaveAs,
    settings::KeyAction::ImportScore,
    settings::KeyAction::ExportLabels,
    settings::KeyAction::ExportStems,
    settings::KeyAction::Bake,
    settings::KeyAction::Quit,
    settings::KeyAction::Undo,
    settings::KeyAction::Redo,
    settings::KeyAction::SelectAll,
    settings::KeyAction::ClearSelection,
    settings::KeyAction::Delete,
    settings::KeyAction::SlurSelection,
    settings::KeyAction::ToggleAllVoices,
    settings::KeyAction::ToggleWarnings,
    settings::KeyAction::ToggleVoiceMixer,
    settings::KeyAction::DebugToggle,
    settings::KeyAction::Casts,
    settings::KeyAction::Settings,
}};

// The menus' shortcut labels this frame: Keymap::label of each action of
// kMenuShortcutActions, in that order.
struct MenuShortcutLabels {
    std::array<std::string, kMenuShortcutActions.size()> labels;

    // The label of `action`, which must be one of kMenuShortcutActions.
    [[nodiscard]] std::string_view of(settings::KeyAction action) const;
};

[[nodiscard]] MenuShortcutLabels menu_shortcut_labels(const settings::Keymap& keymap);

// A plugin format's entry text: the label itself when it already holds
// "import" (or "export"), ASCII case ignored, else "Import {}…" ("Export {}…").
[[nodiscard]] std::string plugin_import_label(std::string_view label);
[[nodiscard]] std::string plugin_export_label(std::string_view label);

// The file name a plugin export proposes: "{name}.{ext}" with the first
// extension when it is made of ASCII letters and digits only, else "txt";
// "/" and NUL in the name become "_".
[[nodiscard]] std::string proposed_export_name(std::string_view document_name,
                                               std::span<const std::string> extensions);

}  // namespace velmora::main_window
