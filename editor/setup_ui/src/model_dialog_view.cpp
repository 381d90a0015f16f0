/*
 * Draws the voice-model dialog with ImGui and reports what the user did in that frame. The window
 * function sets up the frame around the body, and the body builds one model from the fields and
 * inputs, which Body then draws as catalogue column, pane and button row. Widgets do not change
 * the fields themselves: a click is stored as an event, and once all is drawn that event goes
 * through apply to become the answer. Links are the exception, since they are opened while drawing
 * and only their failure is kept.
 */
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/label.hpp"
#include "velmora/foundation/link.hpp"
#include "velmora/foundation/spinner.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/setup_ui/model_dialog.hpp"

namespace velmora::setup_ui {

namespace {

using foundation::TextTone;
using setup_dialogs::apply;
using setup_dialogs::ChosenModel;
using setup_dialogs::Install;
using setup_dialogs::Later;
using setup_dialogs::model_dialog_model;
using setup_dialogs::model_dialog_texts;
using setup_dialogs::ModelDialogEvent;
using setup_dialogs::ModelDialogFields;
using setup_dialogs::ModelDialogInputs;
using setup_dialogs::ModelDialogModel;
using setup_dialogs::ModelDialogOutcome;
using setup_dialogs::ModelDialogTexts;
using setup_dialogs::PartRow;
using setup_dialogs::SelectRow;
using setup_dialogs::SetTerms;
using setup_dialogs::SetUseForActive;
using setup_dialogs::UseInstalled;

constexpr foundation::TextStyle kHeadingStyle{foundation::FontFamily::Bold, 20.0f};
// This and the other column and window sizes below are unscaled; they are multiplied by the
// toolkit's scale where they are used.
constexpr float kColumnWidth = 190.0f;
constexpr float kPaneHeight = 390.0f;
constexpr float kCatalogMinHeight = 350.0f;
constexpr float kMinWidth = 680.0f;
constexpr float kMinHeight = 420.0f;
constexpr float kMaxWidth = 1100.0f;
constexpr float kMaxHeight = 650.0f;
constexpr ImVec2 kPartsCellPadding{7.0f, 3.0f};  // half the 14 × 6 spacing
constexpr float kSpinnerRadius = 7.0f;

// Zero width, so the space adds height without widening the content. ImGui's own item spacing
// comes on top of it.
void gap(float points) {
    ImGui::Dummy(ImVec2(0.0f, points * foundation::toolkit().scale));
}

void text(std::string_view s) {
    foundation::label(s, foundation::kBodyTextStyle, foundation::TextTone::Strong);
}

void monospace(std::string_view s, TextTone tone) {
    foundation::label(s, foundation::kMonospaceTextStyle, tone);
}

// Ends a group begun at screen height `top`, held at least `height` high.
void end_group_at_least(float top, float height) {
    // The cursor stands below the last item, so the difference is the height used so far. With top
    // at 100, the cursor at 300 and a height of 390, 200 is used and a filler of 190 follows. The
    // filler has to come before EndGroup to count towards the group's size.
    const float used = ImGui::GetCursorScreenPos().y - top;
    if (used < height) {
        ImGui::Dummy(ImVec2(0.0f, height - used));
    }
    ImGui::EndGroup();
}

// Copies the label because ImGui wants a null-terminated string, which a string_view does not
// promise. A disabled button is still drawn, but reports no click.
bool button(std::string_view label, bool enabled) {
    const std::string s(label);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(s.c_str());
    ImGui::EndDisabled();
    return clicked && enabled;
}

// Lives for one frame's drawing: it refers to the model and launcher it is given and gathers at
// most one event and one link error for the caller to read afterwards.
struct Body {
    const ModelDialogModel& model;
    platform::Launcher& launcher;
    std::optional<ModelDialogEvent> event;
    std::optional<std::string> link_error;

    // The first click in drawing order wins; a later one in the same frame is dropped, because the
    // answer has room for one event.
    void click(ModelDialogEvent e) {
        if (!event) {
            event = e;
        }
    }

