#pragma once

#include <cstdint>

namespace velmora::foundation {

// What the fields drawn in the last frame keep of the keyboard, so that the
// score's shortcuts, read before the panels draw, leave it to them.
enum class KeyboardHold : std::uint8_t {
    None,
    // The keys a text field would take: unmodified (or shifted) printable
    // keys, Space among them, Backspace, Delete, Ctrl+A, Ctrl+C, Ctrl+X and
    // Ctrl+V. Every other chord acts.
    TypingKeys,
    // Every key.
    All,
};

// Called right after a text field: while it takes typed text (it is
// active) it holds every key, in this frame and the next. Once it is left
// (Enter, Escape, Tab, a click elsewhere) it holds nothing.
void hold_keyboard_while_typing();

// Called right after a number field (`drag_number` and `slider_number` call
// it): while it is active (pressed, dragged or typed into) it holds every
// key. After a plain click that neither typed nor dragged, the field looks
// as if it took the caret: it holds the typing keys for as long as it keeps
// the focus that click gave, until another item is clicked or Escape is
// pressed. A gesture that typed (ended by Enter, Escape or Tab) or dragged
// holds nothing once it ends, until the field is clicked again. Controls
// that take no typed text (faders, knobs, buttons, check boxes) never call
// it and never hold.
void hold_keyboard_for_number_field();

// What the fields hold now: the strongest hold any field took in this frame
// or the previous one.
[[nodiscard]] KeyboardHold keyboard_hold();

// Whether a popup or menu (a modal one included) that was drawn in the last
// frame, or opened since, is open.
[[nodiscard]] bool popup_open();

// Closes every open popup and menu but the modal ones.
void close_popups();

}  // namespace velmora::foundation
