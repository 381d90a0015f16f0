// The phoneme section of the inspector's note section.

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/phoneme_palette/editor_frame.hpp"
#include "velmora/phoneme_palette/editor_layout.hpp"
#include "velmora/phoneme_palette/phone_edit_action.hpp"
#include "velmora/phoneme_palette/phoneme_editor.hpp"
#include "velmora/phoneme_palette/role_colour.hpp"

namespace velmora::phoneme_palette {

namespace {

// The height is in points, so it grows with the toolkit's scale. ImGui adds its item spacing on
// top, as after other items.
void add_space(float points) {
    ImGui::Dummy(ImVec2(0.0f, points * foundation::toolkit().scale));
}

// "Phonemes", then the "override" badge or the "auto" label.
void header_row(const sinsy::DisplayPlan& plan) {
    foundation::ToolkitContext& t = foundation::toolkit();
    ImGui::AlignTextToFramePadding();
    foundation::strong_label("Phonemes");
    if (plan.from_override) {
        ImGui::SameLine();
        foundation::Painter painter(ImGui::GetWindowDrawList(), t);
        constexpr std::string_view kBadge = "override";
        const ImVec2 size =
            badge_size(painter.measure(kBadge, foundation::kSmallTextStyle), t.scale);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Centres the badge on the header's line: with a frame 20 high and a badge 14 high, it
        // starts 3 lower.
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - size.y) * 0.5f));
        // Painting alone takes no room in the layout. The dummy claims the space, and its item
        // rectangle then gives the badge's place to the painter and the probe.
        ImGui::Dummy(size);
        const foundation::Rect badge{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        foundation::Rgba fill = kOverrideColour;
        fill.a = kBadgeFillAlpha;
        painter.fill_rect(badge, fill, kBadgeRounding);
        painter.text(badge.centre(), foundation::TextAnchor::Centre, kBadge,
                     foundation::kSmallTextStyle, kOverrideColour);
        foundation::probe_item("phonemes.badge");
    } else if (!plan.phones.empty()) {
        // A plan with neither an override nor phones gets no mark at all.
        ImGui::SameLine();
        foundation::label("auto", foundation::kSmallTextStyle, t.theme.muted);
    }
}

// The four roles' swatches and names, one row as tall as a frame.
void legend_row() {
    foundation::ToolkitContext& t = foundation::toolkit();
    foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    // The layout needs the four name widths before it can place any entry, so they are measured in
    // a pass of their own.
    std::array<float, 4> widths{};
    for (std::size_t i = 0; i < widths.size(); ++i) {
        widths[i] = painter.measure(kRoleLegendNames[i], foundation::kSmallTextStyle).x;
    }
    const float height = ImGui::GetFrameHeight();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const LegendLayout layout = legend_layout(origin, height, widths, t.scale);
    // Reserves the whole row as one item, since the swatches and names go straight to the draw
    // list and do not move the cursor.
    ImGui::Dummy(ImVec2(layout.width, height));
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        const LegendEntry& e = layout.entries[i];
        // The index doubles as the role number, so kRoleLegendNames has to keep the order of
        // role_colour's cases: 0 pre, 1 anchor, 2 tail, 3 breath.
        painter.fill_rect(e.swatch, role_colour(t.theme, static_cast<std::uint8_t>(i)),
                          kSwatchRounding);
        painter.text(e.name_at, foundation::TextAnchor::LeftCentre, kRoleLegendNames[i],
                     foundation::kSmallTextStyle, t.theme.muted);
    }
}

// Draws the planned phones with the buttons that open the editor or drop an override. It changes
// nothing itself; the click comes back as an action for show_phoneme_editor to carry out.
PhoneEditAction closed_editor(const EditorFrame& frame) {
    PhoneEditAction action = PhoneEditAction::None;
    show_phone_chips(frame.plan.phones);
    if (ImGui::Button("Edit phones…")) {
        action = PhoneEditAction::Open;
    }
    foundation::probe_item("phonemes.edit");
    if (frame.plan.from_override) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Reset auto")) {
            action = PhoneEditAction::ClearOverride;
        }
        foundation::probe_item("phonemes.reset");
    }
    return action;
}

