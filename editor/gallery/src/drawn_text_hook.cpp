// The gallery programs see every text the toolkit draws: the link step wraps
// both of ImDrawList::AddText (CMakeLists.txt), so each call comes here
// first. With a probe attached the text is recorded (UiProbe::record_text)
// with its extent, its window's visible rectangle and its cell, wherever it
// lies; then it is drawn as it would have been.

#include <cfloat>
#include <cstring>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"

// The toolkit's own definitions, under the names the link step gives them.
void real_add_text(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 col,
                   const char* begin, const char* end, float wrap_width,
                   const ImVec4* fine_clip) asm(VELMORA_REAL_ADD_TEXT);
void hooked_add_text(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 col,
                     const char* begin, const char* end, float wrap_width,
                     const ImVec4* fine_clip) asm(VELMORA_WRAP_ADD_TEXT);
void hooked_add_text_short(ImDrawList* list, const ImVec2& pos, ImU32 col, const char* begin,
                           const char* end) asm(VELMORA_WRAP_ADD_TEXT_SHORT);

namespace velmora::gallery {

namespace {

foundation::Rect rect_of(const ImRect& r) {
    return foundation::Rect{r.Min, r.Max};
}

// The window whose draw list `list` is; none for the foreground and
// background lists.
ImGuiWindow* window_of(const ImGuiContext& g, const ImDrawList* list) {
    if (g.CurrentWindow != nullptr && g.CurrentWindow->DrawList == list) {
        return g.CurrentWindow;
    }
    for (ImGuiWindow* w : g.Windows) {
        if (w->DrawList == list) {
            return w;
        }
    }
    return nullptr;
}

// A top-level window that opens over the others where it is placed: a tool
// window or a dialog, not a docked panel (which never comes to the front), a
// popup, a menu or a tooltip (which open over what they belong to).
bool floats(ImGuiWindowFlags flags) {
    return (flags &
            (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoBringToFrontOnFocus |
             ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildMenu)) == 0;
}

// A floating window's close button, which must stay in reach within the main
// window: a square of the title's font size at the title bar's right end,
// inside its frame padding, where the toolkit places it
// (ImGui::RenderWindowTitleBarContents).
void record_close_button(foundation::UiProbe& probe, const ImGuiContext& g,
                         const ImGuiWindow& window) {
    if (!window.HasCloseButton || (window.Flags & ImGuiWindowFlags_NoTitleBar) != 0) {
        return;
    }
    const ImVec2 padding = g.Style.FramePadding;
    const ImRect title = window.TitleBarRect();
    const float side = window.TitleBarHeight() - (2.0f * padding.y);
    const ImVec2 at(title.Max.x - padding.x - side, title.Min.y + padding.y);
    probe.record_reachable(
        foundation::ReachableButton{std::string(window.Name) + " close button",
                                    foundation::Rect{at, ImVec2(at.x + side, at.y + side)},
                                    foundation::Rect{ImVec2(0.0f, 0.0f), g.IO.DisplaySize}});
}

void record(const ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 col,
            const char* begin, const char* end, float wrap_width, const ImVec4* fine_clip) {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr || (col & IM_COL32_A_MASK) == 0) {
        return;
    }
    foundation::UiProbe* probe = foundation::toolkit().probe;
    if (probe == nullptr) {
        return;
    }
    if (end == nullptr) {
        end = begin + std::strlen(begin);
    }
    if (begin == end) {
        return;
    }
    const ImGuiContext& g = *context;
    if (font == nullptr) {
        font = list->_Data->Font;
    }
    if (size == 0.0f) {
        size = list->_Data->FontSize;
    }
    // Laid out as ImFont::RenderText lays it out: from the whole pixel.
    const ImVec2 at(ImFloor(pos.x), ImFloor(pos.y));
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap_width, begin, end);
    ImRect cell(list->_CmdHeader.ClipRect);
    if (fine_clip != nullptr) {
        cell.ClipWithFull(ImRect(*fine_clip));
    }
    const foundation::Rect drawn{at, ImVec2(at.x + extent.x, at.y + extent.y)};
    // Every text is recorded, one wholly outside its cell or window too: a
    // text the layout pushed out of sight is one the user cannot read.
    foundation::DrawnText text;
    text.text.assign(begin, end);
    text.extent = drawn;
    text.cell = rect_of(cell);
    text.drawn_on_purpose = std::string(foundation::toolkit().drawn_on_purpose);
    const ImGuiWindow* window = window_of(g, list);
    if (window != nullptr && window->IsFallbackWindow) {
        // The toolkit's implicit window, shown only when something is drawn
        // into it: its title is drawn every frame whether it shows or not.
        return;
    }
    if (window != nullptr) {
        text.window = window->Name;
        text.visible = rect_of(window->OuterRectClipped);
        text.in_menu = (window->Flags & ImGuiWindowFlags_ChildMenu) != 0;
        text.in_scroll_list = window->ScrollbarY;
        const bool current = window == g.CurrentWindow;
        const ImGuiLastItemData& item = g.LastItemData;
        // A field draws its own text clipped to its frame, or a many-line
        // field in a window of its own; its label, beside the frame, is
        // drawn without that clip in the field's window and must fit as any
        // label.
        const void* field_window = foundation::toolkit().text_field_window;
        text.in_field =
            (current && (item.InFlags & ImGuiItemFlags_Inputable) != 0 && fine_clip != nullptr) ||
            (field_window != nullptr && window->ParentWindow == field_window &&
             (window->Flags & ImGuiWindowFlags_ChildWindow) != 0);
        ImRect item_box = item.Rect;
        item_box.Expand(0.5f);
        text.in_item = current && item.ID != 0 && item_box.Contains(ImRect(at, drawn.max));
        if (const ImGuiWindow* root = window->RootWindow; root != nullptr && floats(root->Flags)) {
            text.floating = root->Name;
            text.floating_whole = rect_of(root->Rect());
            record_close_button(*probe, g, *root);
        }
    } else {
        text.visible = foundation::Rect{ImVec2(0.0f, 0.0f), g.IO.DisplaySize};
    }
    probe->record_text(std::move(text));
}

}  // namespace

}  // namespace velmora::gallery

void hooked_add_text(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 col,
                     const char* begin, const char* end, float wrap_width,
                     const ImVec4* fine_clip) {
    velmora::gallery::record(list, font, size, pos, col, begin, end, wrap_width, fine_clip);
    real_add_text(list, font, size, pos, col, begin, end, wrap_width, fine_clip);
}

// The short form is the long one at the list's font and size, as the toolkit
// defines it, so it goes through the long form's hook: a text is recorded
// once whether the linker wraps the toolkit's own call between the two (LLVM's
// linker does) or leaves it inside the toolkit (GNU ld does).
void hooked_add_text_short(ImDrawList* list, const ImVec2& pos, ImU32 col, const char* begin,
                           const char* end) {
    hooked_add_text(list, nullptr, 0.0f, pos, col, begin, end, 0.0f, nullptr);
}
