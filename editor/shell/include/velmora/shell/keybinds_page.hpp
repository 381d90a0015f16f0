#pragma once

// The settings dialog's Keybinds page (`show_keybinds_panel`): every action's
// chord in its group, a capture of a new chord by pressing it, "Reset" per
// row and "Reset all keybinds". The capture itself is key_capture.hpp.

#include <optional>

#include "velmora/foundation/ui_memory.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/settings/keymap.hpp"
#include "velmora/shell/key_capture.hpp"

namespace velmora::shell {

// The chord button's size, in points.
inline constexpr float kChordButtonWidth = 140.0f;
inline constexpr float kChordButtonHeight = 22.0f;

// The listened action kept in `memory` under "velmora_keybind_listen".
[[nodiscard]] std::optional<settings::KeyAction> listened_action(
    const foundation::UiMemory& memory);
void set_listened_action(foundation::UiMemory& memory, std::optional<settings::KeyAction> action);

// This frame's keys as the toolkit reports them: pressed or repeated, and
// Ctrl, Alt and Shift held. F25 to F35 have no toolkit key and never arrive.
[[nodiscard]] CaptureInput capture_input();

// Draws the page for one frame into the current window, editing the keymap
// of `settings`; the listened action is read from `memory` at the start and
// written back at the end.
void show_keybinds_panel(settings::AppSettings& settings, foundation::UiMemory& memory);

}  // namespace velmora::shell
