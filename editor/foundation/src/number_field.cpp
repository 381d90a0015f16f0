#include "velmora/foundation/number_field.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include <imgui_internal.h>

#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/typed_number.hpp"

namespace velmora::foundation {

namespace {

template <class T>
std::optional<T> bound(const void* p) {
    return p != nullptr ? std::optional<T>(*static_cast<const T*>(p)) : std::nullopt;
}

// Reads `text` into `value` as a T; false when refused.
template <class T>
bool store_typed(std::string_view text, void* value, const void* min, const void* max) {
    const std::optional<T> typed = typed_number<T>(text, bound<T>(min), bound<T>(max));
    if (typed) {
        *static_cast<T*>(value) = *typed;
    }
    return typed.has_value();
}

bool store_typed(ImGuiDataType type, std::string_view text, void* value, const void* min,
                 const void* max) {
    switch (type) {
        case ImGuiDataType_S8:
            return store_typed<std::int8_t>(text, value, min, max);
        case ImGuiDataType_U8:
            return store_typed<std::uint8_t>(text, value, min, max);
        case ImGuiDataType_S16:
            return store_typed<std::int16_t>(text, value, min, max);
        case ImGuiDataType_U16:
            return store_typed<std::uint16_t>(text, value, min, max);
        case ImGuiDataType_S32:
            return store_typed<std::int32_t>(text, value, min, max);
        case ImGuiDataType_U32:
            return store_typed<std::uint32_t>(text, value, min, max);
        case ImGuiDataType_S64:
            return store_typed<std::int64_t>(text, value, min, max);
        case ImGuiDataType_U64:
            return store_typed<std::uint64_t>(text, value, min, max);
        case ImGuiDataType_Float:
            return store_typed<float>(text, value, min, max);
        case ImGuiDataType_Double:
            return store_typed<double>(text, value, min, max);
        default:
            return false;
    }
}

// After the toolkit's field `id` has run, when its typed input was open as it
// began (the frame Enter closes it applies the text too) and holds text
// other than the value it showed: that text is read again by our rules (the
// toolkit reads "nan" as NaN, "-5" into an unsigned wrapped, "1e308" into an
// integer as 1). Answers whether the value changed.
bool settle_typed_input(ImGuiID id, bool typing, ImGuiDataType type, void* value,
                        const ImGuiDataTypeTempStorage& before, const char* format, const void* min,
                        const void* max, bool changed) {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if (!typing || state == nullptr || !state->TextAIsValid || state->TextA.Data == nullptr) {
        return changed;
    }
    const ImGuiDataTypeInfo* info = ImGui::DataTypeGetInfo(type);
    // The text the field showed, as the toolkit formats it for typing.
    char format_buf[32];
    const char* typing_format =
        format != nullptr ? ImParseFormatTrimDecorations(format, format_buf, sizeof(format_buf))
                          : info->PrintFmt;
    if (typing_format[0] == '\0') {
        typing_format = info->PrintFmt;
    }
    char shown[64];
    (void)ImGui::DataTypeFormatString(shown, sizeof(shown), type, &before, typing_format);
    ImStrTrimBlanks(shown);
    const char* text = state->TextA.Data;
    if (std::strcmp(text, shown) == 0) {
        return changed;
    }
    if (!store_typed(type, text, value, min, max)) {
        std::memcpy(value, &before, info->Size);
        return false;
    }
    return std::memcmp(value, &before, info->Size) != 0;
}

// The bounds the toolkit clamps typed input to: only with AlwaysClamp, and
// for a drag field not with an empty range (min >= max, both given).
struct TypedBounds {
    const void* min = nullptr;
    const void* max = nullptr;
};

TypedBounds typed_bounds(ImGuiDataType type, const void* min, const void* max,
                         ImGuiSliderFlags flags, bool drag) {
    if ((flags & ImGuiSliderFlags_AlwaysClamp) == 0) {
        return {};
    }
    if (drag && min != nullptr && max != nullptr && ImGui::DataTypeCompare(type, min, max) >= 0) {
        return {};
    }
    return {min, max};
}

// Whether the field `id` takes typed text now. Tab (Shift+Tab too) ends
// the typing as Enter does, the value typed so far kept: the toolkit would
// carry the caret to the next field of the window, or back into this one
// when it is the window's only field, and the keyboard would stay with it.
bool typing_after_tab(ImGuiID id) {
    if (!ImGui::TempInputIsActive(id)) {
        return false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsKeyPressed(ImGuiKey_Tab) || io.KeyCtrl || io.KeyAlt) {
        return true;
    }
    ImGui::NavMoveRequestCancel();
    ImGui::ClearActiveID();
    return false;
}

}  // namespace

bool drag_number(const char* label, ImGuiDataType type, void* value, float speed, const void* min,
                 const void* max, const char* format, ImGuiSliderFlags flags) {
    ImGuiDataTypeTempStorage before;
    std::memcpy(&before, value, ImGui::DataTypeGetInfo(type)->Size);
    const ImGuiID id = ImGui::GetID(label);
    const bool typing = typing_after_tab(id);
    bool changed = ImGui::DragScalar(label, type, value, speed, min, max, format, flags);
    const TypedBounds b = typed_bounds(type, min, max, flags, true);
    changed = settle_typed_input(id, typing, type, value, before, format, b.min, b.max, changed);
    hold_keyboard_for_number_field();
    return changed;
}

bool slider_number(const char* label, ImGuiDataType type, void* value, const void* min,
                   const void* max, const char* format, ImGuiSliderFlags flags) {
    ImGuiDataTypeTempStorage before;
    std::memcpy(&before, value, ImGui::DataTypeGetInfo(type)->Size);
    const ImGuiID id = ImGui::GetID(label);
    const bool typing = typing_after_tab(id);
    bool changed = ImGui::SliderScalar(label, type, value, min, max, format, flags);
    const TypedBounds b = typed_bounds(type, min, max, flags, false);
    changed = settle_typed_input(id, typing, type, value, before, format, b.min, b.max, changed);
    hold_keyboard_for_number_field();
    return changed;
}

bool typing_into_item() {
    return ImGui::TempInputIsActive(ImGui::GetItemID());
}

}  // namespace velmora::foundation
