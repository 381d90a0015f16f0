/*
 * Pushes a text style's font for a scope, corrects the window's font scale so that text draws at
 * the requested size, and undoes both at the end. Without a font it changes nothing.
 */
#include "velmora/foundation/style_font.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

StyleFont::StyleFont(const TextStyle& style) {
    const ToolkitContext& t = toolkit();
    if (t.fonts == nullptr) {
        return;
    }
    const SizedFont f = t.fonts->font(style.family, style.size);
    if (f.font == nullptr) {
        return;
    }
    ImGui::PushFont(f.font);
    pushed_ = true;
    window_scale_ = ImGui::GetCurrentWindow()->FontWindowScale;
    // The pushed face draws at its baked size times the window's scale.
    const float drawn = ImGui::GetFontSize();
    // At window scale 1, a face drawn at 26 but wanted at 13 gets a scale of 0.5.
    if (drawn > 0.0f && drawn != f.size) {
        ImGui::SetWindowFontScale(window_scale_ * f.size / drawn);
    }
}

StyleFont::~StyleFont() {
    if (!pushed_) {
        return;
    }
    ImGui::SetWindowFontScale(window_scale_);
    ImGui::PopFont();
}

}  // namespace velmora::foundation
