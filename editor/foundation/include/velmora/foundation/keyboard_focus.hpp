#pragma once

namespace velmora::foundation {

// Called right after a number or text field, or a control that takes typed
// or dragged values: while the item is active, or holds the keyboard focus
// a click on it gave (it keeps it until another item takes it; the focus a
// window hands its first item on appearing does not count),
// `field_holds_keyboard` answers true, in this frame and the next.
void keep_keyboard_while_focused();

// Whether such an item was active or focused in this frame or the previous
// one, so the score's shortcuts, read before the panels draw, stay off.
[[nodiscard]] bool field_holds_keyboard();

// Whether a popup or menu (a modal one included) that was drawn in the last
// frame, or opened since, is open.
[[nodiscard]] bool popup_open();

// Closes every open popup and menu but the modal ones.
void close_popups();

}  // namespace velmora::foundation
