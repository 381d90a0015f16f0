#pragma once

#include <string_view>

#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/styled_text.hpp"
#include "velmora/foundation/theme.hpp"

namespace velmora::foundation {

// Labels: one ImGui text item in a text style and colour. The text goes
// through `TextUnformatted`, so text from users, projects or plugins is never
// read as a format. The text is drawn at the style's own size (`StyleFont`,
// style_font.hpp). With a paint
// recorder attached, each label is also logged as a `Text` with its item
// rectangle.
void label(std::string_view text, const TextStyle& style, Rgba colour);
void label(std::string_view text, const TextStyle& style, TextTone tone);
// The same, wrapped at the right edge of the window's content: for texts the
// user must read whole (an error, a hint, a notice) in a window that cannot
// grow.
void wrapped_label(std::string_view text, const TextStyle& style, Rgba colour);
void wrapped_label(std::string_view text, const TextStyle& style, TextTone tone);
// A text item in the current font and colour, wrapped at the right edge of the
// window's content as `wrap_text` (text_wrap.hpp) breaks it: at spaces, never
// inside a number.
void wrapped_text(std::string_view text);
// A hover text's body, inside the toolkit's tooltip: body text broken into
// lines so that the tooltip lies within the main window, however long the
// text and however small the window.
void tooltip_label(std::string_view text);

// Body text, weak.
void weak_label(std::string_view text);
// Body text, strong.
void strong_label(std::string_view text);
// Small text, weak.
void small_weak_label(std::string_view text);
// Small text, strong.
void small_strong_label(std::string_view text);
// Body text in the warning colour, wrapped.
void warning_label(std::string_view text);
// Body text in the error colour, wrapped.
void error_label(std::string_view text);

}  // namespace velmora::foundation
