// The plugin parameter groups and the widget of one parameter.

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "panel_rows.hpp"
#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/number_field.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/inspector/plugin_parameter.hpp"
#include "velmora/inspector/plugin_sections.hpp"

namespace velmora::inspector {

namespace {

// The name is put together only while a probe is installed, so ordinary frames do not pay for the
// formatting.
void probe_parameter(const app_state::PluginAttributeRow& row) {
    if (foundation::toolkit().probe != nullptr) {
        foundation::probe_item(fmt::format("param.{}.{}", row.package_id, row.control.key));
    }
}

// The control's label before its widget, aligned with the widget's frame.
void leading_label(const app_state::PluginAttributeRow& row) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(row.control.label.data(),
                           row.control.label.data() + row.control.label.size());
    ImGui::SameLine();
}

// Returns a value only when the document should change. A stored value that is not a boolean shows
// as unticked.
std::optional<json::Value> boolean_widget(const app_state::PluginAttributeRow& row,
                                          const json::Value& value, bool* phone_split_toggle) {
    const bool* stored = value.get_if<bool>();
    bool ticked = stored != nullptr && *stored;
    std::optional<json::Value> edited;
    if (ImGui::Checkbox("##v", &ticked)) {
        if (phone_split_toggle != nullptr && is_phone_split_row(row)) {
            // The view's switch, as the action bar's box is: the document is
            // not touched, so no undo step holds what Undo could not show.
            *phone_split_toggle = ticked;
            return std::nullopt;
        }
        edited = json::Value(ticked);
    }
    return edited;
}

// Draws one drag field for both numeric types and returns the value to store, or nothing if the
// document should stay as it is. The field works on a double throughout; Integer controls are
// rounded afterwards.
std::optional<json::Value> numeric_widget(const app_state::PluginAttributeRow& row,
                                          const json::Value& value, float right) {
    leading_label(row);
    const DragSpec spec = drag_spec(row.control);
    double shown = shown_number(value);
    // right is a screen position, so the label already drawn takes its space from the widget. The
    // floor of 1 matters because ImGui reads a width of zero as its default and a negative one as
    // an offset from the right edge.
    ImGui::SetNextItemWidth(std::max(right - ImGui::GetCursorScreenPos().x, 1.0f));
    // Held bounds go to the toolkit as none: it treats min == max as
    // unbounded, so the value is held here.
    const bool bounded = spec.min && spec.max && !spec.held();
    const double min = spec.min.value_or(0.0);
    const double max = spec.max.value_or(0.0);
    // Without this flag ImGui rounds the value to the display format. A whole number is shown with
    // "%.0f", so a drag from 5 to 5.3 would come back as 5 and the fraction would be lost before
    // it could be carried.
    ImGuiSliderFlags flags = ImGuiSliderFlags_NoRoundToFormat;
    if (bounded) {
        flags |= ImGuiSliderFlags_AlwaysClamp;
    }
    const bool changed = foundation::drag_number(
        "##v", ImGuiDataType_Double, &shown, static_cast<float>(spec.speed),
        bounded ? &min : nullptr, bounded ? &max : nullptr, drag_format(shown), flags);
    if (row.control.control_type == plugin::PluginControlType::Integer) {
        // What the rounding to a whole number left over, kept while the
        // drag lasts so that small steps add up.
        ImGuiStorage& memory = *ImGui::GetStateStorage();
        const ImGuiID slot = ImGui::GetItemID();
        // The frame that activates the item does not count as dragging, so a new drag starts
        // without an old remainder. Typing is left out too, because a typed number must not have a
        // leftover fraction added to it.
        const bool dragging =
            ImGui::IsItemActive() && !ImGui::IsItemActivated() && !foundation::typing_into_item();
        // The test for zero keeps idle fields from adding an entry to the window's storage on
        // every frame.
        if (!dragging && memory.GetFloat(slot) != 0.0f) {
            memory.SetFloat(slot, 0.0f);
        }
        // Leaving here before the remainder is rewritten keeps it through frames in which the
        // mouse rests in mid-drag.
        if (!changed) {
            return std::nullopt;
        }
        const IntegerDragStep step =
            integer_drag_step(shown, dragging ? memory.GetFloat(slot) : 0.0, spec.min, spec.max);
        memory.SetFloat(slot, dragging ? static_cast<float>(step.remainder) : 0.0f);
        // The remainder is saved even when the whole number stays the same. From 5, a move of 0.3
        // stores 5 again and keeps 0.3, so no edit is reported; the next 0.3 makes 5.6, which
        // stores 6 and keeps -0.4.
        if (step.stored == value) {
            return std::nullopt;
        }
        return step.stored;
    }
    if (!changed) {
        return std::nullopt;
    }
    // Whatever the drag produced, a held Number goes back to its one permitted value. Integer
    // controls get the same from the clamp in integer_drag_step.
    if (spec.held()) {
        shown = *spec.min;
    }
    return store_number(shown);
}

// The text is copied afresh from the value each frame, and every change to it is returned at once
// rather than when the field is left. A value that is not text shows as an empty field.
std::optional<json::Value> string_widget(const app_state::PluginAttributeRow& row,
                                         const json::Value& value, float right) {
    leading_label(row);
    std::string text(shown_text(value));
    const foundation::TextFieldColours colours(foundation::toolkit().theme);
    ImGui::SetNextItemWidth(std::max(right - ImGui::GetCursorScreenPos().x, 1.0f));
    const bool edited = ImGui::InputText("##v", &text);
    foundation::hold_keyboard_while_typing();
    if (edited) {
        return json::Value(std::move(text));
    }
    return std::nullopt;
}

// The closed combo box's text, painted over its frame where the toolkit would
// draw its own preview, which hides whatever follows a "##".
void paint_combo_preview(std::string_view text) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // The arrow button is a square as wide as the frame is high, so the text is clipped before it.
    // In a very narrow box the clip collapses to zero width instead of turning inside out.
    const float text_right = std::max(min.x, max.x - ImGui::GetFrameHeight());
    foundation::Painter painter(ImGui::GetWindowDrawList());
    painter.push_clip(foundation::Rect{min, ImVec2(text_right, max.y)});
    (void)painter.text(ImVec2(min.x + ImGui::GetStyle().FramePadding.x, (min.y + max.y) * 0.5f),
                       foundation::TextAnchor::LeftCentre, text, foundation::kBodyTextStyle,
                       foundation::toolkit().theme.text);
    painter.pop_clip();
}

