#pragma once

#include <optional>
#include <vector>

#include "velmora/language/authored.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/language/score.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"

namespace velmora::surface {

// One channel compiled through its language module.
struct CompiledTrack {
    language::AuthoredTrack track;                   // as handed to the module
    language::PhonePlan plan;                        // as planning returned it
    std::vector<language::TimingEdit> timing_edits;  // as sent to finalising
    language::EngineScore engine_score;              // as finalising returned it
    // Always absent from compile_score; a holder for the caller.
    std::optional<language::PitchInfluencePolicy> pitch_influence_policy;
};

// The edits the channel's notes ask of the plan's phones. Notes are indexed
// by "n{id}" in score order (a later note with the same id wins); a phone of
// an indexed note takes the note's boundary offset at its source index (0
// past the list), plus the nudge for source index 0 (i32, saturating). A
// non-zero tick offset gives an edit: the phone's planned start s converted
// to ticks through the track's tempo map, moved by the offset and converted
// back, minus s (saturating), so the edit lands where the piano roll shows
// it even across tempo changes. The ppq and map are the ones
// authored_track_from_score gives the module.
std::vector<language::TimingEdit> timing_edits_from_score(const score::ScoreDocument& doc,
                                                          score::MidiChannel channel,
                                                          const language::PhonePlan& plan);

}  // namespace velmora::surface
