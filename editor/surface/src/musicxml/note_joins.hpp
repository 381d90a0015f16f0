#pragma once

// How the MusicXML export joins the notes of one part: which note is
// written as a tied piece of the note before it, which slur lines each note
// carries, and which lyric it carries.
//
// A continuation is a note whose lyric is exactly "-" or "+": it carries no
// `<lyric>`. A note that carries no lyric is written as a tied piece of the
// note before it when it has that note's key, starts where that note ends
// (and where the part's written notes end) and either stands under a slur
// the notes' marks open (the note before opens one or stands inside one) or
// is a continuation. A slur whose every note after its first is tied to the
// note before is the tie alone: its edges are not written. Every slur
// written is closed, one at a time: a start while one is open is not
// written (the open slur runs on to the next stop), nor a stop with none
// open; a start that no stop follows ends where the last tie after it ends,
// else is not written. Any other continuation that stands under no written
// slur gets one from the note before it (the last piece of that note) to
// itself, so that a reader keeping only notes with a word or a slur edge
// keeps it. Where one slur stops on a note
// and another starts there, the second is numbered 2 (then 1 again), and a
// note's own edge is written after a slur line added for its neighbour.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/score/note.hpp"

namespace velmora::surface::musicxml {

// One `<slur>` line: its type, its number (1 is written without one), on
// the note's first or last piece, and whether it is the note's own edge.
struct SlurLine {
    bool start = false;
    int number = 1;
    bool on_first_piece = false;
    bool own = false;

    friend bool operator==(const SlurLine&, const SlurLine&) = default;
};

struct NoteJoin {
    bool tied_from_previous = false;
    bool tied_to_next = false;
    // In the order they are written on a piece holding them all.
    std::vector<SlurLine> slurs;
};

// The ticks a note is written for: its length, 1 when it ends at or
// before its start.
[[nodiscard]] std::uint64_t written_length(const score::Note& note);

// The lyric text a note carries: none for a continuation, else its lyric,
// else its phoneme override.
[[nodiscard]] std::optional<std::string> written_lyric(const score::Note& note);

// The joins of a part's notes, in the order they are written.
[[nodiscard]] std::vector<NoteJoin> join_notes(std::span<const score::Note* const> notes);

// The `<slur>` element of a line.
[[nodiscard]] std::string slur_element(const SlurLine& line);

}  // namespace velmora::surface::musicxml