// Choices are compared by value and shown by label. A stored value that matches no choice is
// previewed as its raw text, with no entry highlighted.
std::optional<json::Value> choice_widget(const app_state::PluginAttributeRow& row,
                                         const json::Value& value, float right) {
    leading_label(row);
    const std::string current(shown_text(value));
    const std::string preview(choice_label(row.control, current));
    ImGui::PushID("plugin_param");
    const std::string identity = fmt::format("{}:{}", row.package_id, row.control.key);
    ImGui::PushID(identity.data(), identity.data() + identity.size());
    ImGui::SetNextItemWidth(std::max(right - ImGui::GetCursorScreenPos().x, 1.0f));
    std::optional<std::string> chosen;
    if (ImGui::BeginCombo("##v", "")) {
        for (std::size_t i = 0; i < row.control.choices.size(); ++i) {
            const plugin::PluginControlChoice& choice = row.control.choices[i];
            // The index is the identity of an entry, so choices with equal labels stay separate.
            // The label is drawn beside an unnamed Selectable, which keeps any "##" in it visible.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable("##c", choice.value == current)) {
                chosen = choice.value;
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(choice.label.data(), choice.label.data() + choice.label.size());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // After the popup the last item is the combo box again.
    paint_combo_preview(preview);
    ImGui::PopID();
    ImGui::PopID();
    // Picking the entry that is already current is not an edit.
    if (chosen && *chosen != current) {
        return json::Value(std::move(*chosen));
    }
    return std::nullopt;
}

}  // namespace

// The header's own id is the same for every title, so the caller must push a scope that tells
// headers apart. The title is painted over it and may therefore contain "##".
bool header_with_title(std::string_view title, ImGuiTreeNodeFlags flags) {
    const bool open = ImGui::CollapsingHeader("##h", flags);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    // After the toolkit's arrow, as its own label would stand.
    const float x = min.x + style.FramePadding.x * 2.0f + ImGui::GetFontSize();
    foundation::Painter painter(ImGui::GetWindowDrawList());
    painter.push_clip(foundation::Rect{min, max});
    (void)painter.text(ImVec2(x, (min.y + max.y) * 0.5f), foundation::TextAnchor::LeftCentre, title,
                       foundation::kBodyTextStyle, foundation::toolkit().theme.text);
    painter.pop_clip();
    return open;
}

// Draws one row and writes its edit, if any, into the document. The result is true only when
// something was stored, so flipping the view's phone split switch returns false.
bool draw_plugin_parameter(score::ScoreDocument& document, std::uint8_t channel,
                           const app_state::PluginAttributeRow& row, bool* phone_split_toggle) {
    // Taken before the label is drawn, so widgets under labels of different lengths end at the
    // same right edge.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
    // The caller's scope holds the package id.
    ImGui::PushID(row.control.key.data(), row.control.key.data() + row.control.key.size());
    const json::Value value = current_value(document, channel, row, phone_split_toggle);
    std::optional<json::Value> edited;
    switch (row.control.control_type) {
        case plugin::PluginControlType::Boolean:
            edited = boolean_widget(row, value, phone_split_toggle);
            break;
        case plugin::PluginControlType::Integer:
        case plugin::PluginControlType::Number:
            edited = numeric_widget(row, value, right);
            break;
        case plugin::PluginControlType::String:
            edited = string_widget(row, value, right);
            break;
        case plugin::PluginControlType::Choice:
            edited = choice_widget(row, value, right);
            break;
    }
    if (row.control.help) {
        foundation::show_hover_text(*row.control.help);
    }
    probe_parameter(row);
    // Text added straight to the draw list is not an item, so the check box's rectangle can still
    // be read as the last item's while the label is placed.
    if (row.control.control_type == plugin::PluginControlType::Boolean) {
        // The label where the check box would draw its own, as text only.
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImVec2 min = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddText(
            ImVec2(ImGui::GetItemRectMax().x + style.ItemInnerSpacing.x,
                   min.y + style.FramePadding.y),
            ImGui::GetColorU32(ImGuiCol_Text), row.control.label.data(),
            row.control.label.data() + row.control.label.size());
    }
    ImGui::PopID();
    if (!edited) {
        return false;
    }
    store_parameter(document, channel, row, std::move(*edited));
    return true;
}

// Draws every group that has a row for this mode and returns whether any parameter was stored.
// Rows under a closed header are not drawn.
bool flat_plugin_groups(score::ScoreDocument& document,
                        std::span<const app_state::PluginAttributeRow> rows,
                        foundation::EditorMode mode, bool* phone_split_toggle,
                        bool skip_post_pitch) {
    const std::uint8_t channel = document.active_channel.value;
    bool changed = false;
    for (const auto& [key, group] : flat_groups(rows, mode, skip_post_pitch)) {
        add_space(4.0f);
        // These scopes keep equal labels in different packages, or at different indices of one
        // package, apart. draw_plugin_parameter adds only the control's key and relies on the
        // package id pushed here. Each of the four pushes needs its pop below, whether the header
        // is open or not.
        ImGui::PushID("insp_group");
        ImGui::PushID(key.package_id.data(), key.package_id.data() + key.package_id.size());
        ImGui::PushID(static_cast<int>(key.group_index));
        ImGui::PushID(key.label.data(), key.label.data() + key.label.size());
        if (header_with_title(key.label, ImGuiTreeNodeFlags_DefaultOpen)) {
            for (const app_state::PluginAttributeRow* row : group) {
                // The |= operator does not short-circuit, so the rows after an edited one are
                // still drawn in that frame. Writing changed || draw_plugin_parameter(...) would
                // make them vanish for it.
                changed |= draw_plugin_parameter(document, channel, *row, phone_split_toggle);
            }
        }
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
    }
    return changed;
}

}  // namespace velmora::inspector
