// Step 10 of the frame: a close request while edits are unsaved becomes the
// Quit question, and while an action is pending the modal
// "velmora_unsaved_guard" asks Save, Discard or Cancel; the answer goes to
// answer_pending_action, which applies it.

#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/close_guard.hpp"

namespace velmora::app {

namespace {

using app_state::ShellAction;
using app_state::UnsavedAnswer;

constexpr const char* kGuardId = "velmora_unsaved_guard";
constexpr foundation::Rgba kMessageColour{148, 163, 184, 255};
constexpr foundation::Rgba kSavingColour{100, 116, 139, 255};
constexpr float kMinWidth = 340.0f;
constexpr float kTitleSize = 15.0f;

// The modal's content for one frame: the answer of a button pressed in it.
std::optional<UnsavedAnswer> show_unsaved_dialog(ShellAction action, bool saving) {
    const float scale = foundation::toolkit().scale;
    const shell::GuardTexts texts = shell::guard_texts(action);
    ImGui::Dummy(ImVec2(kMinWidth * scale, 0.0f));
    foundation::label(texts.title, {foundation::FontFamily::Proportional, kTitleSize},
                      foundation::TextTone::Strong);
    ImGui::Dummy(ImVec2(0.0f, 6.0f * scale));
    foundation::label(texts.message, foundation::kBodyTextStyle, kMessageColour);
    ImGui::Dummy(ImVec2(0.0f, 12.0f * scale));

    std::optional<UnsavedAnswer> answer;
    ImGui::BeginDisabled(saving);
    if (ImGui::Button(shell::kGuardSave)) {
        answer = UnsavedAnswer::SaveFirst;
    }
    foundation::probe_item("guard.save");
    if (texts.discard) {
        ImGui::SameLine();
        if (ImGui::Button(texts.discard->c_str())) {
            answer = UnsavedAnswer::Discard;
        }
        foundation::probe_item("guard.discard");
    }
    ImGui::EndDisabled();
    // Cancel at the row's right end, never disabled.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float cancel_width =
        ImGui::CalcTextSize(shell::kGuardCancel).x + 2.0f * style.FramePadding.x;
    ImGui::SameLine();
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - cancel_width));
    if (ImGui::Button(shell::kGuardCancel)) {
        answer = UnsavedAnswer::Cancel;
    }
    foundation::probe_item("guard.cancel");
    if (saving) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f * scale));
        foundation::label(shell::kGuardSaving, foundation::kBodyTextStyle, kSavingColour);
    }
    return answer;
}

}  // namespace

void VelmoraApp::frame_close_guard(const platform::FrameEvents& events) {
    const shell::CloseDecision decision = shell::close_decision(shell::CloseInputs{
        .close_requested = events.close_requested,
        .unsaved = edit.unsaved,
        .pending = pending_action,
        .quit_latched = quit_latched,
    });
    if (decision.cancel_close) {
        services_.platform.window.cancel_close();
    }
    pending_action = decision.pending;
    if (!pending_action) {
        return;
    }
    const ShellAction action = *pending_action;
    const bool saving = run_pending_after_save;

    if (!ImGui::IsPopupOpen(kGuardId)) {
        ImGui::OpenPopup(kGuardId);
    }
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    std::optional<UnsavedAnswer> answer;
    // The modal's own margin, so its buttons keep clear of its frame; its
    // content keeps the panels' padding.
    const float padding = foundation::toolkit().theme.modal_padding * foundation::toolkit().scale;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
    const bool shown =
        ImGui::BeginPopupModal(kGuardId, nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    if (shown) {
        foundation::probe_window("guard.modal");
        // The backdrop fades in over a few frames; a window that draws only on
        // input would stop it part way.
        if (ImGui::GetCurrentContext()->DimBgRatio < 1.0f) {
            services_.platform.repaint.request_repaint();
        }
        answer = show_unsaved_dialog(action, saving);
        if (!answer && !saving) {
            // ImGui's modals ignore clicks outside them: the backdrop is tested here.
            const ImVec2 pos = ImGui::GetWindowPos();
            const ImVec2 size = ImGui::GetWindowSize();
            const ImRect rect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
            const bool outside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                                 ImGui::IsMousePosValid() && !rect.Contains(io.MousePos);
            const bool popup_above = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
            const ImGuiID id = ImGui::GetCurrentWindow()->ID;
            if (outside) {
                answer = UnsavedAnswer::Cancel;
            } else if (!popup_above && io.KeyMods == ImGuiMod_None &&
                       ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
                ImGui::SetKeyOwner(ImGuiKey_Escape, id, ImGuiInputFlags_LockThisFrame);
                answer = UnsavedAnswer::Cancel;
            }
        }
        if (answer && *answer != UnsavedAnswer::SaveFirst) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (answer) {
        answer_pending_action(*answer);
    }
}

}  // namespace velmora::app
