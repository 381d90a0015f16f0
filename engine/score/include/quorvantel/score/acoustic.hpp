#pragma once

// The authored side of a structured score: authored notes on the label time
// axis, the slur chains joining them, and the acoustic rows that re-cut
// slurred phones at authored note boundaries for pitch and mel inference.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/label.hpp"
#include "velmora/language/authored.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"

namespace quorvantel::score {

// The rules by which acoustic rows are cut and aligned are named by
// velmora::stage_keys::kAcousticRowsVersion (libs/stage_keys), which cached
// results that depend on acoustic rows carry in their keys; any deliberate
// change to those rules changes that text.

// One authored note on the label time axis.
struct AuthoredSpan {
    std::string note_id;
    Ticks start = 0;
    Ticks end = 0;  // always after start
    std::uint8_t midi = 0;

    bool operator==(const AuthoredSpan&) const = default;
};

// What one acoustic label was cut from: its source phone, the phone's owner,
// the authored notes it covers, and the phone's tone and role.
struct AcousticRow {
    std::string source_phone_id;
    std::string owner_id;
    std::vector<std::string> note_ids;
    std::int32_t tone = 0;
    velmora::language::PhoneRole role = velmora::language::PhoneRole::Pre;

    bool operator==(const AcousticRow&) const = default;
};

// Acoustic labels with their rows, at the same indexes.
struct AcousticRows {
    std::vector<Label> labels;
    std::vector<AcousticRow> rows;

    bool operator==(const AcousticRows&) const = default;
};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Authored note id to slur chain number. Only members of chains of two or
// more notes have an entry; chains are numbered from 0 in closing order.
using SlurChainIds = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

// The time of an authored tick in 100 ns units through the track's own tempo
// map (any order; a sorted view is used). The first point's tempo applies
// from tick 0.
std::expected<Ticks, error::Error> authored_tick_to_100ns(
    const velmora::language::AuthoredTrack& track, std::uint32_t tick);

// One note on the label time axis; its start is converted before its end.
std::expected<AuthoredSpan, error::Error> authored_span(
    const velmora::language::AuthoredNote& note, const velmora::language::AuthoredTrack& track);

// The spans of all notes, sorted by (start, end); equal keys stay in track
// order. The first failing note in track order ends it.
std::expected<std::vector<AuthoredSpan>, error::Error> authored_spans(
    const velmora::language::AuthoredTrack& track);

// Slur chains of the notes ordered by (startTick, endTick). Never fails.
SlurChainIds authored_slur_chain_ids(std::span<const velmora::language::AuthoredNote> notes);

// Closes the open chain: two or more members take `next_chain` (replacing an
// earlier number), which then grows by one. The chain is emptied.
void record_slur_chain(std::vector<const velmora::language::AuthoredNote*>& chain,
                       SlurChainIds& chain_ids, std::size_t& next_chain);

// The spans of chain `chain` that a phone's row covers: those listed in the
// phone's sourceNoteIds when it has any, else those overlapping [row_start,
// row_end) (touching ends do not count). Sorted by (start, end).
std::vector<const AuthoredSpan*> slur_spans_for_phone(std::span<const AuthoredSpan> spans,
                                                      const SlurChainIds& chain_ids,
                                                      std::size_t chain,
                                                      const velmora::language::PlannedPhone& phone,
                                                      Ticks row_start, Ticks row_end);

// The acoustic labels and rows of a structured score: timing labels (one per
// engine row) of slurred phones are cut at authored note starts and given the
// notes' keys, long slurred vowels are split further, and the pieces of each
// source phone are fitted into its corrected time.
std::expected<AcousticRows, error::Error> build_acoustic_rows(
    const velmora::language::EngineScore& engine_score,
    std::span<const velmora::language::PlannedPhone> phones,
    const velmora::language::AuthoredTrack& track, std::span<const Label> timing_labels);

// Fits each run of rows with one source phone into that phone's corrected
// interval [label_start, label_end], keeping the pieces' own ends where they
// fit and every piece at least one unit long.
std::expected<std::vector<Label>, error::Error> align_acoustic_labels(
    std::span<const Label> labels, std::span<const AcousticRow> rows,
    const std::map<std::string, PhoneTiming, std::less<>>& timings);

}  // namespace quorvantel::score
