// The inline lyric editor: a one-line field in a layer of its own over the
// edited note, and what Enter, Tab, Escape, a focus loss or a click outside
// do with its text.

#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>  // BringWindowToDisplayFront
#include <imgui_stdlib.h>

#include "roll_edit.hpp"
#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/style_font.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/piano_roll/inline_lyric.hpp"

namespace velmora::piano_roll {

namespace {

// Tab reaches the field as completion, so ImGui leaves the focus in it.
int note_tab(ImGuiInputTextCallbackData* data) {
    // The user data points at FieldInput::tab, which show_layer passes in. The flag is only ever
    // set here, so it must start each frame as false.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        *static_cast<bool*>(data->UserData) = true;
    }
    return 0;
}

// A primary click this frame, foundation's rule: released within the click
// travel of its press.
bool primary_click(float scale) {
    // ImGui keeps the drag distance squared, so the scaled travel is squared too instead of taking
    // a root.
    const ImGuiIO& io = ImGui::GetIO();
    const float travel = foundation::toolkit().theme.click_travel * scale;
    return ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
           io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] <= travel * travel;
}

// Everything starts as false, so a frame in which the layer's window isn't shown leads to no
// decision and the editor stays open.
struct FieldInput {
    bool focus = false;
    bool lost_focus = false;
    bool tab = false;
    bool click_outside = false;
};

// The layer and its field for one frame; what the field saw.
FieldInput show_layer(RollFrame& f, score::NoteId id, const LyricPlacement& at) {
    PianoRollParams& p = f.params;
    const float s = f.scale;
    char name[48];
    // The id makes the window's name unique to the note, so ImGui doesn't carry field state over
    // when Tab moves on. format_to_n writes no terminator, hence the byte held back for it.
    const auto end =
        fmt::format_to_n(name, sizeof(name) - 1, "velmora_inline_lyric{}", id.value).out;
    *end = '\0';

    ImGui::SetNextWindowPos(f.screen(at.pos));
    // Sets only a least width. The window sizes itself to its content, so the height follows the
    // field.
    ImGui::SetNextWindowSizeConstraints(ImVec2(at.width * s, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, foundation::to_vec4(kLyricLayerFill));
    ImGui::PushStyleColor(ImGuiCol_Border, foundation::to_vec4(kLyricLayerBorder));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, kLyricLayerBorderWidth * s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(kLyricLayerPadding * s, kLyricLayerPadding * s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav;
    FieldInput in;
    if (ImGui::Begin(name, nullptr, kFlags)) {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        const foundation::StyleFont font(
            foundation::TextStyle{foundation::FontFamily::Proportional, kLyricFieldTextSize});
        ImGui::PushStyleColor(ImGuiCol_Text, foundation::to_vec4(kLyricFieldText));
        // The request is used up in one frame, and it must come before the field because
        // SetKeyboardFocusHere acts on the next widget. Left set, it would ask for the focus again
        // every frame.
        if (p.state.lyric_focus_request) {
            ImGui::SetKeyboardFocusHere();
            p.state.lyric_focus_request = false;
        }
        // The layer's padding on both sides is taken off, so that field and padding together make
        // up the placement's width.
        ImGui::SetNextItemWidth((at.width - 2.0f * kLyricLayerPadding) * s);
        char field[40];
        const auto fend =
            fmt::format_to_n(field, sizeof(field) - 1, "##inline_lyric{}", id.value).out;
        *fend = '\0';
        (void)ImGui::InputTextWithHint(
            field, "lyric\u2026", &p.lyric_editor.text,
            ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_CallbackCompletion, note_tab,
            &in.tab);
        foundation::hold_keyboard_while_typing();
        // Both queries ask about the last widget submitted, so no other widget may come between
        // them and the field.
        in.lost_focus = ImGui::IsItemDeactivated();
        // On the frame the field is deactivated it is no longer active. Counting that frame as
        // focused lets the Escape or Enter that ended the edit still be recognised.
        in.focus = ImGui::IsItemActive() || in.lost_focus;
        ImGui::PopStyleColor();
        const ImVec2 min = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        const foundation::Rect layer{min, ImVec2(min.x + size.x, min.y + size.y)};
        // Window and mouse are both in screen coordinates, so they are compared without scaling.
        in.click_outside = primary_click(s) && !layer.contains(ImGui::GetIO().MousePos);
    }
    // ImGui wants End after every Begin, even one that returned false, so this stays outside the
    // branch. The pops below match the three variables and two colours pushed before Begin.
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    return in;
}

// An empty target is what marks the editor as closed, and the text goes with it so that it can't
// reach another note.
void close(InlineLyricEditor& editor) {
    editor.target.reset();
    editor.text.clear();
}

}  // namespace

// Does nothing when no note is being edited, so it can be called at any time. The outcome is
// marked only if the document reports a change, but the editor closes either way.
void commit_lyric_editor(RollFrame& f) {
    InlineLyricEditor& editor = f.params.lyric_editor;
    if (!editor.target) {
        return;
    }
    if (f.params.document.apply_lyric_text(*editor.target, editor.text)) {
        f.outcome.changed = true;
    }
    close(editor);
}

// Meant to run once per frame. It counts down the grace, shows the field, and then acts on what
// the field saw in this same frame.
void run_inline_editor(RollFrame& f) {
    PianoRollParams& p = f.params;
    PianoRollState& s = p.state;
    InlineLyricEditor& editor = p.lyric_editor;
    // Counted down before the decision and even with no editor open, so a grace of 1 is already
    // over when this frame decides.
    if (s.lyric_focus_grace > 0) {
        --s.lyric_focus_grace;
    }
    if (!editor.target) {
        return;
    }
    const score::NoteId id = *editor.target;
    const score::Note* n = p.document.note(id);
    // The edited note has gone from the document, so its text is dropped without a commit.
    if (n == nullptr) {
        close(editor);
        return;
    }
    const Mapping map = f.mapping();
    const LyricPlacement at = lyric_placement(map.x(n->start_tick), map.x(n->end_tick),
                                              map.key_top(n->midi), f.layout.grid);
    const FieldInput in = show_layer(f, id, at);
    // Key repeat is off, so a key held down acts once.
    const bool escape = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    const bool enter = ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                       ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
    switch (lyric_decision(in.focus, in.lost_focus, escape, enter, in.tab, s.lyric_focus_grace,
                           in.click_outside)) {
        case LyricDecision::None:
            break;
        case LyricDecision::Cancel:
            close(editor);
            // Clears the pending focus and grace as well, so that they don't carry over to the
            // next edit.
            s.lyric_focus_request = false;
            s.lyric_focus_grace = 0;
            break;
        case LyricDecision::Commit:
            commit_lyric_editor(f);
            break;
        case LyricDecision::CommitAndAdvance: {
            // Committing closes the editor and empties its target, so the steps below use the
            // local copy of the id.
            commit_lyric_editor(f);
            // After the last note there is no next one, and the editor simply stays closed.
            if (const std::optional<score::NoteId> next = p.document.next_note_on_channel(id)) {
                const score::Note* m = p.document.note(*next);
                p.selection = {*next};
                editor.target = *next;
                editor.text = m != nullptr ? m->lyric.value_or(std::string()) : std::string();
                // The next note has a new field that must ask for the focus itself. Until the
                // grace runs out, a focus loss or outside click can't commit it.
                s.lyric_focus_request = true;
                s.lyric_focus_grace = kLyricAdvanceGrace;
            }
            break;
        }
    }
}

}  // namespace velmora::piano_roll
