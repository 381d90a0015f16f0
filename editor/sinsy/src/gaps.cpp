#include "velmora/sinsy/gaps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <tuple>

#include "channel_order.hpp"
#include "velmora/base/checked.hpp"
#include "velmora/score/id_index.hpp"
#include "velmora/score/orderings.hpp"
#include "velmora/sinsy/apply_scope.hpp"

namespace velmora::sinsy::gaps {
namespace {

using base::saturating_add;
using base::saturating_mul;
using base::saturating_sub;

constexpr std::uint8_t kChannels = 16;

bool within_tolerance(std::int64_t gap) {
    // Compared without an absolute value, which the i64 minimum does not have.
    return gap >= -kPhoneGapTolerance100ns && gap <= kPhoneGapTolerance100ns;
}

std::int64_t junction_gap(const PhoneEvent& prev, const PhoneEvent& next) {
    return saturating_sub(next.start_100ns, prev.end_100ns);
}

std::int32_t saturate_to_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The tick on the nearest bar line within the margin, else the tick itself.
std::uint32_t snap_to_bar(std::uint32_t tick, std::uint32_t bar, std::uint32_t margin) {
    const std::uint32_t r = tick % bar;
    if (r == 0) {
        return tick;
    }
    if (r <= margin) {
        return tick - r;
    }
    if (bar - r <= margin) {
        return saturating_add(tick, bar - r);
    }
    return tick;
}

// The tick on the nearest point of a grid of `step` ticks within the
// tolerance, the earlier of two as near; none when no point is that near.
struct GridMove {
    std::uint32_t tick = 0;
    std::uint32_t distance = 0;
};
std::optional<GridMove> nearest_on_grid(std::uint32_t tick, std::uint32_t step,
                                        std::uint32_t tolerance) {
    const std::uint32_t r = tick % step;
    if (r == 0) {
        return GridMove{tick, 0};
    }
    if (r <= tolerance && r <= step - r) {
        return GridMove{tick - r, r};
    }
    if (step - r <= tolerance) {
        return GridMove{saturating_add(tick, step - r), step - r};
    }
    return std::nullopt;
}

// Whether `notes` are in note order (channel, start, key, id) with each
// channel's notes apart, none starting before the one above it in the list
// ends: then the list order within a channel is the time order, nothing
// overlaps and nothing is out of place, so an overlap repair, a sort and a
// walk of each channel in time order read the list as it stands.
bool apart_in_note_order(std::span<const score::Note> notes) {
    const auto key = [](const score::Note& n) {
        return std::tuple(n.channel.value, n.start_tick, n.midi, n.id.value);
    };
    for (std::size_t i = 1; i < notes.size(); ++i) {
        const score::Note& above = notes[i - 1];
        const score::Note& n = notes[i];
        // Apart: after the note above ends, and after it starts (an end may
        // not be after its start).
        const std::uint64_t free_from =
            std::max<std::uint64_t>(above.end_tick, std::uint64_t{above.start_tick} + 1);
        if (key(n) < key(above) || (n.channel == above.channel && n.start_tick < free_from)) {
            return false;
        }
    }
    return true;
}

// Puts the notes back in note order with their overlaps resolved after a
// snap moved them.
void restore_note_order(score::ScoreDocument& document) {
    // Notes still in note order and apart would come out of both unchanged:
    // their walks over every note are left out.
    if (!apart_in_note_order(document.notes)) {
        document.resolve_all_overlaps();
        document.sort_notes();
    }
}

}  // namespace

std::string GapSummary::status_line() const {
    return fmt::format("{} phones \u00B7 {} open gaps \u00B7 {} note overlaps", phones, open_gaps,
                       note_overlaps);
}

std::vector<NoteGap> analyze_note_spans(const score::ScoreDocument& document, bool only_channel,
                                        score::MidiChannel channel) {
    std::vector<NoteGap> out;
    for (std::uint8_t c = 0; c < kChannels; ++c) {
        if (only_channel && c != channel.value) {
            continue;
        }
        const std::vector<const score::Note*> order =
            channel_order(document.notes, score::MidiChannel{c});
        for (std::size_t i = 1; i < order.size(); ++i) {
            const score::Note& a = *order[i - 1];
            const score::Note& b = *order[i];
            if (b.start_tick != a.end_tick) {
                out.push_back(
                    {a.id, b.id,
                     saturate_to_i32(std::int64_t{b.start_tick} - std::int64_t{a.end_tick})});
            }
        }
    }
    return out;
}

std::vector<PhoneGap> analyze_phone_gaps(std::span<const PhoneEvent> events) {
    std::vector<PhoneGap> out;
    if (events.size() < 2) {
        return out;
    }
    out.reserve(events.size() - 1);
    for (std::size_t k = 0; k + 1 < events.size(); ++k) {
        const PhoneEvent& prev = events[k];
        const PhoneEvent& next = events[k + 1];
        const std::int64_t gap = junction_gap(prev, next);
        const bool as_planned = next.start_100ns == next.plan_start_100ns &&
                                prev.end_100ns == prev.plan_end_100ns &&
                                next.end_100ns == next.plan_end_100ns;
        // Built in place from its fields: a temporary would copy the texts
        // twice, and a default one would be cleared first.
        out.emplace_back(prev.phone, next.phone, next.owner_id, k, k + 1, next.source_index, gap,
                         within_tolerance(gap), !as_planned);
    }
    return out;
}

bool phone_chain_is_continuous(std::span<const PhoneEvent> events) {
    for (std::size_t k = 0; k + 1 < events.size(); ++k) {
        if (!within_tolerance(junction_gap(events[k], events[k + 1]))) {
            return false;
        }
    }
    return true;
}

void snap_vanishing_note_gaps(score::ScoreDocument& document, std::uint32_t max_gap_ticks) {
    if (max_gap_ticks == 0) {
        return;
    }
    std::vector<score::Note>& notes = document.notes;
    // A list in note order with its notes apart holds each channel in slot
    // order already: neighbours of one channel are consecutive notes.
    if (apart_in_note_order(notes)) {
        for (std::size_t i = 1; i < notes.size(); ++i) {
            score::Note& a = notes[i - 1];
            const score::Note& b = notes[i];
            if (a.channel == b.channel && b.channel.value < kChannels &&
                a.end_tick < b.start_tick && b.start_tick - a.end_tick <= max_gap_ticks) {
                a.end_tick = b.start_tick;
            }
        }
        return;
    }
    // Each channel's notes in list order, gathered in one pass, then put in
    // slot order as `channel_order` puts them; taken before any end changes,
    // as an end never reorders.
    std::array<std::vector<const score::Note*>, kChannels> channels;
    for (const score::Note& n : notes) {
        if (n.channel.value < kChannels) {
            channels[n.channel.value].push_back(&n);
        }
    }
    for (std::vector<const score::Note*>& refs : channels) {
        score::sort_note_refs_by_slot(refs);
        std::vector<std::size_t> order;
        order.reserve(refs.size());
        for (const score::Note* n : refs) {
            order.push_back(static_cast<std::size_t>(n - notes.data()));
        }
        for (std::size_t i = 1; i < order.size(); ++i) {
            score::Note& a = notes[order[i - 1]];
            const score::Note& b = notes[order[i]];
            if (a.end_tick < b.start_tick && b.start_tick - a.end_tick <= max_gap_ticks) {
                a.end_tick = b.start_tick;
            }
        }
    }
}

void snap_vanishing_bar_margins(score::ScoreDocument& document, std::uint32_t margin_ticks) {
    if (margin_ticks == 0 || document.ppq == 0) {
        return;
    }
    const std::uint32_t beat_type = document.time_beat_type == 0 ? 1 : document.time_beat_type;
    const std::uint32_t beats = document.time_beats == 0 ? 1 : document.time_beats;
    const std::uint32_t beat =
        std::max<std::uint32_t>(saturating_mul(document.ppq, std::uint32_t{4}) / beat_type, 1);
    const std::uint32_t bar = saturating_mul(beat, beats);
    for (score::Note& n : document.notes) {
        n.start_tick = snap_to_bar(n.start_tick, bar, margin_ticks);
        n.end_tick = snap_to_bar(n.end_tick, bar, margin_ticks);
        if (n.end_tick <= n.start_tick) {
            n.end_tick = saturating_add(n.start_tick, std::uint32_t{1});
        }
    }
    restore_note_order(document);
}

std::uint32_t fine_grid_tick(std::uint32_t tick, std::uint32_t ppq, std::uint32_t tolerance_ticks) {
    if (tolerance_ticks == 0 || ppq == 0) {
        return tick;
    }
    // The whole ticks of the 32nd grid and of the 32nd-triplet grid.
    std::optional<GridMove> best;
    for (const std::uint32_t step : {ppq / std::gcd(ppq, 8u), ppq / std::gcd(ppq, 12u)}) {
        const std::optional<GridMove> move = nearest_on_grid(tick, step, tolerance_ticks);
        if (move && (!best || move->distance < best->distance ||
                     (move->distance == best->distance && move->tick < best->tick))) {
            best = move;
        }
    }
    return best ? best->tick : tick;
}

void snap_vanishing_grid_misses(score::ScoreDocument& document, std::uint32_t tolerance_ticks) {
    if (tolerance_ticks == 0 || document.ppq == 0) {
        return;
    }
    const auto snap = [&](std::uint32_t tick) {
        return fine_grid_tick(tick, document.ppq, tolerance_ticks);
    };
    for (score::Note& n : document.notes) {
        const std::uint32_t length = n.end_tick - std::min(n.start_tick, n.end_tick);
        n.start_tick = snap(n.start_tick);
        n.end_tick = snap(n.end_tick);
        if (n.end_tick <= n.start_tick) {
            n.end_tick = saturating_add(n.start_tick, length);
        }
    }
    restore_note_order(document);
}

void reassociate_timing_overrides(score::ScoreDocument& document,
                                  std::span<const PhoneEvent> events) {
    std::vector<score::Note>& notes = document.notes;
    // Segment counts by the first position of each note id; an event whose
    // owner names no note of the document changes nothing.
    const score::IdIndex index(notes);
    std::vector<std::uint64_t> segments(notes.size(), 0);
    bool any = false;
    for (const PhoneEvent& e : events) {
        const std::optional<score::NoteId> id = apply_scope::parse_note_id(e.owner_id);
        if (!id) {
            continue;
        }
        const std::size_t at = index.find(*id);
        if (at == score::IdIndex::npos) {
            continue;
        }
        segments[at] = std::max(segments[at], saturating_add(e.source_index, std::uint64_t{1}));
        any = true;
    }
    if (!any) {
        return;
    }
    for (score::Note& n : notes) {
        // 0: no event names the note (a named one counts at least 1).
        const std::uint64_t count = segments[index.find(n.id)];
        if (count == 0) {
            continue;
        }
        std::vector<std::int32_t>& offsets = n.timing_boundary_offsets;
        if (offsets.size() > count) {
            offsets.resize(static_cast<std::size_t>(count));
        }
        while (!offsets.empty() && offsets.back() == 0) {
            offsets.pop_back();
        }
    }
}

GapSummary summarize_gaps(const score::ScoreDocument& document, std::span<const PhoneEvent> events,
                          score::MidiChannel channel) {
    GapSummary summary{.phones = events.size()};
    for (std::size_t k = 0; k + 1 < events.size(); ++k) {
        if (!within_tolerance(junction_gap(events[k], events[k + 1]))) {
            ++summary.open_gaps;
        }
    }
    for (const NoteGap& g : analyze_note_spans(document, true, channel)) {
        if (g.gap_ticks < 0) {
            ++summary.note_overlaps;
        }
    }
    return summary;
}

}  // namespace velmora::sinsy::gaps
