#pragma once

#include "velmora/score/document.hpp"

namespace velmora::im_export::midi {

// Marks melismas: per channel, in slur walk order (start, id), a note whose
// lyric is present, not empty and not exactly "+" or "-" opens a run, which
// extends over the following notes without a syllable of their own (no
// lyric, "", "+" or "-") that start at most one tick after the end of the
// note before (saturating). A run of two or more gets `Start` on its first
// note, no mark on its inner notes and `Stop` on its last; inner and last
// notes without a lyric get "-". No note is added, removed or moved.
void infer_melisma_slurs(score::ScoreDocument& document);

}  // namespace velmora::im_export::midi
