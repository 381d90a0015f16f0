#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/sinsy/phone_event.hpp"

// Gaps and overlaps between the notes of a channel (ticks) and between
// consecutive phones (100 ns units); snapping of note gaps, bar-line and
// grid misses too small to be meant; timing edits re-fitted to a new plan.
namespace velmora::sinsy::gaps {

// A phone junction this close (either way, the bound included) is closed:
// 1 ms.
inline constexpr std::int64_t kPhoneGapTolerance100ns = 10'000;

// A gap (positive) or overlap (negative) between consecutive notes of a
// channel; never 0.
struct NoteGap {
    score::NoteId prev;
    score::NoteId next;
    std::int32_t gap_ticks = 0;  // next start − prev end, saturated

    bool operator==(const NoteGap&) const = default;
};

// The junction between two consecutive phone events.
struct PhoneGap {
    std::string prev_phone;
    std::string next_phone;
    std::string next_owner_id;
    std::size_t prev_index = 0;
    std::size_t next_index = 0;
    std::uint64_t next_source_index = 0;
    std::int64_t gap_100ns = 0;  // next start − prev end, saturated; negative for an overlap
    bool within_tolerance = false;
    // The next start or end, or the previous end, is not as planned.
    bool edited = false;

    bool operator==(const PhoneGap&) const = default;
};

// The counts the main view's status line shows.
struct GapSummary {
    std::size_t phones = 0;
    std::size_t open_gaps = 0;      // phone gaps beyond the tolerance
    std::size_t note_overlaps = 0;  // negative note gaps of the channel

    // "12 phones · 1 open gaps · 0 note overlaps".
    std::string status_line() const;

    bool operator==(const GapSummary&) const = default;
};

// Every pair of consecutive notes in channel order (start tick, then id)
// whose later start is not the earlier end: channels 0 to 15 in turn, or only
// `channel` when `only_channel` is set.
std::vector<NoteGap> analyze_note_spans(const score::ScoreDocument& document, bool only_channel,
                                        score::MidiChannel channel);

// One junction per pair of adjacent events; none for fewer than two.
std::vector<PhoneGap> analyze_phone_gaps(std::span<const PhoneEvent> events);

// No junction beyond the tolerance (true for fewer than two events).
bool phone_chain_is_continuous(std::span<const PhoneEvent> events);

// Closes every gap of at most `max_gap_ticks` between consecutive notes of a
// channel by moving the earlier end to the later start. The channel order is
// taken once, before any change; overlaps stay. 0 changes nothing.
void snap_vanishing_note_gaps(score::ScoreDocument& document, std::uint32_t max_gap_ticks);

// Moves every note start, then end, onto the nearest bar line when it misses
// it by at most `margin_ticks` (backward winning a tie, forward stopping at
// the largest tick); an end that is no longer after its start becomes start
// + 1. Then resolves overlaps and sorts the notes. The bar is ppq × 4 /
// beat type × beats, a 0 in the time signature read as 1, saturating. A
// margin of 0 or a ppq of 0 changes nothing.
void snap_vanishing_bar_margins(score::ScoreDocument& document, std::uint32_t margin_ticks);

// The point of the 32nd grid (ppq / 8) or of the 32nd-triplet grid
// (ppq / 12) that `tick` misses by at most `tolerance_ticks`, the nearest
// (the earlier of two as near, forward stopping at the largest tick); else
// `tick`. Where ppq does not divide, only the grid's whole ticks count. A
// tolerance of 0 or a ppq of 0 keeps every tick.
std::uint32_t fine_grid_tick(std::uint32_t tick, std::uint32_t ppq, std::uint32_t tolerance_ticks);

// Moves every note start and end onto its `fine_grid_tick`: a converter's
// note written a tick late comes back on the beat. A note whose snapped end
// is no longer after its snapped start keeps its length from the new start.
// Then resolves overlaps and sorts the notes.
void snap_vanishing_grid_misses(score::ScoreDocument& document, std::uint32_t tolerance_ticks);

// Fits the notes' boundary offsets to the segments of newly planned events:
// a note that the events name (its owner read by `apply_scope::parse_note_id`)
// keeps at most one offset per segment up to its highest source index, then
// loses its trailing zero offsets. A note that no event names keeps its
// offsets, so an empty list or another channel's events change nothing.
// Nudges are never touched.
void reassociate_timing_overrides(score::ScoreDocument& document,
                                  std::span<const PhoneEvent> events);

// The status counts of a preview: the events, their phone gaps beyond the
// tolerance, and the overlaps of `channel`'s notes.
GapSummary summarize_gaps(const score::ScoreDocument& document, std::span<const PhoneEvent> events,
                          score::MidiChannel channel);

}  // namespace velmora::sinsy::gaps
