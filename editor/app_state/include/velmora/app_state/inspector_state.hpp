#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "velmora/score/note.hpp"

namespace velmora::app_state {

// A Pitch FX layer of the active voice: its package and its place in the
// voice's layer list.
struct LayerLocation {
    std::string package_id;
    std::size_t index = 0;

    friend bool operator==(const LayerLocation&, const LayerLocation&) = default;
};

// The inspector's and the inline editors' buffers. Everything starts empty
// and nothing of it is saved.
struct InspectorState {
    std::optional<score::NoteId> lyric_note;         // whose lyric `lyric_text` holds
    std::optional<score::NoteId> inline_lyric_note;  // typed in the piano roll's inline editor
    std::optional<score::NoteId> phoneme_edit_note;  // whose phoneme editor is open
    // How many of the notes that last received a phone override through the
    // same-phrase button carry per-boundary timing offsets.
    std::optional<std::size_t> retargeted_offset_notes;
    std::string lyric_text;
    std::string inline_lyric_text;
    std::string phoneme_text;
    // View only: the note whose lyric field takes the keyboard focus on the
    // next frame (Tab in the inspector's lyric field moves on to it).
    std::optional<score::NoteId> pending_lyric_focus;
    // View only: the layer the Pitch FX stack's drag carries, and the serial
    // the drag's payload holds for it.
    std::optional<LayerLocation> dragged_layer;
    std::uint64_t dragged_layer_serial = 0;

    friend bool operator==(const InspectorState&, const InspectorState&) = default;
};

}  // namespace velmora::app_state