    // A column 190 wide and `height` high: the heading, then the list in
    // what is left of the height.
    void catalog_column(float scale, float height) {
        const float top = ImGui::GetCursorScreenPos().y;
        ImGui::BeginGroup();
        foundation::strong_label(model.texts->catalog);
        // What the heading leaves of the height, but at least one line of text, so the list keeps
        // a usable size in a very small window.
        const float left = std::max(height - (ImGui::GetCursorScreenPos().y - top),
                                    ImGui::GetTextLineHeightWithSpacing());
        // The lower bound is capped by what is left, so it cannot exceed the upper one. At scale
        // 1, with 368 left, the list is 350 to 368 high; with 178 left, both bounds are 178 and a
        // longer list scrolls.
        ImGui::SetNextWindowSizeConstraints(
            ImVec2(kColumnWidth * scale, std::min(kCatalogMinHeight * scale, left)),
            ImVec2(kColumnWidth * scale, left));
        // Zero height with AutoResizeY fits the list to its rows, within the constraints set just
        // above. EndChild must follow whatever BeginChild returns.
        if (ImGui::BeginChild("velmora_cast_catalog", ImVec2(kColumnWidth * scale, 0.0f),
                              ImGuiChildFlags_AutoResizeY)) {
            for (std::size_t i = 0; i < model.rows.size(); ++i) {
                // Each selectable has the same "##row" label, so the index is what keeps their
                // ImGui IDs apart.
                ImGui::PushID(static_cast<int>(i));
                const float x = ImGui::GetCursorPosX();
                if (ImGui::Selectable("##row", model.selected == i)) {
                    click(SelectRow{i});
                }
                foundation::probe_item(fmt::format("casts.row.{}", i));
                // Goes back to the row's starting x, so the name is drawn over the selectable,
                // which shows no text of its own.
                ImGui::SameLine(x);
                text(model.rows[i]);
                ImGui::PopID();
            }
        }
        ImGui::EndChild();
        end_group_at_least(top, height);
        foundation::probe_item("casts.catalog");
    }

    void parts_table(const ChosenModel& chosen) {
        // Pushed before the table begins and popped outside the if, so the style stack stays
        // balanced even when BeginTable returns false. EndTable, unlike EndChild, may only be
        // called when its Begin returned true.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, kPartsCellPadding);
        if (ImGui::BeginTable("velmora_model_parts", 3, ImGuiTableFlags_SizingFixedFit)) {
            for (const PartRow& row : chosen.parts) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                text(row.label);
                ImGui::TableNextColumn();
                monospace(row.file, TextTone::Strong);
                ImGui::TableNextColumn();
                if (row.installed) {
                    foundation::label(model.texts->installed, foundation::kBodyTextStyle,
                                      kInstalledColour);
                } else {
                    foundation::weak_label("—");
                }
                foundation::probe_item(fmt::format("casts.part.{}", models::part_name(row.part)));
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }

    void terms(const ChosenModel& chosen) {
        foundation::strong_label(model.texts->terms);
        // The index scopes the ID, so terms that share a name still get separate links.
        for (std::size_t i = 0; i < chosen.terms.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (foundation::link(chosen.terms[i].name).clicked) {
                // Opened at once rather than through an event, so following a link does not use up
                // the frame's one event.
                if (auto opened = launcher.open_web_page(chosen.terms[i].url); !opened) {
                    link_error = std::move(opened.error());
                }
            }
            ImGui::PopID();
        }
        // The checkbox flips this local copy, while the model stays as it was. The new value
        // travels in the event, and the box shows it once a later model carries it.
        bool accepted = model.terms_accepted;
        const std::string check = fmt::format("{}##terms", model.texts->accept_terms);
        if (ImGui::Checkbox(check.c_str(), &accepted)) {
            click(SetTerms{accepted});
        }
        foundation::probe_item("casts.terms");
        bool use = model.use_for_active_voice;
        // After "###" ImGui takes the ID from that part alone, so the checkbox keeps its identity
        // when the visible label changes. With "##", as above, the visible text is part of the ID.
        const std::string use_for = fmt::format("{}###use_for", model.use_for_label);
        if (ImGui::Checkbox(use_for.c_str(), &use)) {
            click(SetUseForActive{use});
        }
        foundation::probe_item("casts.use_for");
    }

    void buttons(platform::Repaint& repaint) {
        if (button(model.texts->install, model.install_enabled)) {
            click(Install{});
        }
        foundation::probe_dialog_button("casts.install");
        ImGui::SameLine();
        if (button(model.texts->use_installed, model.use_installed_enabled)) {
            click(UseInstalled{});
        }
        foundation::probe_dialog_button("casts.use_installed");
        if (model.spinner) {
            ImGui::SameLine();
            foundation::spinner(kSpinnerRadius);
            // A repaint is asked for only while the spinner shows, to keep it turning without user
            // input. The cast is needed because fractional seconds do not convert implicitly to
            // whole nanoseconds.
            repaint.request_repaint_after(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(foundation::kSpinnerRepaintSeconds)));
        }
        ImGui::SameLine();
        // Stays enabled in every state, so the user can leave the dialog while installing is not
        // possible.
        if (button(model.texts->later, true)) {
            click(Later{});
        }
        foundation::probe_dialog_button("casts.later");
    }

