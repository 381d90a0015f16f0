#pragma once

#include <cstdint>
#include <span>

#include "velmora/language/authored.hpp"
#include "velmora/score/note.hpp"

namespace velmora::score {

// Every order the score model keeps its lists in. Each is a stable sort on
// unsigned keys compared component by component, ascending: elements whose
// keys are equal stay in the order they were given.

// A note being moved: its id and the span it is moved to.
struct MovedNote {
    NoteId id;
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    bool operator==(const MovedNote&) const = default;
};

// The span one note occupies on its channel.
struct OccupiedSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    bool operator==(const OccupiedSpan&) const = default;
};

// Note order: (channel, start tick, key, id).
void sort_notes(std::span<Note> notes);

// Slot order of note ids: (start tick, id) of the first note in `notes`
// carrying that id; an id that names no note sorts as (0, 0). Only `ids`
// is reordered.
void sort_ids_by_slot(std::span<const Note> notes, std::span<NoteId> ids);

// Slot order of references: (start tick, id) of the referenced note.
void sort_note_refs_by_slot(std::span<const Note*> refs);

// Note order of references: (channel, start tick, key, id).
void sort_note_refs(std::span<const Note*> refs);

// Time order of references: (start tick, channel, key, id).
void sort_note_refs_by_time(std::span<const Note*> refs);

// Moved notes by their new start alone.
void sort_moved_by_start(std::span<MovedNote> moved);

// Occupied spans by their start alone.
void sort_spans_by_start(std::span<OccupiedSpan> spans);

// Tempo points by tick alone; the bpm is never compared.
void sort_tempo_points_by_tick(std::span<language::TempoPoint> points);

}  // namespace velmora::score
