/*
 * Draws the settings dialog: a navigation column, the chosen page in a scrolling pane, a footer
 * and, when needed, a restart notice. Controls edit the settings in the caller's context directly,
 * while saving and closing are only reported through the outcome for the caller to act on. The
 * current page lives in the UI memory, is read at the start of a frame and written back after
 * drawing, so a click in the navigation shows its page in that same frame.
 */
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/label.hpp"
#include "velmora/foundation/row_end.hpp"
#include "velmora/foundation/style_font.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/main_window/dialog_windows.hpp"
#include "velmora/shell/dialog_window.hpp"
#include "velmora/shell/settings_dialog.hpp"
#include "view_text.hpp"

namespace velmora::shell {

namespace {

using app_state::SettingsCategory;

// The navigation column: one selectable per page, the current one
// highlighted; a click makes its page current at once.
SettingsCategory navigation(SettingsCategory page, bool vietnamese, float width) {
    ImGui::BeginGroup();
    for (std::size_t i = 0; i < app_state::kSettingsCategoryCount; ++i) {
        const auto category = static_cast<SettingsCategory>(i);
        const std::string_view text = app_state::settings_category_label(category, vietnamese);
        const std::string label = fmt::format("{}##nav", text);
        if (ImGui::Selectable(label.c_str(), category == page, ImGuiSelectableFlags_None,
                              ImVec2(width, 0.0f))) {
            page = category;
        }
        const std::string_view page_probe = settings_page_probe_name(category);
        // Keeps what follows the last dot, so "a.b.frame" gives "frame". With no dot, rfind
        // returns npos, adding 1 wraps to 0 and the whole name is used.
        foundation::probe_item(
            fmt::format("settings.nav.{}", page_probe.substr(page_probe.rfind('.') + 1)), text);
    }
    // The group makes the column a single item, so the probe covers all of it and the following
    // SameLine places the page beside the whole column.
    ImGui::EndGroup();
    foundation::probe_item("settings.nav");
    return page;
}

// The room the restart notice takes under the footer: its lines wrapped at
// the window's content width and the spacing above them, in pixels.
float restart_notice_height() {
    // Text is measured in the current font, so the style the notice is drawn with has to be in
    // force here, or the line breaks could differ.
    const foundation::StyleFont font(foundation::kBodyTextStyle);
    const float width = ImGui::GetContentRegionAvail().x;
    return ImGui::CalcTextSize(kRestartNotice.data(), kRestartNotice.data() + kRestartNotice.size(),
                               false, width)
               .y +
           ImGui::GetStyle().ItemSpacing.y;
}

void footer(SettingsDialogContext& context, SettingsDialogOutcome& outcome) {
    settings::AppSettings& s = context.page.settings;
    if (ImGui::Button("Reset defaults")) {
        // `s` refers to the caller's settings, so this replaces all of them at once. Without a
        // defaults callback, the values of a freshly built AppSettings are used.
        s = context.defaults ? context.defaults() : settings::AppSettings{};
        outcome.save = true;
    }
    foundation::probe_dialog_button("settings.footer.reset");
    ImGui::SameLine();
    // Read after a possible reset, so the footer already shows the autosave state that the reset
    // brought.
    if (s.autosave) {
        (void)view::styled_label("Autosave on", foundation::kBodyTextStyle, kAutosaveOnColour);
        foundation::probe_item("settings.footer.autosave_on");
    } else {
        if (ImGui::Button("Save")) {
            outcome.save = true;
        }
        foundation::probe_dialog_button("settings.footer.save");
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    foundation::place_at_row_end(ImGui::CalcTextSize("Close").x + style.FramePadding.x * 2.0f);
    if (ImGui::Button("Close")) {
        // This button asks for a save as well, whether autosave is on or not.
        outcome.save = true;
        outcome.close = true;
    }
    foundation::probe_dialog_button("settings.footer.close");
}

}  // namespace

SettingsDialogOutcome show_settings_dialog(bool& open, SettingsDialogContext& context) {
    SettingsDialogOutcome outcome;
    if (!open) {
        return outcome;
    }
    settings::AppSettings& s = context.page.settings;
    const bool vietnamese = s.language == settings::UiLanguage::Vietnamese;
    const main_window::DialogWindowSpec& spec =
        main_window::dialog_window(main_window::DialogWindow::Settings);
    if (begin_dialog_window(spec, open, vietnamese)) {
        foundation::probe_window("settings.dialog", main_window::dialog_title(spec, vietnamese));
        const float scale = foundation::toolkit().scale;
        SettingsCategory page = settings_page(context.page.memory);
        // The height is fixed before the page is drawn, but the notice is tested again afterwards.
        // A setting changed on the page can thus bring up the notice in this frame, while the body
        // makes room for it in the next.
        const float body_height = settings_body_height(
            ImGui::GetContentRegionAvail().y, scale,
            restart_needed(context.baseline, s) ? restart_notice_height() : 0.0f);
        page = navigation(page, vietnamese, kSettingsNavWidth * scale);
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine();
        if (ImGui::BeginChild("settings_right_pane_scroll", ImVec2(0.0f, body_height),
                              ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar)) {
            show_settings_page(page, context.page);
        }
        // Due even when BeginChild returned false and the page was skipped.
        ImGui::EndChild();
        set_settings_page(context.page.memory, page);
        ImGui::Separator();
        footer(context, outcome);
        if (restart_needed(context.baseline, s)) {
            foundation::wrapped_label(kRestartNotice, foundation::kBodyTextStyle,
                                      kRestartNoticeColour);
            foundation::probe_item("settings.restart_notice", kRestartNotice);
        }
    }
    // Stands outside the condition because ImGui wants End for each Begin, even when the contents
    // are not drawn.
    ImGui::End();
    if (outcome.close) {
        open = false;
    }
    // Derived from `open` itself, so it covers the footer's button and any other change made to
    // the flag during the call.
    outcome.closed = !open;
    return outcome;
}

}  // namespace velmora::shell
