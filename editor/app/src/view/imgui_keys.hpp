#pragma once

// The keymap's keys as the toolkit's: the shortcut dispatch reads this
// frame's presses through it, and the keybinds page captures with it.

#include <imgui.h>

#include "velmora/main_window/input_frame.hpp"
#include "velmora/settings/key.hpp"

namespace velmora::app {

// The toolkit's key; ImGuiKey_None for F25 … F35, which it has no key for.
// The digits are the top row's, Enter is not the keypad's, and Plus is the
// keypad's plus.
[[nodiscard]] ImGuiKey to_imgui(settings::Key key);

// This frame's presses of every key (auto-repeats included) and the held
// Ctrl, Alt, Shift and Super.
[[nodiscard]] main_window::InputFrame read_input_frame();

}  // namespace velmora::app
