#pragma once

// The entry widgets of the main window's menus.

#include <string_view>

namespace velmora::app {

// A menu entry: the label at the left, the shortcut right-aligned in the
// weak text colour (none when empty); a click closes the menu. True when
// clicked.
bool menu_item(std::string_view label, std::string_view shortcut, bool enabled = true);

// A check entry on one row: a checkbox with the label bound to `value`, and
// the shortcut right-aligned in the weak text colour. It leaves the menu
// open. True when the user changed `value`. The checkbox is probed under
// `probe` when one is given.
bool menu_checkbox(std::string_view label, bool& value, std::string_view shortcut,
                   std::string_view probe = {});

// An entry whose text comes from outside (a plugin's label): a fixed
// identity `index` and the text drawn as it is, so "##" or "%" in it can
// neither hide it nor clash. A click closes the menu. True when clicked.
bool menu_text_entry(int index, std::string_view text);

}  // namespace velmora::app
