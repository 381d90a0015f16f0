/*
 * Takes a channel from score to engine score. compile_score checks that the notes can be timed,
 * builds the authored track, has the module plan it, turns the notes' timing offsets into edits of
 * that plan and finalizes the two together; the first failing step ends the run with its error.
 * The time conversions here use the same ppq and tempo map as the track, or edits would be
 * measured on a different clock from the plan.
 */
#include "velmora/surface/compiled_track.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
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
        // Phones that no note of this channel owns get no edit.
        const auto found = notes.find(phone.owner_id);
        if (found == notes.end()) {
            continue;
        }
        const score::Note& note = *found->second;
        const std::vector<std::int32_t>& offsets = note.timing_boundary_offsets;
        std::int32_t offset = phone.source_index < offsets.size() ? offsets[phone.source_index] : 0;
        // The nudge of the whole note is added to the phone with source index 0 alone; later
        // phones move only by their own boundary offsets.
        if (phone.source_index == 0) {
            offset = base::saturating_add(offset, note.timing_nudge_ticks);
        }
        if (offset == 0) {
            continue;
        }
        // Offsets are in ticks but the plan is in 100 ns units, so the start goes to ticks, is
        // shifted and comes back. At a steady 120 BPM and 480 ppq, a start of 5000000 is tick 480;
        // an offset of 48 gives tick 528, or 5500000, and an edit of 500000.
        const double start_s = static_cast<double>(phone.start_100ns) / 1e7;
        const double tick = tempo.seconds_to_tick(start_s) + offset;
        const std::int64_t moved = sinsy::seconds_to_100ns(tempo.tick_to_seconds(tick));
        edits.push_back({phone.id, base::saturating_sub(moved, phone.start_100ns)});
    }
    return edits;
}

namespace {

// Every note of the channel lasts some time, in label units, at the tempo
// the module plans with; else the tempo at the first one that does not is
// named with the range the editor sets, not the empty plan it would give.
std::expected<void, PlanError> check_note_times(const score::ScoreDocument& doc,
                                                score::MidiChannel channel) {
    const score::tempo_map::TempoConverter tempo(authored_ppq(doc), authored_tempo_map(doc));
    for (const score::Note& note : doc.notes) {
        // A note that ends at or before its start has no length at any tempo, so it isn't held
        // against the tempo.
        if (note.channel != channel || note.end_tick <= note.start_tick) {
            continue;
        }
        const std::int64_t start = sinsy::seconds_to_100ns(tempo.tick_to_seconds(note.start_tick));
        const std::int64_t end = sinsy::seconds_to_100ns(tempo.tick_to_seconds(note.end_tick));
        // Fails when both ends round to the same unit, or when the end reaches the top of the
        // integer range.
        if (end > start && end < std::numeric_limits<std::int64_t>::max()) {
            continue;
        }
        return std::unexpected(PlanError::other(fmt::format(
            "the note at tick {} cannot be timed at {} BPM; set a tempo from {} to {} BPM",
            note.start_tick, doc.bpm_at_tick(note.start_tick), score::tempo_map::kLowestEditableBpm,
            score::tempo_map::kHighestEditableBpm)));
    }
    return {};
}

}  // namespace

std::expected<CompiledTrack, PlanError> SorvaneNozzle::compile_score(
    const score::ScoreDocument& doc, score::MidiChannel channel) const {
    VELMORA_TRY_VOID(check_note_times(doc, channel));
    CompiledTrack compiled;
    compiled.track = authored_track_from_score(doc, channel);
    VELMORA_TRY(compiled.plan, plan_track(compiled.track));
    // Needs the finished plan: edits name its phones by id and are distances from their planned
    // starts.
    compiled.timing_edits = timing_edits_from_score(doc, channel, compiled.plan);
    VELMORA_TRY(compiled.engine_score, finalize(compiled.plan, compiled.timing_edits));
    return compiled;
}

}  // namespace velmora::surface
