/*
 * Shifts phone starts by the timing edits on their notes, then repairs the sequence so that the
 * starts keep their spacing and the ends follow them. The first loop resets each event and records
 * in `edited` which ones were shifted; the later steps read that flag to decide which starts may
 * move. Starts are settled before ends, because `join_edges` works from starts and planned times
 * alone. Nothing is sorted: the order of the span is taken as the order in time.
 */
#include "velmora/sinsy/timing_edits.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/base/checked.hpp"
#include "velmora/score/id_index.hpp"
#include "velmora/score/tempo_map.hpp"
#include "velmora/sinsy/apply_scope.hpp"
#include "velmora/sinsy/time_units.hpp"

namespace velmora::sinsy {
namespace {

using base::saturating_add;
using base::saturating_sub;
using language::PhoneOwnerKind;
using language::PhoneRole;

// Closest two starts may be, and the shortest moved last phone: 0.5 ms.
constexpr std::int64_t kMinSpacing = 5000;

// The tick shift a note's edits give the event's segment; 0 for none.
std::int32_t segment_shift(const score::Note& note, std::uint64_t segment) {
    // With offsets {10, -5} and a nudge of 3, segment 0 shifts by 13, segment 1 by -5 and segment
    // 2 by 0.
    const std::vector<std::int32_t>& offsets = note.timing_boundary_offsets;
    if (segment < offsets.size()) {
        const std::int32_t offset = offsets[segment];
        return segment == 0 ? saturating_add(offset, note.timing_nudge_ticks) : offset;
    }
    return segment == 0 ? note.timing_nudge_ticks : 0;
}

// The names are compared as views: their lengths first, then a few bytes,
// with no call out per pair.
bool is_rest_like(const PhoneEvent& e) {
    using namespace std::string_view_literals;
    const std::string_view phone = e.phone;
    return e.owner_kind == PhoneOwnerKind::Gap || phone == "pau"sv || phone == "sil"sv ||
           (e.role == PhoneRole::Breath && phone == "br"sv);
}

}  // namespace

void apply_timing_edits(const score::ScoreDocument& document, std::span<PhoneEvent> events) {
    const std::size_t n = events.size();
    if (n == 0) {
        return;
    }
    std::vector<bool> edited(n, false);
    const score::IdIndex notes(document.notes);
    const score::tempo_map::TempoConverter tempo(document.ppq, document.tempo_map);
    for (std::size_t k = 0; k < n; ++k) {
        PhoneEvent& e = events[k];
        e.start_100ns = e.plan_start_100ns;
        e.end_100ns = e.plan_end_100ns;
        const std::optional<score::NoteId> id = apply_scope::parse_note_id(e.owner_id);
        if (!id) {
            continue;
        }
        const std::size_t at = notes.find(*id);
        if (at == score::IdIndex::npos) {
            continue;
        }
        const std::int32_t shift = segment_shift(document.notes[at], e.source_index);
        if (shift == 0) {
            continue;
        }
        // The shift is added in ticks, not in time, so the same offset lasts longer where the
        // tempo is slower.
        const double planned_tick =
            tempo.seconds_to_tick(static_cast<double>(e.plan_start_100ns) / 10'000'000.0);
        const double tick = planned_tick + static_cast<double>(shift);
        // A result at or below zero becomes 0, and the event still counts as edited.
        e.start_100ns = seconds_to_100ns(tempo.tick_to_seconds(tick));
        edited[k] = true;
    }

    // Judged per event: a vowel stays pinned even when another phone of its note was edited.
    const auto pinned = [&](std::size_t k) {
        return events[k].role == PhoneRole::Anchor &&
               events[k].owner_kind == PhoneOwnerKind::Note && !edited[k];
    };
    const auto pin = [&] {
        for (std::size_t k = 0; k < n; ++k) {
            if (pinned(k)) {
                events[k].start_100ns = std::max<std::int64_t>(events[k].plan_start_100ns, 0);
            }
        }
    };

    // Unshifted starts already equal the plan, so this call only lifts negative ones to 0 before
    // spacing begins.
    pin();
    events[0].start_100ns = std::max<std::int64_t>(events[0].start_100ns, 0);
    if (n > 1) {
        // The first start stays before the second.
        if (!pinned(0) && events[0].start_100ns >= events[1].start_100ns) {
            events[0].start_100ns =
                std::max<std::int64_t>(saturating_sub<std::int64_t>(events[1].start_100ns, 1), 0);
        }
        for (std::size_t k = 1; k < n; ++k) {
            std::int64_t& prev = events[k - 1].start_100ns;
            std::int64_t& next = events[k].start_100ns;
            next = std::max<std::int64_t>(next, 0);
            if (pinned(k)) {
                continue;
            }
            if (next < saturating_add(prev, kMinSpacing)) {
                if (edited[k]) {
                    // An edited start takes the room from its predecessor first.
                    const std::int64_t deficit =
                        saturating_sub(saturating_add(prev, kMinSpacing), next);
                    // The predecessor gives up at most its whole start, and may be a pinned vowel
                    // that the later `pin` puts back. With prev 20000 and next 22000 the deficit
                    // is 3000, so prev drops to 17000 and next stays. With prev 1000 and next
                    // 2000, prev drops to 0 and next still has to move to 5000.
                    prev = std::max<std::int64_t>(
                        saturating_sub(prev, std::min(deficit, std::max<std::int64_t>(prev, 0))),
                        0);
                    if (next < saturating_add(prev, kMinSpacing)) {
                        next = saturating_add(prev, kMinSpacing);
                    }
                } else {
                    next = saturating_add(prev, kMinSpacing);
                }
            }
            // Staying before the follower outranks the minimum spacing. With prev 10000, an
            // unedited next at 12000 is first raised to 15000; if the follower starts at 14000, it
            // then falls back to 13999.
            if (k + 1 < n && next >= events[k + 1].start_100ns) {
                next = std::max({saturating_add<std::int64_t>(prev, 1),
                                 saturating_sub<std::int64_t>(events[k + 1].start_100ns, 1),
                                 std::int64_t{0}});
            }
        }
    }
    join_edges(events);
    // Spacing may have pulled a pinned start earlier.
    pin();
    // Ends depend on starts, so they are derived again now that the pins are back.
    join_edges(events);
}

void join_edges(std::span<PhoneEvent> events) {
    if (events.empty()) {
        return;
    }
    for (std::size_t k = 0; k + 1 < events.size(); ++k) {
        PhoneEvent& prev = events[k];
        const PhoneEvent& next = events[k + 1];
        // Compared by time, not by an edit flag, so a planned gap or overlap between two unmoved
        // neighbours survives.
        if (prev.start_100ns == prev.plan_start_100ns &&
            next.start_100ns == next.plan_start_100ns) {
            prev.end_100ns = prev.plan_end_100ns;
            continue;
        }
        const std::int64_t after_start = saturating_add<std::int64_t>(prev.start_100ns, 1);
        const std::int64_t joined = std::max(next.start_100ns, after_start);
        if (is_rest_like(prev)) {
            // A rest from 1000 with planned end 3000 keeps it when the next phone starts at 5000;
            // with planned end 7000 it is cut to 5000.
            const std::int64_t kept = std::max(std::min(prev.plan_end_100ns, joined), after_start);
            prev.end_100ns = kept <= next.start_100ns ? kept : joined;
        } else {
            prev.end_100ns = joined;
        }
    }
    PhoneEvent& last = events.back();
    if (last.start_100ns == last.plan_start_100ns) {
        last.end_100ns = last.plan_end_100ns;
    } else {
        // A last phone planned from 10000 to 13000 and then moved gets a length of 5000, not 3000.
        const std::int64_t length =
            std::max(saturating_sub(last.plan_end_100ns, last.plan_start_100ns), kMinSpacing);
        last.end_100ns = std::max(saturating_add(last.start_100ns, length),
                                  saturating_add<std::int64_t>(last.start_100ns, 1));
    }
}

}  // namespace velmora::sinsy
