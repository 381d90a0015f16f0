/*
 * Draws the runtime dialog for one frame and turns that frame's click into an answer. The model is
 * computed from the caller's selection, busy flag and host list before any widget is drawn; the
 * widgets only record an event, and apply() runs on it once the window has ended, so the selection
 * cannot change halfway through a frame. The caller keeps the open flag, selection and folder text
 * and passes them in again on the next frame.
 */
#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/setup_ui/runtime_dialog.hpp"

namespace velmora::setup_ui {

namespace {

using setup_dialogs::apply;
using setup_dialogs::HostRuntimes;
using setup_dialogs::Install;
using setup_dialogs::kRuntimeComponentLabel;
using setup_dialogs::kRuntimeDialogTitle;
using setup_dialogs::kRuntimeDirectoryLabel;
using setup_dialogs::kRuntimeInstallLabel;
using setup_dialogs::kRuntimeNote;
using setup_dialogs::runtime_dialog_model;
using setup_dialogs::RuntimeDialogEvent;
using setup_dialogs::RuntimeDialogModel;
using setup_dialogs::SelectEntry;

void text(std::string_view s) {
    foundation::label(s, foundation::kBodyTextStyle, foundation::TextTone::Strong);
}

}  // namespace

// A closed dialog submits no window and gives an empty answer. Begin clears `open` when the
// window's close button is clicked; an install leaves it alone.
app_state::RuntimeAnswer show_runtime_dialog(bool& open, std::size_t& selection,
                                             std::string& runtime_directory, bool busy,
                                             HostRuntimes host) {
    app_state::RuntimeAnswer answer;
    if (!open) {
        return answer;
    }
    const RuntimeDialogModel model = runtime_dialog_model(selection, busy, host);
    const std::string title(kRuntimeDialogTitle);
    std::optional<RuntimeDialogEvent> event;
    // Fitted to its content, within the main window.
    foundation::keep_in_viewport(foundation::FloatingWindow{.name = title.c_str()});
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        foundation::probe_window("runtime.window");
        text(kRuntimeNote);
        // ImGui hashes the ID from "###" onwards, so the visible label can change without the
        // combo losing its state.
        const std::string combo = std::string(kRuntimeComponentLabel) + "###runtime_combo";
        if (ImGui::BeginCombo(combo.c_str(), nullptr, ImGuiComboFlags_CustomPreview)) {
            for (std::size_t i = 0; i < model.items.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                // The selectable has only a hidden label; going back to its x paints the entry's
                // text over it, so no entry text is read as an ID.
                const float x = ImGui::GetCursorPosX();
                if (ImGui::Selectable("##entry", model.chosen == i)) {
                    event = SelectEntry{i};
                }
                ImGui::SameLine(x);
                text(model.items[i]);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        } else {
            foundation::probe_item("runtime.combo");
        }
        if (ImGui::BeginComboPreview()) {
            text(model.face);
            ImGui::EndComboPreview();
        }
        ImGui::AlignTextToFramePadding();
        text(kRuntimeDirectoryLabel);
        ImGui::SameLine();
        {
            const foundation::TextFieldColours colours(foundation::toolkit().theme);
            // Edits the caller's string in place, so apply() below sees what was typed this frame.
            ImGui::InputText("##runtime_dir", &runtime_directory);
        }
        foundation::hold_keyboard_while_typing();
        foundation::probe_item("runtime.directory");
        // The hint's line is kept without a hint, so the window, fitted to
        // its first frame, still shows the button once a GPU build is chosen.
        if (model.hint) {
            foundation::warning_label(*model.hint);
            foundation::probe_item("runtime.hint");
        } else {
            ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
        }
        // A disabled button reports no click, so Install is recorded only while the model allows
        // it.
        ImGui::BeginDisabled(!model.install_enabled);
        const std::string install(kRuntimeInstallLabel);
        if (ImGui::Button(install.c_str())) {
            event = Install{};
        }
        ImGui::EndDisabled();
        foundation::probe_dialog_button("runtime.install");
    }
    // End must follow Begin even when Begin returned false.
    ImGui::End();
    if (event) {
        answer.request = apply(selection, *event, runtime_directory, busy, host);
    }
    return answer;
}

}  // namespace velmora::setup_ui
