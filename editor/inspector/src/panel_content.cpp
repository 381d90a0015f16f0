/*
 * Works out what the panel has to show from the document, the selection and the editor mode, and
 * formats its text lines. Nothing here draws or changes the document. selection_section sorts the
 * selection first, and lyric_field_note builds on its result.
 */
#include "velmora/inspector/panel_content.hpp"

#include <fmt/format.h>

namespace velmora::inspector {

// `note` is filled in only for a single selected id. If that id finds no note, the count is still
// 1 but the kind keeps its default, so a kind of One guarantees a non-null note.
SelectionSection selection_section(const score::ScoreDocument& document,
                                   const std::set<score::NoteId>& selection) {
    SelectionSection section;
    section.count = selection.size();
    if (selection.size() >= 2) {
        section.kind = SelectionKind::Many;
    } else if (selection.size() == 1) {
        section.note = document.note(*selection.begin());
        if (section.note != nullptr) {
            section.kind = SelectionKind::One;
        }
    }
    return section;
}

std::optional<score::NoteId> lyric_field_note(const SelectionSection& section,
                                              foundation::EditorMode mode,
                                              const app_state::InspectorState& state) {
    // The kind is tested first because section.note may be dereferenced only for One.
    if (section.kind != SelectionKind::One || mode == foundation::EditorMode::Pitch ||
        state.inline_lyric_note == section.note->id) {
        return std::nullopt;
    }
    return section.note->id;
}

// With two casts and an active channel of 5, the first cast is returned; null means there are no
// casts at all.
const score::VocalCast* active_cast(const score::ScoreDocument& document) {
    if (document.casts.empty()) {
        return nullptr;
    }
    const std::size_t index = document.active_channel.value;
    return index < document.casts.size() ? &document.casts[index] : &document.casts.front();
}

bool shows_no_selection(const score::ScoreDocument& document,
                        const std::set<score::NoteId>& selection,
                        std::span<const app_state::PluginAttributeRow> rows) {
    const score::VocalCast* cast = active_cast(document);
    return rows.empty() && selection.empty() && (cast == nullptr || cast->plugin_layers.empty());
}

std::string voice_line(const score::ScoreDocument& document, foundation::EditorMode mode) {
    return fmt::format("Voice {} · {}", document.active_channel.value + 1, foundation::name(mode));
}

std::string identity_line(const score::Note& note) {
    // The ticks are unsigned: a start of 480 and an end of 240 give 0 here instead of wrapping
    // round to a huge length.
    const std::uint32_t length =
        note.end_tick >= note.start_tick ? note.end_tick - note.start_tick : 0;
    return fmt::format("#{} · MIDI {} · {}–{} ({}t)", note.id.value, note.midi, note.start_tick,
                       note.end_tick, length);
}

std::string selection_count_line(std::size_t count) {
    return fmt::format("{} notes selected", count);
}

}  // namespace velmora::inspector
