#pragma once

#include <cstdint>
#include <vector>

#include "velmora/language/authored.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"

namespace velmora::surface {

// One channel of the song as a language module plans it; the score is not
// changed and nothing fails.
//  1. The channel's notes, sorted stably by (start, end, id).
//  2. Rests: a cursor from tick 0; before sorted note i that starts after the
//     cursor, "gap-{i}" from the cursor; the cursor then moves to the later
//     of itself and the note's end, so overlapping notes make no rest.
//  3. The end of the music: the largest end tick, or the stored ppq (even 0)
//     when the channel is empty; at least the cursor.
//  4. "tail-rest" from the cursor to one beat after that end (saturating),
//     when the cursor lies before it; the extent ends there. A beat is
//     max(ppq, 1) * 4 / max(beat type, 1) in u32 (saturating), at least 1.
//  5. The cast at the channel's position, else the first, else a default one.
// The track: schema "velmora.track/v2", id "voice-{channel + 1}", ppq at least
// 1, the normalised tempo map (or one point of `tempo_bpm` when the score has
// none), one meter point with beats and beat type at least 1, and the cast's
// language then its fallbacks as the route. Each note: "n{id}", its ticks,
// key, lyric, language override, slur as ["start"] or ["stop"], flags,
// dynamic, the override split at "," into trimmed non-empty pieces (present,
// even empty, whenever the note has one) and its pitch expression.
language::AuthoredTrack authored_track_from_score(const score::ScoreDocument& doc,
                                                  score::MidiChannel channel);

// The cast of a channel: the one at its position, else the first, else a
// default cast.
const score::VocalCast& channel_cast(const score::ScoreDocument& doc, score::MidiChannel channel);

// The track's timing alone: the ppq (at least 1) and the tempo map (the
// normalised map, or one unvalidated point of `tempo_bpm` when there is none).
std::uint32_t authored_ppq(const score::ScoreDocument& doc);
std::vector<language::TempoPoint> authored_tempo_map(const score::ScoreDocument& doc);

}  // namespace velmora::surface
