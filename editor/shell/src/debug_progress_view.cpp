/*
 * Draws controls that drive a RenderProgress by hand, so its states can be seen without a render.
 * Each button acts on the shared progress object in the frame it is pressed, while the event text
 * lives in the UI memory between frames.
 */
#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include "velmora/base/unicode.hpp"
#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/number_field.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/dev_tools.hpp"

namespace velmora::shell {

namespace {

constexpr float kEventFieldWidth = 160.0f;

}  // namespace

void show_debug_progress_controls(settings::RenderProgress& progress,
                                  foundation::UiMemory& memory) {
    // A scale of zero or less counts as 1, so the field widths below cannot collapse.
    const float s = foundation::toolkit().scale > 0.0f ? foundation::toolkit().scale : 1.0f;
    ImGui::Separator();
    foundation::strong_label("Render progress (debug)");

    // The slider edits this local copy, which starts from the override if there is one; nothing is
    // written back until the slider reports a change.
    float fraction = progress.progress_override.value_or(progress.progress);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("fraction");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kEventFieldWidth * s);
    constexpr float kFractionMin = 0.0f;
    constexpr float kFractionMax = 1.0f;
    if (foundation::slider_number("##debug_fraction", ImGuiDataType_Float, &fraction, &kFractionMin,
                                  &kFractionMax)) {
        // Both values are set so that clearing the override does not make the fraction jump: after
        // a drag to 0.7, progress itself is 0.7 too.
        progress.progress_override = fraction;
        progress.progress = fraction;
    }
    foundation::probe_item("debug.fraction");
    ImGui::SameLine();
    if (ImGui::SmallButton("clear override")) {
        progress.progress_override.reset();
    }

    if (ImGui::SmallButton("begin")) {
        // An override left over from the slider would otherwise still take precedence over the new
        // render's own progress.
        progress.progress_override.reset();
        progress.begin("debug render");
    }
    foundation::probe_item("debug.begin");
    ImGui::SameLine();
    if (ImGui::SmallButton("+10%")) {
        progress.set_progress(step_fraction(progress), std::nullopt);
    }
    foundation::probe_item("debug.step");
    ImGui::SameLine();
    if (ImGui::SmallButton("finish")) {
        progress.progress_override.reset();
        progress.finish("debug done");
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("fail")) {
        progress.fail("debug failure");
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("open log")) {
        progress.log_window_open = true;
    }
    foundation::probe_item("debug.open_log");

    // A reference into the memory, so typing and the clear below both change the stored text.
    std::string& text = memory.text(kDebugEventText);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("event");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kEventFieldWidth * s);
    // With this flag the field returns true on Enter instead of on every edit.
    const bool entered =
        ImGui::InputText("##debug_event", &text, ImGuiInputTextFlags_EnterReturnsTrue);
    foundation::hold_keyboard_while_typing();
    foundation::probe_item("debug.event", text);
    ImGui::SameLine();
    // Stored first and tested later, so the button is still drawn in a frame where Enter was
    // pressed.
    const bool pushed = ImGui::Button("push");
    foundation::probe_item("debug.push");
    if (entered || pushed) {
        const std::string_view trimmed = base::trim(text);
        // Blank input is neither pushed nor cleared. `trimmed` is a view of `text`, so the clear
        // has to come after the push.
        if (!trimmed.empty()) {
            progress.push_target(settings::RenderLogLevel::Info, std::nullopt, trimmed);
            text.clear();
        }
    }
}

}  // namespace velmora::shell
