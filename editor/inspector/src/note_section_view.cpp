// The note section and the multi-selection rows.

#include <optional>
#include <string>

#include <imgui.h>

#include "panel_rows.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/inspector/note_edits.hpp"
#include "velmora/inspector/panel_content.hpp"

namespace velmora::inspector {

namespace {

// Probe names of the channel combo's entries and the dynamic choices.
constexpr const char* kChannelEntryProbes[16] = {
    "inspector.channel.1",  "inspector.channel.2",  "inspector.channel.3",  "inspector.channel.4",
    "inspector.channel.5",  "inspector.channel.6",  "inspector.channel.7",  "inspector.channel.8",
    "inspector.channel.9",  "inspector.channel.10", "inspector.channel.11", "inspector.channel.12",
    "inspector.channel.13", "inspector.channel.14", "inspector.channel.15", "inspector.channel.16"};
constexpr const char* kInheritProbe = "inspector.dyn.inherit";
// Runs parallel to kDynamics, whose index is used for both. The size comes from kDynamics, so a
// dynamic added there without a name here would leave a null pointer at the end of this array.
constexpr const char* kDynamicProbes[kDynamics.size()] = {"inspector.dyn.pp", "inspector.dyn.p",
                                                          "inspector.dyn.mp", "inspector.dyn.mf",
                                                          "inspector.dyn.f",  "inspector.dyn.ff"};

// A row's leading label, aligned with the frames beside it.
void row_label(const char* text) {
    // Lowers the text to the baseline of framed widgets; the closing SameLine leaves the cursor
    // where the row's first widget goes.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine();
}

// A choice is only remembered while the list is open and is applied after EndCombo, so the
// document does not change in the middle of drawing the entries. The result is true only for a
// real move: picking the present channel or one without room returns false.
bool channel_row(InspectorContext& ctx, const score::Note& note, const PanelFrame& frame) {
    row_label("Channel");
    ImGui::SetNextItemWidth(width_left(frame));
    std::optional<score::MidiChannel> picked;
    const std::string current = note.channel.label();
    if (ImGui::BeginCombo("##note_ch", current.c_str())) {
        // Channels count from 0 to 15 here and index the sixteen probe names, whose own numbers
        // start at 1.
        for (std::uint8_t c = 0; c < 16; ++c) {
            const score::MidiChannel channel{c};
            const bool selected = channel == note.channel;
            if (ImGui::Selectable(channel.label().c_str(), selected)) {
                picked = channel;
            }
            foundation::probe_item(kChannelEntryProbes[c]);
            // Gives the present channel the initial focus when the list opens.
            if (selected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    foundation::probe_item("inspector.channel");
    if (!picked) {
        return false;
    }
    const ChannelMove move = move_to_channel(ctx.document, note, *picked);
    if (move == ChannelMove::NoFreeSlot) {
        // Only in the frame of the choice.
        foundation::label("no free slot", foundation::kBodyTextStyle,
                          foundation::TextTone::Warning);
        foundation::probe_item("inspector.no_free_slot");
    }
    return move == ChannelMove::Moved;
}

// The widgets show the values in `note`, while each edit goes to the document by the note's id.
// Edits are collected with |=, which evaluates its right side even when an earlier row has already
// changed something.
bool articulation_rows(InspectorContext& ctx, const score::Note& note, const PanelFrame& frame) {
    ImGui::PushID("articulation");
    bool changed = false;
    const struct {
        const char* label;
        NoteFlag flag;
        bool value;
        const char* probe;
    } flags[] = {{"Breath", NoteFlag::Breath, note.breath, "inspector.breath"},
                 {"Accent", NoteFlag::Accent, note.accent, "inspector.accent"},
                 {"Staccato", NoteFlag::Staccato, note.staccato, "inspector.staccato"}};
    bool first = true;
    for (const auto& f : flags) {
        if (!first) {
            ImGui::SameLine();
        }
        first = false;
        // Checkbox flips this local copy; the document gets the new value only through set_flag on
        // a click.
        bool value = f.value;
        if (ImGui::Checkbox(f.label, &value)) {
            changed |= set_flag(ctx.document, note.id, f.flag, value);
        }
        foundation::probe_item(f.probe);
    }

    row_label("Slur");
    foundation::weak_label(slur_mark_text(note.slur));
    const struct {
        const char* label;
        std::optional<score::SlurEdge> mark;
        const char* probe;
    } marks[] = {{"None", std::nullopt, "inspector.slur.none"},
                 {"Start", score::SlurEdge::Start, "inspector.slur.start"},
                 {"Stop", score::SlurEdge::Stop, "inspector.slur.stop"}};
    // The buttons are not toggles: each writes its own mark, and "None" removes the mark. A click
    // on the mark already set still counts as a change.
    for (const auto& m : marks) {
        ImGui::SameLine();
        if (ImGui::SmallButton(m.label)) {
            changed |= set_slur_mark(ctx.document, note.id, m.mark);
        }
        foundation::probe_item(m.probe);
    }

    row_label("Dynamic");
    ImGui::SetNextItemWidth(width_left(frame));
    // ImGui needs terminated strings, which a string_view does not promise, hence the std::string
    // copies here and in the list below.
    const std::string current(dynamic_text(note.dynamic));
    // Two levels tell three cases apart: an empty outer optional means nothing was picked in this
    // frame, a set outer with an empty inner means the inherit entry was picked, and a set inner
    // holds the chosen dynamic. With one level, choosing to inherit would look like no choice.
    std::optional<std::optional<std::string_view>> picked;
    if (ImGui::BeginCombo("##dyn", current.c_str())) {
        const std::string inherit(kInheritDynamic);
        if (ImGui::Selectable(inherit.c_str(), !note.dynamic)) {
            picked = std::optional<std::string_view>();
        }
        foundation::probe_item(kInheritProbe);
        for (std::size_t i = 0; i < kDynamics.size(); ++i) {
            const std::string text(kDynamics[i]);
            if (ImGui::Selectable(text.c_str(), note.dynamic == text)) {
                picked = std::optional<std::string_view>(kDynamics[i]);
            }
            foundation::probe_item(kDynamicProbes[i]);
        }
        ImGui::EndCombo();
    }
    foundation::probe_item("inspector.dyn");
    // Unwraps the outer level only, so an inherit choice reaches set_dynamic as an empty optional
    // and clears the note's dynamic. Picking the present entry again changes nothing, as
    // set_dynamic compares first.
    if (picked) {
        changed |= set_dynamic(ctx.document, note.id, *picked);
    }
    ImGui::PopID();
    return changed;
}

}  // namespace

// Every button acts on the whole of ctx.selection; `count` serves the text line alone. Breath and
// Accent can only be switched on from here, since switch_on_selected has no off direction.
bool show_multi_select(InspectorContext& ctx, std::size_t count) {
    const std::string line = selection_count_line(count);
    ImGui::TextUnformatted(line.c_str());
    foundation::probe_item("inspector.selection_count", line);
    // Keeps these buttons' ids apart from widgets elsewhere in the window with the same labels,
    // such as the "Breath" and "Accent" checkboxes.
    ImGui::PushID("multi_select");
    bool changed = false;
    if (ImGui::Button("Slur")) {
        changed |= slur_selected(ctx.document, ctx.selection);
    }
    foundation::probe_item("inspector.multi_select.slur");
    ImGui::SameLine();
    if (ImGui::Button("Clear slurs")) {
        changed |= clear_selected_slurs(ctx.document, ctx.selection);
    }
    foundation::probe_item("inspector.multi_select.clear_slurs");
    if (ImGui::Button("Breath")) {
        changed |= switch_on_selected(ctx.document, ctx.selection, NoteFlag::Breath);
    }
    foundation::probe_item("inspector.multi_select.breath");
    ImGui::SameLine();
    if (ImGui::Button("Accent")) {
        changed |= switch_on_selected(ctx.document, ctx.selection, NoteFlag::Accent);
    }
    foundation::probe_item("inspector.multi_select.accent");
    ImGui::PopID();
    add_space(6.0f);
    return changed;
}

// The identity and channel rows show in every mode. Pitch mode then shows the pitch expression
// block, and the other modes show lyric, phoneme and articulation rows. The result is true when
// any of the rows reported a change.
bool show_note_section(InspectorContext& ctx, const InspectorSections& sections,
                       const score::Note& note, const PanelFrame& frame) {
    foundation::small_weak_label(identity_line(note));
    foundation::probe_item("inspector.identity");
    bool changed = channel_row(ctx, note, frame);
    if (ctx.mode != foundation::EditorMode::Pitch) {
        add_space(4.0f);
        foundation::strong_label("Lyric");
        // `changed |= f()` always calls f, whereas `changed || f()` would skip drawing the field
        // in a frame where the channel row had changed the note.
        changed |= show_lyric_field(ctx, note, frame);
        add_space(4.0f);
        // The phoneme section is supplied from outside and may be absent; its widgets get the
        // panel's full width by default until the matching pop.
        if (sections.phoneme) {
            ImGui::PushItemWidth(frame.area.width());
            changed |= sections.phoneme(ctx, note);
            ImGui::PopItemWidth();
        }
        add_space(4.0f);
        foundation::strong_label("Articulation");
        changed |= articulation_rows(ctx, note, frame);
    } else {
        add_space(4.0f);
        changed |= show_pitch_expression_block(ctx, note, frame);
    }
    add_space(8.0f);
    return changed;
}

}  // namespace velmora::inspector
