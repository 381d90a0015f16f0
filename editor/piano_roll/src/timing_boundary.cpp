/*
 * Finds the boundaries between neighbouring phones, styles and picks them, and writes timing
 * offsets back to the notes. collect_timing_boundaries turns event pairs into a list with pixel
 * positions, and the drawing and picking functions read that list without going back to the
 * events. A drag goes the other way: dragged_offset converts pointer travel to an offset and
 * set_boundary_offsets stores it in each target note. A boundary belongs to the phone on its
 * right, whose note id and source index name the slot that is written.
 */
#include "velmora/piano_roll/timing_boundary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/phone_bar.hpp"
#include "velmora/piano_roll/time_window.hpp"
#include "velmora/score/id_index.hpp"

namespace velmora::piano_roll {

namespace {

using sinsy::PhoneEvent;

// A rest between boundaries: a breath "br", or a "pau" or "sil" that is a
// filler or a breath.
bool boundary_rest(const PhoneEvent& e) {
    const bool breath = e.role == language::PhoneRole::Breath;
    if (e.phone == "br") {
        return breath;
    }
    return (e.phone == "pau" || e.phone == "sil") &&
           (breath || e.owner_kind == language::PhoneOwnerKind::Gap);
}

std::int64_t distance(std::int64_t a, std::int64_t b) {
    return a > b ? a - b : b - a;
}

std::int32_t saturate_i32(double v) {
    // Only NaN differs from itself. Both limits below are exact in a double, so the clamped value
    // always fits the cast.
    if (!(v == v)) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

// Refills out with the boundaries near the view between left and right. Pass ordered as true only
// when start, end and planned start never decrease from one event to the next, as
// events_in_time_order checks; otherwise the binary search could skip visible pairs.
void collect_timing_boundaries(std::span<const PhoneEvent> events,
                               const score::tempo_map::TempoConverter& tempo, float left,
                               float right, float scroll_x, float px_per_tick,
                               std::vector<TimingBoundary>& out, bool ordered) {
    out.clear();
    if (events.size() < 2) {
        return;
    }
    // Counts pairs, where pair i joins events i and i + 1. Trailing rests are dropped together
    // with the boundary that leads into them: of five events whose last two are rests, n falls
    // from 4 to 2, leaving pairs 0 and 1.
    std::size_t n = events.size() - 1;
    while (n > 0 && boundary_rest(events[n])) {
        --n;
    }
    if (n == 0 && boundary_rest(events[0])) {
        n = events.size() - 1;
    }
    const Mapping map{left, 0.0f, scroll_x, 0.0f, px_per_tick};
    // The view widened by the cull margin and expressed as times, so most pairs can be refused
    // without converting them to ticks.
    const TimeWindow window = time_window(map, tempo, left - kBoundaryCull, right + kBoundaryCull);
    // The earliest and the latest of the pair's three times; in ordered
    // events both grow with the pair.
    const auto earliest = [&](std::size_t i) {
        return std::min(
            {events[i].end_100ns, events[i + 1].start_100ns, events[i + 1].plan_start_100ns});
    };
    const auto latest = [&](std::size_t i) {
        return std::max(
            {events[i].end_100ns, events[i + 1].start_100ns, events[i + 1].plan_start_100ns});
    };
    std::size_t first = 0;
    std::size_t end = n;  // pairs [first, end)
    if (ordered) {
        // Finds the first index where before turns false; before must hold for a leading run of
        // the indices and for none after it.
        const auto bisect = [](std::size_t lo_i, std::size_t hi_i, auto before) {
            while (lo_i < hi_i) {
                const std::size_t mid = lo_i + (hi_i - lo_i) / 2;
                if (before(mid)) {
                    lo_i = mid + 1;
                } else {
                    hi_i = mid;
                }
            }
            return lo_i;
        };
        // Skips the pairs that lie wholly before the window; the next search stops at the first
        // pair wholly after it.
        first = bisect(0, n, [&](std::size_t i) { return latest(i) < window.lo; });
        end = bisect(first, n, [&](std::size_t i) { return earliest(i) <= window.hi; });
    }
    for (std::size_t i = first; i < end; ++i) {
        const PhoneEvent& a = events[i];
        const PhoneEvent& b = events[i + 1];
        // Culled in time first: x grows with time.
        const std::int64_t lo = earliest(i);
        const std::int64_t hi = latest(i);
        // Still needed for unordered events, where the loop visits all n pairs. A boundary between
        // two rests has nothing to adjust.
        if (!window.may_overlap(lo, hi) || (boundary_rest(a) && boundary_rest(b))) {
            continue;
        }
        // Without a note behind the right phone there is nowhere to store an offset, so no handle
        // is offered.
        const std::optional<score::NoteId> note = sinsy::apply_scope::parse_note_id(b.owner_id);
        if (!note) {
            continue;
        }
        const double tick = hts_to_tick(tempo, b.start_100ns);
        const float left_end_x = map.x(hts_to_tick(tempo, a.end_100ns));
        const float x = map.x(tick);
        const float base_x = map.x(hts_to_tick(tempo, b.plan_start_100ns));
        // The same cull in pixels, on the positions that will be drawn. The boundary stays if the
        // span of its three positions touches the widened view.
        if (std::max({left_end_x, x, base_x}) < left - kBoundaryCull ||
            std::min({left_end_x, x, base_x}) > right + kBoundaryCull) {
            continue;
        }
        // A pair counts as continuous when it meets either as planned or as it stands now, so
        // dragging a joined boundary apart does not turn it into a gap. The edited flag also looks
        // at the end of the right phone, not just at the two sides of this boundary.
        out.push_back(TimingBoundary{
            .left_phone = a.phone,
            .right_phone = b.phone,
            .note_id = *note,
            .phone_index = b.source_index,
            .tick = tick,
            .left_end_x = left_end_x,
            .right_start_x = x,
            .x = x,
            .base_x = base_x,
            .continuous = distance(b.plan_start_100ns, a.plan_end_100ns) <= kContinuousGap ||
                          distance(b.start_100ns, a.end_100ns) <= kContinuousGap,
            .edited = b.start_100ns != b.plan_start_100ns || a.end_100ns != a.plan_end_100ns ||
                      b.end_100ns != b.plan_end_100ns,
            .right_role = b.role,
        });
    }
}

float boundary_band_height(float grid_height) {
    // A share of the grid's height up to a fixed cap; the height counts as at least 1, so the band
    // never vanishes.
    return std::min(std::max(grid_height, 1.0f) * kBandShare, kBandMax);
}

BoundaryStyle boundary_style(const TimingBoundary& b, bool chosen, double playhead_tick,
                             const foundation::Theme& theme) {
    foundation::Rgba base = b.continuous ? role_colour(b.right_role, theme) : kGapBoundaryColour;
    BoundaryStyle s;
    std::uint8_t faint = 85;
    if (chosen) {
        base.a = 255;
        s.width = 2.8f;
    } else {
        // Brighter while the playhead is within the one tick that starts at the boundary. An
        // edited boundary gets 230 in either case.
        int alpha = b.tick <= playhead_tick && playhead_tick < b.tick + 1.0 ? 200 : 160;
        if (b.edited) {
            alpha = 230;
            s.width = 2.2f;
        } else {
            s.width = 1.5f;
        }
        base.a = static_cast<std::uint8_t>(alpha);
        // About a third of the main alpha, in integers: 160 gives 53 and 230 gives 76. The chosen
        // style's 255 and 85 keep the same ratio.
        faint = static_cast<std::uint8_t>(alpha * 171 / 512);
    }
    s.colour = base;
    s.faint = base;
    s.faint.a = faint;
    // An edit that moved only a neighbouring end leaves x on base_x, and then there is no ghost to
    // show.
    s.ghost = b.edited && std::abs(b.x - b.base_x) > 0.75f;
    return s;
}

// The strip between two phones that do not touch, clipped to the grid, or nothing when it is 2 px
// or narrower or when half a pixel or less of it remains in view.
std::optional<foundation::Rect> boundary_gap(const TimingBoundary& b,
                                             const foundation::Rect& grid) {
    if (b.continuous || !(b.right_start_x - b.left_end_x > 2.0f)) {
        return std::nullopt;
    }
    const float x0 = std::max(b.left_end_x, grid.min.x);
    const float x1 = std::min(b.right_start_x, grid.max.x);
    if (!(x1 - x0 > 0.5f)) {
        return std::nullopt;
    }
    return foundation::Rect{ImVec2(x0, grid.min.y), ImVec2(x1, grid.max.y)};
}

PickZone pick_zone(ImVec2 p, const foundation::Rect& grid) {
    if (p.x < grid.min.x || p.x > grid.max.x || p.y < grid.min.y || p.y > grid.max.y + 4.0f) {
        return PickZone::None;
    }
    const float hb = boundary_band_height(grid.height());
    // With the grid ending at 400 and a band 20 high, the band zone runs from 376 down to 404, the
    // lowest point the test above lets through.
    return p.y >= grid.max.y - hb - 4.0f && p.y <= grid.max.y + 6.0f ? PickZone::Band
                                                                     : PickZone::Grid;
}

float boundary_distance(const TimingBoundary& b, float x) {
    const float d = std::abs(x - b.x);
    if (b.continuous) {
        return d;
    }
    // The ends can be in either order, because the right phone may start before the left one ends.
    const float lo = std::min(b.left_end_x, b.right_start_x);
    const float hi = std::max(b.left_end_x, b.right_start_x);
    // Anywhere inside a gap counts as a direct hit.
    if (x >= lo && x <= hi) {
        return 0.0f;
    }
    return std::min({d, std::abs(x - b.left_end_x), std::abs(x - b.right_start_x)});
}

std::optional<std::size_t> pick_boundary(std::span<const TimingBoundary> list, float x,
                                         PickZone zone) {
    if (zone == PickZone::None) {
        return std::nullopt;
    }
    // The band and the grid each have their own reach, and a boundary exactly at that distance
    // still counts.
    const float reach = zone == PickZone::Band ? kBandPick : kGridPick;
    std::optional<std::size_t> best;
    float best_d = 0.0f;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const float d = boundary_distance(list[i], x);
        // On equal distance the earlier boundary in the list is kept.
        if (d <= reach && (!best || d < best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// A slot the note has not stored reads as 0, so callers need not check the size.
std::int32_t boundary_offset(const score::Note& n, std::uint64_t index) {
    return index < n.timing_boundary_offsets.size()
               ? n.timing_boundary_offsets[static_cast<std::size_t>(index)]
               : 0;
}

std::int32_t dragged_offset(float dx, float px_per_tick, std::int32_t orig) {
    // The floor on the scale avoids a division by zero.
    const double ppt = std::max(static_cast<double>(px_per_tick), 0.000001);
    // Whole ticks, rounded down: 25 px at 0.5 px per tick is 50 steps, and an original offset of
    // -10 makes it 40. Even a slight move to the left gives -1.
    const double steps = std::floor(static_cast<double>(dx) / ppt);
    return saturate_i32(static_cast<double>(saturate_i32(steps)) + static_cast<double>(orig));
}

// Writes the same offset to all targets and returns whether a note was changed. Targets whose note
// no longer exists are skipped.
bool set_boundary_offsets(score::ScoreDocument& doc,
                          std::span<const sinsy::apply_scope::PhoneTarget> targets,
                          std::int32_t offset) {
    bool changed = false;
    // A drag over a whole scope writes every frame: one index, not a scan of
    // the notes per target.
    const score::IdIndex notes(doc.notes);
    for (const sinsy::apply_scope::PhoneTarget& t : targets) {
        const std::size_t at = notes.find(t.note_id);
        if (at == score::IdIndex::npos) {
            continue;
        }
        score::Note* n = &doc.notes[at];
        // A slot beyond the end already reads as 0, so the list is not grown to hold one.
        if (t.source_index >= n->timing_boundary_offsets.size() && offset == 0) {
            continue;
        }
        if (boundary_offset(*n, t.source_index) == offset &&
            t.source_index < n->timing_boundary_offsets.size()) {
            continue;
        }
        n->set_boundary_offset(static_cast<std::size_t>(t.source_index), offset);
        changed = true;
    }
    return changed;
}

}  // namespace velmora::piano_roll
