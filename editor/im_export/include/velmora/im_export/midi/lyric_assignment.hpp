#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "velmora/im_export/midi/orders.hpp"
#include "velmora/score/note.hpp"

namespace velmora::im_export::midi {

// Gives each token, in lyric order, the first unassigned note in match
// order (start, channel, key, id) that starts at its tick; failing that, the
// first that starts after it, unless some token stands at that note's start
// (it waits for its own word; no later note is tried); failing that, the
// first with start ≤ tick < end. The note's lyric becomes the token; a token
// without a note is dropped. Each token costs a logarithmic search, not a
// scan of the notes. The positions in `tokens` of the tokens dropped, in
// order.
std::vector<std::size_t> assign_lyrics_to_notes(std::vector<score::Note>& notes,
                                                std::span<const LyricEvent> tokens);

// The Text-event tokens worth matching, in lyric order: each token belongs to
// the first note starting at or after its tick, and of the tokens of one note
// only the last is kept, the syllable written just before the note (karaoke
// files put a description or the words of a chord's other keys before it).
// Tokens after the last note's start are all kept.
std::vector<LyricEvent> last_text_token_per_note(std::span<const score::Note> notes,
                                                 std::span<const LyricEvent> tokens);

}  // namespace velmora::im_export::midi
