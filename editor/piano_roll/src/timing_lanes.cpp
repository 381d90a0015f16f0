/*
 * Prepares the lanes that compare the edited phone events with the timing the engine reports.
 * prepare_timing_lanes first matches the events to the engine's sources by id; if that fails,
 * aligned stays empty and engine_cell yields nothing. Otherwise it records the rows of each source
 * and whether both lists are in time order, which lets events_within and rows_within narrow the
 * visible part by binary search. The remaining functions choose colours, labels and tooltip text
 * for the cells.
 */
#include "velmora/piano_roll/timing_lanes.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "velmora/piano_roll/pitch_overlay.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::Rgba;
using render_data::EnginePhoneTiming;
using render_data::EngineTimingTrack;
using sinsy::PhoneEvent;

double ms(std::int64_t hts) {
    // Times count units of 100 ns, 10,000 to the millisecond, so 25,000 is 2.5 ms.
    return static_cast<double>(hts) / 10'000.0;
}

}  // namespace

// Private acoustic rows replace the plain ones as soon as there are any. The span refers to the
// track's own storage, so the track has to outlive it.
std::span<const EnginePhoneTiming> shown_engine_rows(const EngineTimingTrack& track) {
    return track.private_acoustic.empty()
               ? std::span<const EnginePhoneTiming>(track.phones)
               : std::span<const EnginePhoneTiming>(track.private_acoustic);
}

bool engine_rows_split(const EngineTimingTrack& track, bool show_phone_splits) {
    // Private rows are always shown split, whatever the switch says.
    return !track.private_acoustic.empty() || show_phone_splits;
}

// Returns, for each source index, the index of its event, or nothing when the two lists do not
// cover each other.
std::optional<std::vector<std::size_t>> engine_aligned_edited(
    std::span<const PhoneEvent> events, std::span<const std::string> sources) {
    // The first source index of every id.
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // emplace leaves an existing key alone, which is what keeps the first index of a repeated
        // id. The keys are views of the strings in sources and copy nothing.
        index.emplace(sources[i], i);
    }
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> aligned(sources.size(), kNone);
    for (std::size_t e = 0; e < events.size(); ++e) {
        const auto it = index.find(events[e].phone_id);
        if (it == index.end()) {
            // The closing pause may be missing from the engine's sources; any other unknown event
            // means a mismatch.
            if (events[e].phone_id == "trail-pau" &&
                events[e].owner_kind == language::PhoneOwnerKind::Gap) {
                continue;
            }
            return std::nullopt;
        }
        // When several events share an id, the first one is kept.
        if (aligned[it->second] == kNone) {
            aligned[it->second] = e;
        }
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (aligned[i] == kNone) {
            // A repeated id takes the event of its first place.
            aligned[i] = aligned[index.find(sources[i])->second];
            // Sources a, b, a with events a, b give 0, 1, 0, while a source with no event at all
            // fails the whole match.
            if (aligned[i] == kNone) {
                return std::nullopt;
            }
        }
    }
    return aligned;
}

TimingLanes prepare_timing_lanes(std::span<const PhoneEvent> events,
                                 const EngineTimingTrack& track) {
    TimingLanes lanes;
    lanes.aligned = engine_aligned_edited(events, track.sources);
    if (!lanes.aligned) {
        return lanes;
    }
    const std::span<const EnginePhoneTiming> rows = shown_engine_rows(track);
    // Kept with the lanes so that the search functions can be told whether the order holds without
    // testing it again for each use.
    lanes.events_ordered = events_in_time_order(events);
    lanes.rows_ordered = rows_in_time_order(rows);
    // One entry for each source; a source without rows keeps npos as its first.
    lanes.rows.resize(lanes.aligned->size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::uint64_t i = rows[r].source_index;
        if (i >= lanes.rows.size()) {
            continue;
        }
        SourceRows& s = lanes.rows[static_cast<std::size_t>(i)];
        // Rows are visited in rising order, so first is set once and last ends on the highest
        // index.
        if (s.first == SourceRows::npos) {
            s.first = r;
        }
        s.last = r;
    }
    return lanes;
}

