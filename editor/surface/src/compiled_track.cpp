#include "velmora/surface/compiled_track.hpp"

#include <map>
#include <string>

#include "velmora/base/checked.hpp"
#include "velmora/base/try.hpp"
#include "velmora/score/tempo_map.hpp"
#include "velmora/sinsy/time_units.hpp"
#include "velmora/surface/authored_track.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace velmora::surface {

std::vector<language::TimingEdit> timing_edits_from_score(const score::ScoreDocument& doc,
                                                          score::MidiChannel channel,
                                                          const language::PhonePlan& plan) {
    std::map<std::string, const score::Note*, std::less<>> notes;
    for (const score::Note& note : doc.notes) {
        if (note.channel == channel) {
            notes[score::planning_text(note.id)] = &note;
        }
    }
    // The timing the module planned with.
    const score::tempo_map::TempoConverter tempo(authored_ppq(doc), authored_tempo_map(doc));
    std::vector<language::TimingEdit> edits;
    for (const language::PlannedPhone& phone : plan.phones) {
        const auto found = notes.find(phone.owner_id);
        if (found == notes.end()) {
            continue;
        }
        const score::Note& note = *found->second;
        const std::vector<std::int32_t>& offsets = note.timing_boundary_offsets;
        std::int32_t offset = phone.source_index < offsets.size() ? offsets[phone.source_index] : 0;
        if (phone.source_index == 0) {
            offset = base::saturating_add(offset, note.timing_nudge_ticks);
        }
        if (offset == 0) {
            continue;
        }
        const double start_s = static_cast<double>(phone.start_100ns) / 1e7;
        const double tick = tempo.seconds_to_tick(start_s) + offset;
        const std::int64_t moved = sinsy::seconds_to_100ns(tempo.tick_to_seconds(tick));
        edits.push_back({phone.id, base::saturating_sub(moved, phone.start_100ns)});
    }
    return edits;
}

std::expected<CompiledTrack, PlanError> SorvaneNozzle::compile_score(
    const score::ScoreDocument& doc, score::MidiChannel channel) const {
    CompiledTrack compiled;
    compiled.track = authored_track_from_score(doc, channel);
    VELMORA_TRY(compiled.plan, plan_track(compiled.track));
    compiled.timing_edits = timing_edits_from_score(doc, channel, compiled.plan);
    VELMORA_TRY(compiled.engine_score, finalize(compiled.plan, compiled.timing_edits));
    return compiled;
}

}  // namespace velmora::surface
