// The lyric field of the note section.

#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "panel_rows.hpp"
#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/inspector/lyric_field.hpp"

namespace velmora::inspector {

namespace {

constexpr const char* kLyricHint = "syllable…";
constexpr std::string_view kLyricHover =
    "Space-separated tokens fill following notes · Tab advances · Esc reverts";

// The returned view points into the note's own string, so it must not outlive the note or a change
// to its lyric. A lyric that is unset stays distinct from one that is set but empty.
std::optional<std::string_view> lyric_view(const score::Note& note) {
    return note.lyric ? std::optional<std::string_view>(*note.lyric) : std::nullopt;
}

}  // namespace

// Acts only when the stored flag says the field was active and its note is not the one shown now.
// With note 7 edited last frame, a shown note of 9 or of none commits the buffer to 7, while a
// shown note of 7 leaves the edit running and returns false.
bool commit_stale_lyric(InspectorContext& ctx, std::optional<score::NoteId> shown,
                        const PanelFrame& frame) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const std::optional<score::NoteId> edited = ctx.state.lyric_note;
    if (!storage->GetBool(frame.lyric_focus_key) || !edited || edited == shown) {
        return false;
    }
    // Cleared before the commit, so the same edit is not committed again on the next frame.
    storage->SetBool(frame.lyric_focus_key, false);
    return commit_lyric(ctx.document, ctx.state, *edited);
}

// Gathers the focus, key and text facts of this frame, lets lyric_field_step decide from them, and
// applies the decision through apply_lyric_step, whose result is the return value.
bool show_lyric_field(InspectorContext& ctx, const score::Note& note, const PanelFrame& frame) {
    app_state::InspectorState& state = ctx.state;
    const foundation::ToolkitContext& t = foundation::toolkit();
    if (state.inline_lyric_note == note.id) {
        // The piano roll's inline editor owns the lyric.
        const std::string_view text =
            state.inline_lyric_text.empty() ? std::string_view("…") : state.inline_lyric_text;
        foundation::label(
            text,
            foundation::TextStyle{foundation::FontFamily::Italic, foundation::kBodyTextStyle.size},
            foundation::TextTone::Strong);
        foundation::probe_item("inspector.inline_lyric");
        foundation::small_weak_label("Editing on piano roll — Enter commits, Esc cancels");
        return false;
    }

    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The active state kept from the last frame, for the note it was kept for.
    const bool focused_before =
        state.lyric_note == note.id && storage->GetBool(frame.lyric_focus_key);
    load_lyric_buffer(state, note.id, note.lyric, focused_before);

    ImGui::PushID("inspector_lyric");
    push_note_id(note.id);
    // SetKeyboardFocusHere acts on the next widget, so it has to come before the input. The
    // request is dropped once used; otherwise it would take the focus back on every frame.
    if (state.pending_lyric_focus == note.id) {
        ImGui::SetKeyboardFocusHere();
        state.pending_lyric_focus.reset();
    }
    {
        const foundation::TextFieldColours colours(t.theme);
        ImGui::SetNextItemWidth(frame.area.width());
        // Completion makes the field own Tab, so the toolkit's tab cycling
        // leaves the focus where it is.
        (void)ImGui::InputTextWithHint("##lyric", kLyricHint, &state.lyric_text,
                                       ImGuiInputTextFlags_CallbackCompletion);
        foundation::hold_keyboard_while_typing();
    }
    // Both queries are about the last submitted item, so they are read before another widget can
    // take the input's place.
    const bool focused_after = ImGui::IsItemActive();
    const bool deactivated = ImGui::IsItemDeactivated();
    foundation::show_hover_text(kLyricHover);
    foundation::probe_item("inspector.lyric");
    ImGui::PopID();
    ImGui::PopID();

    // The keys are polled without repeat: holding Enter or Tab counts as one press.
    const LyricFieldInput in{
        .inline_owns = false,
        .focused_before = focused_before,
        .focused_after = focused_after,
        .deactivated = deactivated,
        .enter = ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                 ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false),
        .tab = ImGui::IsKeyPressed(ImGuiKey_Tab, false),
        .escape = ImGui::IsKeyPressed(ImGuiKey_Escape, false),
        .buffer = state.lyric_text,
        .note_lyric = lyric_view(note),
    };
    const LyricFieldStep step = lyric_field_step(in);
    const bool changed = apply_lyric_step(ctx.document, ctx.selection, state, note.id, step);
    // Read back in the next frame, here as focused_before and in commit_stale_lyric.
    storage->SetBool(frame.lyric_focus_key, focused_after);
    return changed;
}

}  // namespace velmora::inspector