// Draws the open editor over `text`, which the field and the palette change in place. One action
// comes back per frame and later assignments replace earlier ones, so the order of the widgets is
// also their precedence: an edit gives way to "Apply", and Escape beats everything.
PhoneEditAction open_editor(const EditorFrame& frame, std::string& text, float width) {
    foundation::ToolkitContext& t = foundation::toolkit();
    PhoneEditAction action = PhoneEditAction::None;

    // Dereferenced without a check, so this function may run only while `frame.open()` holds. The
    // value is either the parsed phones or an error, and an empty list of phones is a case of its
    // own. It was worked out before the field below is drawn.
    const auto& preview = *frame.preview;
    if (!preview) {
        foundation::error_label(preview.error());
    } else if (preview->empty()) {
        foundation::label("empty", foundation::kBodyTextStyle, t.theme.muted);
    } else {
        show_phone_chips(*preview);
    }

    {
        const foundation::TextFieldColours colours(t.theme);
        ImGui::SetNextItemWidth(width);
        if (ImGui::InputTextWithHint("##phoneme_text", kPhoneTextHint, &text)) {
            action = PhoneEditAction::Edited;
        }
        foundation::hold_keyboard_while_typing();
    }
    // A single-line field lets go of the focus on Enter.
    const bool entered =
        ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                                       ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false));
    foundation::probe_item("phonemes.text");

    add_space(kSectionGap);
    // The palette writes to the same string as the field, so a chip click is reported just as
    // typing is.
    if (show_phoneme_palette(text)) {
        action = PhoneEditAction::Edited;
    }
    add_space(kSectionGap);

    // Normal, hovered and active share one fill, so the button keeps its colour under the mouse.
    // The four pushes here must match the count given to PopStyleColor.
    ImGui::PushStyleColor(ImGuiCol_Button, foundation::to_vec4(kApplyFill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, foundation::to_vec4(kApplyFill));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, foundation::to_vec4(kApplyFill));
    ImGui::PushStyleColor(ImGuiCol_Text,
                          foundation::to_vec4(text_colour(t.theme, foundation::TextTone::Strong)));
    const bool apply = ImGui::Button("Apply");
    ImGui::PopStyleColor(4);
    // Enter in the field counts as a click on "Apply" and replaces an Edited from the same frame.
    if (apply || entered) {
        action = PhoneEditAction::Apply;
    }
    foundation::probe_item("phonemes.apply");

    ImGui::SameLine();
    // The array starts zeroed and the format may fill all but its last byte, so the label stays
    // terminated. ImGui takes the ID from "###" onwards, so the button keeps its identity when the
    // count changes, say from "Same phrase (3)" to "Same phrase (4)".
    std::array<char, 48> label{};
    fmt::format_to_n(label.data(), label.size() - 1, "Same phrase ({})###same_phrase",
                     frame.targets.size());
    if (ImGui::SmallButton(label.data())) {
        action = PhoneEditAction::ApplySamePhrase;
    }
    foundation::show_hover_text(kSamePhraseHover);
    foundation::probe_item("phonemes.same_phrase");

    ImGui::SameLine();
    if (ImGui::Button("Auto")) {
        action = PhoneEditAction::ClearOverride;
    }
    foundation::show_hover_text("Clear override");
    foundation::probe_item("phonemes.auto");

    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
        action = PhoneEditAction::Close;
    }
    foundation::probe_item("phonemes.cancel");
    // Last, so that it beats a click on "Apply" in the same frame.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        action = PhoneEditAction::Close;
    }
    return action;
}

}  // namespace

// Builds the frame's data first, draws from it, and hands the chosen action over at the very end.
// The document is therefore not edited between building the plan and drawing it. The result is
// that of apply_phone_edit_action.
bool show_phoneme_editor(score::ScoreDocument& document, app_state::InspectorState& state,
                         const score::Note& note, std::span<const sinsy::PhoneEvent> timed_phones,
                         sinsy::apply_scope::ApplyOptions plan_scope) {
    const EditorFrame frame = editor_frame(document, state, note, timed_phones, plan_scope);
    const float width = ImGui::CalcItemWidth();
    ImGui::PushID("phonemes");
    const auto* id_bytes = reinterpret_cast<const char*>(&note.id.value);
    // Hashes the raw bytes of the note's id into the ImGui ID, so that the text field of one note
    // does not pass its editing state on to the next note selected.
    ImGui::PushID(id_bytes, id_bytes + sizeof note.id.value);
    // Pins the width read above, so that the palette's own CalcItemWidth gives the same value as
    // the text field's.
    ImGui::PushItemWidth(width);

    header_row(frame.plan);
    legend_row();
    const PhoneEditAction action =
        frame.open() ? open_editor(frame, state.phoneme_text, width) : closed_editor(frame);
    // The plan's errors are listed under the editor whether it is open or closed.
    for (const std::string& message : frame.plan.errors) {
        foundation::error_label(message);
    }

    ImGui::PopItemWidth();
    ImGui::PopID();
    ImGui::PopID();
    return apply_phone_edit_action(document, state, note, frame.plan, frame.targets, action);
}

}  // namespace velmora::phoneme_palette