    // The width left beside the column, `height` high, scrolling where its
    // content is taller.
    void pane(float height) {
        // Zero width takes all the room left on the line, so the pane grows with the window while
        // the column keeps its width.
        if (ImGui::BeginChild("velmora_cast_pane", ImVec2(0.0f, height))) {
            pane_content();
        }
        ImGui::EndChild();
        foundation::probe_item("casts.pane");
    }

    void pane_content() {
        // With no chosen model only the empty-catalogue text appears; the dereference below relies
        // on this check.
        if (!model.chosen) {
            text(model.texts->empty_catalog);
        } else {
            const ChosenModel& chosen = *model.chosen;
            foundation::label(chosen.name, kHeadingStyle, TextTone::Strong);
            ImGui::SameLine();
            foundation::weak_label(chosen.version);
            monospace(chosen.id, TextTone::Weak);
            gap(6.0f);
            text(model.texts->folder);
            ImGui::SameLine();
            // A long folder wraps after its slashes.
            foundation::wrapped_label(model.folder, foundation::kMonospaceTextStyle,
                                      TextTone::Strong);
            if (chosen.installed_line) {
                foundation::small_weak_label(*chosen.installed_line);
            }
            gap(8.0f);
            foundation::small_weak_label(model.texts->full_model);
            parts_table(chosen);
            gap(8.0f);
            terms(chosen);
        }
    }
};

}  // namespace

app_state::ModelDialogAnswer show_model_dialog_body(const ModelDialogFields& fields,
                                                    const ModelDialogInputs& inputs,
                                                    platform::Launcher& launcher,
                                                    platform::Repaint& repaint) {
    const ModelDialogModel model = model_dialog_model(fields, inputs);
    const float scale = foundation::toolkit().scale;
    Body body{model, launcher, std::nullopt, std::nullopt};
    // The two columns are 390 high, or what the window leaves above the row
    // of buttons, which stays in sight under them however small the window.
    const float height = std::min(kPaneHeight * scale, foundation::body_height_above_buttons());
    body.catalog_column(scale, height);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    // Given the same height as the column, so both end level above the separator and buttons.
    body.pane(height);
    ImGui::Separator();
    body.buttons(repaint);

    app_state::ModelDialogAnswer answer;
    answer.link_error = std::move(body.link_error);
    // Applied after the last widget, so the whole frame is drawn from one model, and apply gets
    // that same model. Without an event, close and action keep their defaults.
    if (body.event) {
        ModelDialogOutcome outcome = apply(fields, *body.event, model, inputs);
        answer.close = outcome.close_requested;
        answer.action = std::move(outcome.action);
    }
    return answer;
}

app_state::ModelDialogAnswer show_model_dialog(bool& open, const ModelDialogFields& fields,
                                               const ModelDialogInputs& inputs,
                                               platform::Launcher& launcher,
                                               platform::Repaint& repaint) {
    app_state::ModelDialogAnswer answer;
    // A closed dialog draws nothing and returns a default answer.
    if (!open) {
        return answer;
    }
    const float scale = foundation::toolkit().scale;
    const ModelDialogTexts& texts = model_dialog_texts(inputs.settings.language);
    const std::string title(texts.title);
    foundation::keep_in_viewport(foundation::FloatingWindow{
        .name = title.c_str(),
        .first_size = ImVec2(kModelDialogWidth * scale, kModelDialogHeight * scale),
        .min_size = ImVec2(kMinWidth * scale, kMinHeight * scale),
        .max_size = ImVec2(kMaxWidth * scale, kMaxHeight * scale),
    });
    // The window's own close button clears `open` through Begin, whereas "Later" is reported in
    // the answer. Begin returns false when the contents need no drawing, and End is still required
    // then.
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        foundation::probe_window("casts.window");
        answer = show_model_dialog_body(fields, inputs, launcher, repaint);
    }
    ImGui::End();
    return answer;
}

}  // namespace velmora::setup_ui