// Gives the cell to draw for row r, or nothing when the row has no cell of its own. The rows must
// be the same list that prepare_timing_lanes saw, since first and last are indices into it.
std::optional<EngineCell> engine_cell(std::span<const EnginePhoneTiming> rows,
                                      const TimingLanes& lanes, bool split, std::size_t r) {
    const EnginePhoneTiming& row = rows[r];
    if (!lanes.aligned || row.source_index >= lanes.aligned->size() ||
        row.source_index >= lanes.rows.size()) {
        return std::nullopt;
    }
    const auto i = static_cast<std::size_t>(row.source_index);
    EngineCell cell{i, &row, row.start_100ns, row.end_100ns, row.segment_index == 0};
    // Joined view: the first row of a source stands for all of them and ends where the last one
    // ends. If rows 4, 5 and 6 share a source, row 4 yields the cell and 5 and 6 yield nothing.
    if (!split) {
        const SourceRows& s = lanes.rows[i];
        if (s.first != r) {
            return std::nullopt;
        }
        cell.end = rows[s.last].end_100ns;
    }
    return cell;
}

bool events_in_time_order(std::span<const PhoneEvent> events) {
    for (std::size_t i = 1; i < events.size(); ++i) {
        const PhoneEvent& a = events[i - 1];
        const PhoneEvent& b = events[i];
        // These three times are the ones collect_timing_boundaries searches by; the planned end
        // plays no part in its search. Equal times are allowed.
        if (b.start_100ns < a.start_100ns || b.end_100ns < a.end_100ns ||
            b.plan_start_100ns < a.plan_start_100ns) {
            return false;
        }
    }
    return true;
}

bool rows_in_time_order(std::span<const EnginePhoneTiming> rows) {
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].start_100ns < rows[i - 1].start_100ns ||
            rows[i].end_100ns < rows[i - 1].end_100ns) {
            return false;
        }
    }
    return true;
}

namespace {

// The first index whose end is not before `lo`, to the first whose start
// is after `hi`, of a list whose starts and ends never decrease.
template <class Row>
IndexRange bisect(std::span<const Row> rows, std::int64_t lo, std::int64_t hi, auto start,
                  auto end) {
    // Both searches need their sequence in order, which is why callers pass the flag first. For
    // cells 0 to 10, 10 to 20 and 20 to 30 with lo 12 and hi 20, the result is 1 to 3, end
    // excluded.
    const auto first =
        std::partition_point(rows.begin(), rows.end(), [&](const Row& r) { return end(r) < lo; });
    // Starts from first, so the range can be empty but never reversed.
    const auto last =
        std::partition_point(first, rows.end(), [&](const Row& r) { return start(r) <= hi; });
    return IndexRange{static_cast<std::size_t>(first - rows.begin()),
                      static_cast<std::size_t>(last - rows.begin())};
}

}  // namespace

IndexRange events_within(std::span<const PhoneEvent> events, std::int64_t lo, std::int64_t hi,
                         bool ordered) {
    if (!ordered) {
        // Without order the whole list is returned, so callers still have to test each event
        // against the view.
        return IndexRange{0, events.size()};
    }
    return bisect(
        events, lo, hi, [](const PhoneEvent& e) { return e.start_100ns; },
        [](const PhoneEvent& e) { return e.end_100ns; });
}

IndexRange rows_within(std::span<const EnginePhoneTiming> rows, std::int64_t lo, std::int64_t hi,
                       bool ordered) {
    if (!ordered) {
        return IndexRange{0, rows.size()};
    }
    return bisect(
        rows, lo, hi, [](const EnginePhoneTiming& r) { return r.start_100ns; },
        [](const EnginePhoneTiming& r) { return r.end_100ns; });
}

std::optional<LaneCellSpan> lane_cell_span(float x_start, float x_end,
                                           const foundation::Rect& grid) {
    if (x_end < grid.min.x || x_start > grid.max.x) {
        return std::nullopt;
    }
    // At least 1 px wide, so that a very short phone stays visible. The ends are not clipped to
    // the grid.
    return LaneCellSpan{x_start, std::max(x_end, x_start + 1.0f)};
}

std::uint8_t edited_fill_alpha(const PhoneEvent& e) {
    // Anything owned by a gap is drawn as a rest, and so is a pause phone that belongs to a note.
    return e.owner_kind == language::PhoneOwnerKind::Gap || e.phone == "pau" || e.phone == "sil"
               ? kEditedRestAlpha
               : kEditedAlpha;
}

