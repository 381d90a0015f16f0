#pragma once

// The shared last step of every score import: the user's import options
// applied to the freshly read document.

#include <vector>

#include "velmora/im_export/import_options.hpp"
#include "velmora/im_export/io_error.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export {

struct FinishedImport {
    score::ScoreDocument document;
    std::vector<IoWarning> warnings;

    bool operator==(const FinishedImport&) const = default;
};

// In this order; it never fails:
//  0. Every tempo of the map that is a finite number above 0 but outside the
//     range the tempo dialog sets (20 to 400 bpm) is set to the nearer end,
//     with "tempo-out-of-range" "tempo {bpm} BPM in the file is out of
//     range; set to {20 or 400}" once per such tempo.
//  1. `source_channel`, when there are notes: only that channel's notes stay;
//     when any went, "channel-filtered" "Imported only source MIDI channel
//     {channel + 1}".
//  2. With `allow_lyric_unroll` and `unroll_lyrics`: the lyrics "~" and "_"
//     become "-".
//  3. `auto_slur_melisma`: the melisma slur inference.
//  4. With `allow_unvoiced_filter` and `filter_unvoiced_notes`, when there are
//     notes: the notes without vocal text (musicxml::retains_vocal_text) go,
//     with "unvoiced-notes-filtered" when any went.
//  5. `target_channel`: every note moves there and it becomes the active
//     channel. A channel holds one note at a time, so the moved notes are
//     fitted again in the note order they had before the move, as a note is
//     added to a channel: earlier notes win, later ones are moved, cut or
//     dropped (ids and other fields kept, no warning). Without a target, the
//     active channel is that of the first note in the list, else
//     `source_channel`, else 0.
//  6. `cast_id`: set on the cast of every channel holding a note, with
//     `cast_name` as its name, or, without one, a name beginning "Cast "
//     cleared.
//  7. `language`: set on the cast of every used channel (the active one
//     included), its language module id cleared.
//  8. The notes sorted into note order.
// The MusicXML adapter passes both flags; the MIDI and plugin adapters pass
// neither.
FinishedImport finish_import(score::ScoreDocument document, std::vector<IoWarning> warnings,
                             const ImportOptions& options, bool allow_unvoiced_filter,
                             bool allow_lyric_unroll);

}  // namespace velmora::im_export
