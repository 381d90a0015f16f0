#pragma once

// The foundation unit, the GUI toolkit layer every view draws with: embedded fonts and their
// families (editor_fonts.hpp, font_family.hpp), the text styles (styled_text.hpp: body, small,
// monospace; `StyleFont`, style_font.hpp, for ImGui's own widgets) and tones (`TextTone`,
// theme.hpp: weak, strong, warning, error) with the labels that draw them (label.hpp), the
// theme, icons (ph_icon.hpp), the painter and
// its recorder (painter.hpp, paint_recorder.hpp), icon buttons, hyperlinks (`link`, link.hpp),
// the busy sign (`spinner`, spinner.hpp), the number fields and what they keep of typed text
// (`drag_number`, number_field.hpp; `typed_number`, typed_number.hpp) and the fields that keep
// the keyboard (keyboard_focus.hpp), the start of a frame that reads each key with the modifiers
// it came with (`new_frame`, new_frame.hpp), fixed texts in a scrolling box (`text_document`,
// text_document.hpp), texts fitted to their room (`wrap_text`, text_wrap.hpp: lines broken at
// spaces, never inside a number; `ellipsize`, ellipsize.hpp) and a row's right-aligned part that
// gives way to its left part (`row_end_x`, `place_at_row_end`, row_end.hpp), floating windows
// kept whole inside the main window (`keep_in_viewport`, window_room.hpp), submenus opened
// beside their menu (`begin_submenu`, submenu.hpp), item probes and hover texts wrapped within
// the main window (ui_probe.hpp, `tooltip_label`, label.hpp), the editor's mode
// and tool enumerations (tools.hpp), and the pointer response every panel reacts to
// (`PointerTracker`, pointer_tracker.hpp: press, click, double click and drag from raw samples, by
// the icon buttons' click rule; `sense_area` over an invisible button, sense_area.hpp), the
// control whose gesture runs and letting it go (`gesture_control`, `release_active_control`,
// active_control.hpp), and the
// application's per-id memory of the views with its eased switch (`UiMemory`, `animate_bool`,
// ui_memory.hpp); links only `imgui` (no window, no GL).

#include <string>
#include <string_view>
#include <unordered_map>

#include <imgui.h>

#include "velmora/foundation/pointer_tracker.hpp"
#include "velmora/foundation/theme.hpp"

namespace velmora::foundation {

class FontSet;
class UiProbe;
struct PaintRecorder;

// What `sense_area` keeps of one area between frames.
struct SensedArea {
    PointerTracker tracker;
    int frame = -1;  // the frame that last sensed it
};

// What the fields keep of the keyboard between frames (keyboard_focus.hpp):
// the last frames a field held every key and the typing keys, the number
// field whose press runs and whether that press typed or dragged, and the
// number field a plain click left holding the typing keys; -1 and 0 for none.
struct KeyboardFields {
    int all_frame = -1;
    int typing_frame = -1;
    ImGuiID pressed = 0;
    bool pressed_worked = false;
    ImGuiID typing_field = 0;
};

// What the editor's widgets need beside the ImGui context: its fonts, theme and
// UI scale, and the test instruments attached to it. One per ImGui context,
// owned by whoever owns the context, reached through the context's IO user
// data (so no other code may use that field).
struct ToolkitContext {
    const FontSet* fonts = nullptr;
    Theme theme;
    float scale = 1.0f;  // multiplies every size given in points
    UiProbe* probe = nullptr;
    PaintRecorder* recorder = nullptr;

    // The hover text shown for the latest item, for a probe.
    ImGuiID hover_item = 0;
    std::string hover_text;
    // Why the texts drawn now may be cut at their cell or lie over others,
    // empty when they may not (`DrawnOnPurpose`, ui_probe.hpp).
    std::string_view drawn_on_purpose;

    // Sensed areas by item id (sense_area.hpp).
    std::unordered_map<ImGuiID, SensedArea> sensed_areas;

    // What the fields keep of the keyboard (keyboard_focus.hpp).
    KeyboardFields keyboard;

    // The style as set_up_context left it, before any view pushed its own
    // (`ToolkitStyle`).
    ImGuiStyle style;

    // The window a text field is drawn in while a `TextFieldColours` scope
    // lives (an ImGuiWindow), else null: a gallery program's text hook tells
    // a many-line field's own text, drawn in a window of the field's, from
    // the field's label.
    const void* text_field_window = nullptr;
};

// Sets up the current ImGui context for the editor and hangs `toolkit` on it:
// no settings or log file, no keyboard navigation (Space, the play/pause key,
// would press buttons), the theme, and every style size scaled by
// `toolkit.scale`. Setting up again starts over (a changed theme or scale).
// The fonts are added separately.
void set_up_context(ToolkitContext& toolkit);

// The toolkit of the current ImGui context; a context without one is a
// programming fault.
[[nodiscard]] ToolkitContext& toolkit();

// While one lives, the toolkit's own spacing, frame padding and header and
// button colours are back in force, whatever a row around it pushed: for a
// menu or popup opened from a styled row (the title bar's), so the row's
// style stays in the row.
class ToolkitStyle {
  public:
    ToolkitStyle();
    ~ToolkitStyle();
    ToolkitStyle(const ToolkitStyle&) = delete;
    ToolkitStyle& operator=(const ToolkitStyle&) = delete;
};

// The same for the item spacing alone: around the opening of a menu from such
// a row, whose window takes the spacing between its labels and shortcuts from
// the spacing at its opening.
class ToolkitSpacing {
  public:
    ToolkitSpacing();
    ~ToolkitSpacing();
    ToolkitSpacing(const ToolkitSpacing&) = delete;
    ToolkitSpacing& operator=(const ToolkitSpacing&) = delete;
};

}  // namespace velmora::foundation
