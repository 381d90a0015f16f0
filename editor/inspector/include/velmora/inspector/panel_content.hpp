#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"

namespace velmora::inspector {

// What the panel shows for the selection.
enum class SelectionKind : std::uint8_t {
    None,  // nothing selected, or one id that is not among the notes
    One,   // the note section
    Many,  // the count and the multi-selection rows
};

struct SelectionSection {
    SelectionKind kind = SelectionKind::None;
    const score::Note* note = nullptr;  // the live note, for `One`
    std::size_t count = 0;              // the number of selected ids
};

[[nodiscard]] SelectionSection selection_section(const score::ScoreDocument& document,
                                                 const std::set<score::NoteId>& selection);

// The note whose lyric field this frame draws: one note shown in Plan or
// Timing mode and not owned by the piano roll's inline editor.
[[nodiscard]] std::optional<score::NoteId> lyric_field_note(const SelectionSection& section,
                                                            foundation::EditorMode mode,
                                                            const app_state::InspectorState& state);

// The active voice's cast: `casts[active_channel]`, or the first cast when
// that index is out of range; none without casts.
[[nodiscard]] const score::VocalCast* active_cast(const score::ScoreDocument& document);

// "No selection" shows when there are no rows, no selected ids and no plugin
// layers on the active cast.
[[nodiscard]] bool shows_no_selection(const score::ScoreDocument& document,
                                      const std::set<score::NoteId>& selection,
                                      std::span<const app_state::PluginAttributeRow> rows);

// "Voice {} · {}": the active channel plus one and the mode's name.
[[nodiscard]] std::string voice_line(const score::ScoreDocument& document,
                                     foundation::EditorMode mode);
// "#{} · MIDI {} · {}–{} ({}t)": id, key, start, end and the length, 0 when
// the end lies before the start.
[[nodiscard]] std::string identity_line(const score::Note& note);
// "{} notes selected".
[[nodiscard]] std::string selection_count_line(std::size_t count);

}  // namespace velmora::inspector
