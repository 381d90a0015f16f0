#pragma once

#include <imgui.h>

namespace velmora::foundation {

// The editor's number fields: the toolkit's drag and slider fields, with
// what a user types into them (Ctrl+click or a double click) read by
// `typed_number` (typed_number.hpp). Text that is no finite number leaves
// the value as it was; a number is clamped in the field's own type, never
// wrapped, and to the field's range where the toolkit clamps typed input
// (`ImGuiSliderFlags_AlwaysClamp`). Tab ends the typing as Enter does
// (the caret goes to no other field). Dragging is the toolkit's own. Both
// hold the keyboard as a number field does (`hold_keyboard_for_number_field`).
// The arguments and result are those of ImGui::DragScalar and
// ImGui::SliderScalar.
bool drag_number(const char* label, ImGuiDataType type, void* value, float speed,
                 const void* min = nullptr, const void* max = nullptr, const char* format = nullptr,
                 ImGuiSliderFlags flags = 0);
bool slider_number(const char* label, ImGuiDataType type, void* value, const void* min,
                   const void* max, const char* format = nullptr, ImGuiSliderFlags flags = 0);

// Whether the item just drawn takes typed text now (a drag or slider field
// turned into a text field).
[[nodiscard]] bool typing_into_item();

}  // namespace velmora::foundation
