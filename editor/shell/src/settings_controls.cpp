/*
 * Draws two controls for settings pages: a heading with a button that toggles an explanatory
 * popup, and a combo box for the inference provider. The heading keeps the state of the last mouse
 * press in the UI memory between frames. The combo keeps nothing, writes a new choice into the
 * caller's variable and reports whether it changed.
 */
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/settings_controls.hpp"
#include "view_text.hpp"

namespace velmora::shell {

namespace {

constexpr const char* kInfoPopup = "info_popup";

}  // namespace

void heading_with_info(foundation::UiMemory& memory, std::string_view heading,
                       std::string_view info_key, std::string_view info_text,
                       std::string_view probe) {
    const foundation::ToolkitContext& t = foundation::toolkit();
    // Each heading uses the same button label and popup name, so the key's ID scope keeps them
    // apart. Opening and beginning the popup must both happen inside this scope.
    ImGui::PushID(info_key.data(), info_key.data() + info_key.size());
    (void)view::styled_label(
        heading, foundation::TextStyle{foundation::FontFamily::Proportional, kHeadingTextSize},
        t.theme.text);
    ImGui::SameLine();
    // The popup closes on the press outside it; the button's click then
    // comes on the release and must not open it again.
    const std::string open_at_press = fmt::format("settings.info_open_at_press.{}", info_key);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        // A press while the popup is open stores 1, so the click on release leaves it shut. The
        // next press stores 0, and its click opens the popup.
        memory.set(open_at_press, ImGui::IsPopupOpen(kInfoPopup) ? 1.0f : 0.0f);
    }
    const bool clicked = ImGui::SmallButton("i");
    foundation::probe_item(probe);
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    if (clicked && memory.get_or(open_at_press, 0.0f) == 0.0f) {
        ImGui::OpenPopup(kInfoPopup);
    }
    ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
    // A height of zero lets the popup fit its wrapped text.
    ImGui::SetNextWindowSize(ImVec2(kInfoPopupWidth * t.scale, 0.0f));
    if (ImGui::BeginPopup(kInfoPopup)) {
        foundation::probe_window(fmt::format("{}.popup", probe));
        foundation::wrapped_text(info_text);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

bool inference_provider_combo(std::string_view label, settings::InferenceProvider& provider,
                              std::string_view probe) {
    bool changed = false;
    const std::string id(label);
    const std::string preview(provider_label(provider));
    ImGui::SetNextItemWidth(kProviderComboWidth * foundation::toolkit().scale);
    const bool open = ImGui::BeginCombo(id.c_str(), preview.c_str());
    foundation::probe_item(probe);
    if (open) {
        for (std::size_t i = 0; i < kProviderLabels.size(); ++i) {
            // The index doubles as the enum's value, so the labels must stand in the enum's order.
            const auto value = static_cast<settings::InferenceProvider>(i);
            const bool selected = value == provider;
            const std::string entry(kProviderLabels[i]);
            // Picking the current provider again does not count as a change.
            if (ImGui::Selectable(entry.c_str(), selected) && !selected) {
                provider = value;
                changed = true;
            }
            foundation::probe_item(fmt::format("{}.item.{}", probe, i));
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace velmora::shell