EngineCellStyle engine_cell_style(const EnginePhoneTiming& row, bool split) {
    // A joined cell may cover rows with different notes, so a MIDI value is shown only when split.
    // The midi flag is therefore set only if row.midi holds a value, and engine_cell_text relies
    // on that when it reads it.
    if (split && row.midi) {
        return EngineCellStyle{kMidiCellFill, kMidiCellOutline, true};
    }
    return EngineCellStyle{kEngineCellFill, kEngineCellOutline, false};
}

std::string engine_cell_text(const EnginePhoneTiming& row, bool split) {
    return engine_cell_style(row, split).midi ? fmt::format("{}·{}", row.phoneme, *row.midi)
                                              : row.phoneme;
}

Rgba connector_colour(std::int64_t engine_start, std::int64_t edited_start, Rgba warning) {
    const std::int64_t d =
        engine_start > edited_start ? engine_start - edited_start : edited_start - engine_start;
    // The distance counts the same in both directions, and a difference of exactly kConnectorClose
    // already warns.
    return d < kConnectorClose ? kConnectorOnTime : warning;
}

std::string_view engine_source_label(const EngineTimingTrack* track) {
    return track != nullptr && !track->private_acoustic.empty() ? "private" : "t.bin";
}

std::string engine_timing_message(std::uint8_t engine_status) {
    const EngineStatusText t = engine_status_text(engine_status);
    return fmt::format("{} — {}", fmt::format("Engine {} {}", "timing", t.status), t.hint);
}

std::string timing_mismatch_text(std::uint64_t engine_sources, std::size_t edited_events) {
    return fmt::format("timing layer mismatch: engine {} / edited {} source phones", engine_sources,
                       edited_events);
}

std::string_view role_name(language::PhoneRole role) {
    switch (role) {
        case language::PhoneRole::Pre:
            return "head / pre";
        case language::PhoneRole::Anchor:
            return "vowel / anchor";
        case language::PhoneRole::Tail:
            return "tail";
        case language::PhoneRole::Breath:
            return "breath";
    }
    // Reached only by a value outside the enumeration.
    return "head / pre";
}

// Builds the tooltip for an edited phone from its engine span, or nothing when there is no span. A
// row adds details of the single segment under the pointer.
std::optional<std::string> timing_phone_tooltip_text(const PhoneEvent& e,
                                                     std::optional<render_data::SourceSpan> span,
                                                     const EnginePhoneTiming* row) {
    if (!span) {
        return std::nullopt;
    }
    std::string out = fmt::format("phone: {}  ·  {}\n", e.phone, role_name(e.role));
    // The source index counts from 0 and is shown counting from 1.
    out += fmt::format("mora: {}  ·  {}/{}  ·  {}\n", e.owner_id, e.source_index + 1,
                       e.source_count, e.note_name);
    out += fmt::format("Sorvane base: {:.1f} ms\n", ms(e.plan_end_100ns - e.plan_start_100ns));
    // Appears only when the start or the end was moved away from the plan.
    if (e.start_100ns != e.plan_start_100ns || e.end_100ns != e.plan_end_100ns) {
        out += fmt::format("Edited input: {:.1f} ms\n", ms(e.end_100ns - e.start_100ns));
    }
    const std::int64_t total = span->end_100ns - span->start_100ns;
    out += fmt::format("t.bin total: {:.1f} ms · {} segment{}\n", ms(total), span->count,
                       span->count == 1 ? "" : "s");
    // Engine minus edited, with the sign always printed: an engine start 50,000 units after the
    // edited one reads +5.0 ms.
    out += fmt::format("onset delta: {:+.1f} ms\n", ms(span->start_100ns - e.start_100ns));
    out += fmt::format("release delta: {:+.1f} ms\n", ms(span->end_100ns - e.end_100ns));
    out += fmt::format("duration delta: {:+.1f} ms", ms(total - (e.end_100ns - e.start_100ns)));
    if (row != nullptr) {
        // Shown counting from 1, but the largest value is left as it is, since adding 1 would wrap
        // it to 0.
        const std::uint32_t segment =
            row->segment_index == std::numeric_limits<std::uint32_t>::max()
                ? row->segment_index
                : row->segment_index + 1;
        out += fmt::format("\nengine segment: {}/{} · {} · {:.1f} ms", segment, span->count,
                           row->phoneme, ms(row->end_100ns - row->start_100ns));
        if (row->midi) {
            out += fmt::format("\nprivate MIDI: {} (p.bin conditioning)", *row->midi);
        }
    }
    return out;
}

}  // namespace velmora::piano_roll
