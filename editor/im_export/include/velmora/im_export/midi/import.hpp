#pragma once

// A Standard MIDI File read into a new score document: ticks per quarter
// note, tempo map, one time signature, monophonic notes on their channels,
// lyrics from each track's Lyric events (or its Text events when it has
// none) and the name from the first track name.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/base/error.hpp"
#include "velmora/im_export/io_error.hpp"
#include "velmora/im_export/midi/smf.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export::midi {

// Why a file gave no document: the reader's failure ("invalid midi: …" or
// "malformed midi: …"), or SMPTE timing, "SMPTE MIDI timing is not
// supported".
struct MidiImportError : base::ErrorTag {
    std::optional<SmfError> reader;  // none: SMPTE timing

    std::string display() const;
    bool operator==(const MidiImportError&) const = default;
};

// In this order:
//  - ppq from the header, at least 1;
//  - tempo and meter from the tracks of one pass: in a format-1 file the
//    first track alone when it holds a Set Tempo event, else every track; a
//    tempo of 0 is skipped, a numerator of 0 read as 1, the beat type 2 to
//    the stored power capped at 5, the last time signature winning (a
//    file whose time signatures differ is reported, `import_midi_reporting`). Each
//    track's ticks are its deltas summed from its start, saturating; tracks
//    are never chained. A tempo within max(ppq / 64, 2) ticks of the start,
//    where no note starts before it, holds from tick 0;
//  - notes from every track: per track, a Note On waits for its Note Off (or
//    a Note On of velocity 0) on the same channel and key, a repeated Note On
//    replacing its start; a note ending after its start is fitted into its
//    channel as `add_note_on_channel` fits it, in the order the notes end;
//    a note still sounding at its track's end is dropped; a note of no
//    length is dropped with the tokens its track read at its tick after the
//    Note On before its own;
//  - lyrics, each track's to its own notes: the tokens of its Lyric events,
//    or, when it has none, those of its Text events shorter than 25
//    characters that are no karaoke tag (a text beginning with "@") nor the
//    track's label (its last Text before its first note, at tick 0, when
//    that note starts later or the track has no other), only the last of
//    those up to each note's start (`last_text_token_per_note`), by
//    `assign_lyrics_to_notes`; then the tracks of words alone over the notes
//    left without: their Lyric events, and their Text events only where no
//    track with notes carries words of its own (a Lyric token, or Text
//    tokens at the starts of at least half of its notes), a track's Text
//    events then being its markers, none sung; a track of words alone whose
//    only Text stands at or before the song's first note is a label;
//  - the name: the first track name that is not blank, trimmed;
//  - the notes sorted; their starts and ends within max(ppq / 240, 1) ticks
//    of the 32nd or 32nd-triplet grid moved onto it (the words already on
//    their notes); then snapped to bar lines and their small gaps closed,
//    both within max(ppq / 64, 2) ticks; then, with `auto_slur`, the melisma
//    slurs inferred.
[[nodiscard]] std::expected<score::ScoreDocument, MidiImportError> import_midi_with_auto_slur(
    std::span<const std::uint8_t> bytes, bool auto_slur);

// The document, and what it could not keep: the notes moved, cut or
// dropped to fit their channels (`NotePlacementReport`), the tokens that
// found no note ("{n} lyrics had no note; not imported (first "{text}" at
// tick {t})", code "lyrics-without-note"; {t} the file's tick) and the
// meter changes dropped ("meter-changes-dropped", `MeterReadings`).
struct MidiImport {
    score::ScoreDocument document;
    std::vector<IoWarning> warnings;
};

// `import_midi_with_auto_slur` with the import's warnings.
[[nodiscard]] std::expected<MidiImport, MidiImportError> import_midi_reporting(
    std::span<const std::uint8_t> bytes, bool auto_slur);

// With the melisma slurs inferred.
[[nodiscard]] std::expected<score::ScoreDocument, MidiImportError> import_midi(
    std::span<const std::uint8_t> bytes);

}  // namespace velmora::im_export::midi
