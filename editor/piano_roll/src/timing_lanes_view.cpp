// Timing mode's lanes area: the EDITED lane of the phone events, the
// ENGINE lane of the engine's timing track or why there is none, their
// beat lines and labels; and the hover text of the cell under the pointer.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "mode_layers.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/piano_roll/phone_bar.hpp"
#include "velmora/piano_roll/time_window.hpp"
#include "velmora/piano_roll/timing_lanes.hpp"

namespace velmora::piano_roll {

namespace {

using foundation::FontFamily;
using foundation::Rect;
using foundation::Rgba;
using foundation::StrokeSide;
using foundation::TextAnchor;
using foundation::TextStyle;
using render_data::EnginePhoneTiming;
using sinsy::PhoneEvent;

constexpr TextStyle text_style(float size) {
    return TextStyle{FontFamily::Proportional, size};
}

struct Lanes {
    float mid = 0.0f;  // the EDITED lane above, the ENGINE lane below
    float bottom = 0.0f;
    float grid_bottom = 0.0f;
};

// The strip between the grid's bottom and the panel's bottom is halved: a grid ending at 300 in a
// panel ending at 400 puts the middle at 350, and each lane gets 50 points.
Lanes lanes_of(const PianoRollLayout& l) {
    return Lanes{(l.grid.max.y + l.r.max.y) * 0.5f, l.r.max.y, l.grid.max.y};
}

// The lanes of the frame's track, the caller's or built for the frame; none
// without a track.
const TimingLanes* frame_timing_lanes(RollFrame& f) {
    // The track is tested before the caller's lanes, so lanes handed over without a track are
    // ignored. A null result therefore means exactly that there is no track, which paint_engine
    // relies on.
    if (f.params.engine_timing == nullptr) {
        return nullptr;
    }
    if (f.params.timing_lanes != nullptr) {
        return f.params.timing_lanes;
    }
    // The built lanes are kept in the state's scratch rather than in a local, so the returned
    // pointer outlives this call and show_lane_hover_text can read the same lanes later in the
    // frame.
    TimingLanes& own = f.params.state.scratch.timing_lanes;
    own = prepare_timing_lanes(f.params.phone_events, *f.params.engine_timing);
    return &own;
}

// Calls `visit` with every ENGINE cell in row order that may reach into
// `window`.
template <class Visit>
void for_each_engine_cell(const render_data::EngineTimingTrack& track, const TimingLanes& lanes,
                          bool split, const TimeWindow& window, Visit&& visit) {
    const std::span<const EnginePhoneTiming> rows = shown_engine_rows(track);
    const IndexRange range = rows_within(rows, window.lo, window.hi, lanes.rows_ordered);
    std::size_t from = range.first;
    // The window may open in the middle of a source that has several rows. If it begins at row 8
    // of a source whose rows start at 7, the walk steps back to 7, or the unsplit cell would be
    // missed. The index is checked against the table before it is used, and min keeps the walk
    // from starting later than the range does.
    if (!split && from < rows.size() && rows[from].source_index < lanes.rows.size()) {
        // An unsplit cell starts at its source's first row.
        from = std::min(from, lanes.rows[static_cast<std::size_t>(rows[from].source_index)].first);
    }
    for (std::size_t r = from; r < range.end; ++r) {
        // A row may yield no cell. The overlap is tested again for each cell, because the range is
        // only a first cut and the step back above can add a cell outside the window.
        const std::optional<EngineCell> cell = engine_cell(rows, lanes, split, r);
        if (cell && window.may_overlap(cell->start, cell->end)) {
            visit(*cell);
        }
    }
}

// Paints one cell of either lane, so that both share the same placing, outline and text rules. It
// holds a reference to the frame and must not outlive it; the mapping is taken once, when the
// painter is made.
class LanePainter {
  public:
    explicit LanePainter(RollFrame& f) : f_(f), map_(f.mapping()) {}

    [[nodiscard]] double tick(std::int64_t hts) const { return hts_to_tick(f_.tempo, hts); }

    void cell(float top, float bottom, std::int64_t start, std::int64_t end, std::string_view text,
              Rgba fill, Rgba outline) {
        const Rect& g = f_.layout.grid;
        const double t0 = tick(start);
        const double t1 = tick(end);
        // No span means that there is nothing to paint for this cell in the grid, so neither fill,
        // outline nor text follows.
        const std::optional<LaneCellSpan> s = lane_cell_span(map_.x(t0), map_.x(t1), g);
        if (!s) {
            return;
        }
        const double p = f_.params.playhead_tick;
        // The end is exclusive, so where two cells meet only the later one sounds: with cells 0 to
        // 480 and 480 to 960 and the playhead at 480, the second gets the sounding outline.
        const bool sounding = t0 <= p && p < t1;
        const Rect r{ImVec2(s->x0, top + kLaneCellInset), ImVec2(s->x1, bottom - kLaneCellInset)};
        f_.fill(r, fill, kLaneCellRounding);
        f_.stroke(r, outline, lane_cell_outline_width(sounding), StrokeSide::Inside,
                  kLaneCellRounding);
        if (lane_cell_text_shown(*s)) {
            f_.text(r.centre(), TextAnchor::Centre, text, text_style(kLaneCellTextSize),
                    kLaneCellText);
        }
    }

    [[nodiscard]] const Mapping& map() const { return map_; }

  private:
    RollFrame& f_;
    Mapping map_;
};

void paint_beat_lines(RollFrame& f, const Lanes& lanes) {
    const score::ScoreDocument& doc = f.params.document;
    // The ticks per beat are both the step of the lines and a divisor below, so a document with
    // zero has no beat lines.
    if (doc.ppq == 0) {
        return;
    }
    const Rect& g = f.layout.grid;
    const std::uint64_t ppq = doc.ppq;
    // A time signature of zero beats counts as one, which keeps the remainder below defined and
    // makes each beat a bar line.
    const std::uint64_t beats = std::max<std::uint64_t>(doc.time_beats, 1);
    // The lines stop at the nearest of three ends: the grid's end, the largest 32-bit tick and a
    // fixed number of beats. The last two bound the loop even if the grid's end is huge.
    const std::uint64_t end =
        std::min({f.grid_end, std::uint64_t{0xFFFF'FFFFu}, kMaxLaneBeats * ppq});
    const Mapping map = f.mapping();
    // One point of margin on either side keeps a line whose centre lies just outside the grid but
    // whose width still touches it.
    const StepRange steps = visible_steps(map, g.min.x - 1.0f, g.max.x + 1.0f, ppq, end);
    for (std::uint64_t t = steps.first; !steps.empty() && t <= steps.last; t += steps.step) {
        const float x = map.x(static_cast<double>(t));
        if (x < g.min.x - 1.0f || x > g.max.x + 1.0f) {
            continue;
        }
        // With 480 ticks a beat and 4 beats, tick 1920 is beat 4, remainder 0, and gets the bar
        // colour; tick 2400 is beat 5, remainder 1, and gets the beat colour.
        f.line(ImVec2(x, lanes.grid_bottom), ImVec2(x, lanes.bottom),
               (t / ppq) % beats == 0 ? kLaneBarLine : kLaneBeatLine, 1.0f);
    }
}

// The text starts at the panel's left edge rather than the grid's, so this has to run while the
// lanes' clip is popped. The ENGINE lane holds two lines, its name above its middle and the source
// below.
void paint_labels(RollFrame& f, const Lanes& lanes, const foundation::Theme& theme) {
    const float x = f.layout.r.min.x + kLaneLabelInset;
    const float engine_mid = (lanes.mid + lanes.bottom) * 0.5f;
    f.text(ImVec2(x, (lanes.grid_bottom + lanes.mid) * 0.5f), TextAnchor::LeftCentre, kEditedLabel,
           text_style(kLaneLabelSize), kEditedLabelColour);
    f.text(ImVec2(x, engine_mid - kEngineLabelRise), TextAnchor::LeftCentre, kEngineLabel,
           text_style(kLaneLabelSize), kEngineLabelColour);
    f.text(ImVec2(x, engine_mid + kSourceLabelDrop), TextAnchor::LeftCentre,
           engine_source_label(f.params.engine_timing), text_style(kLaneLabelSize), theme.muted);
}

// This lane is painted even when there is no engine track. Then `timing` is null, nothing is known
// about the events' order, and the range is asked for as if they were unordered.
void paint_edited(RollFrame& f, LanePainter& p, const Lanes& lanes, const TimeWindow& window,
                  const TimingLanes* timing, const foundation::Theme& theme) {
    const std::span<const PhoneEvent> events = f.params.phone_events;
    const IndexRange range =
        events_within(events, window.lo, window.hi, timing != nullptr && timing->events_ordered);
    for (const PhoneEvent& e : events.subspan(range.first, range.end - range.first)) {
        if (!window.may_overlap(e.start_100ns, e.end_100ns)) {
            continue;
        }
        const Rgba role = role_colour(e.role, theme);
        // The fill is the role's colour with an alpha that depends on the event; the outline keeps
        // the role's colour unchanged.
        Rgba fill = role;
        fill.a = edited_fill_alpha(e);
        p.cell(lanes.grid_bottom, lanes.mid, e.start_100ns, e.end_100ns, e.phone, fill, role);
    }
}

// Ends in one of three ways: a status message without a track, a warning with both counts when the
// track's sources do not line up with the events, or the cells.
void paint_engine(RollFrame& f, LanePainter& p, const Lanes& lanes, const TimeWindow& window,
                  const TimingLanes* lanes_of_track, const foundation::Theme& theme) {
    const Rect& g = f.layout.grid;
    const float engine_mid = (lanes.mid + lanes.bottom) * 0.5f;
    const render_data::EngineTimingTrack* track = f.params.engine_timing;
    if (track == nullptr) {
        f.text(ImVec2(g.min.x + kLaneMessageInset, engine_mid), TextAnchor::LeftCentre,
               engine_timing_message(f.params.engine_status), text_style(kLaneMessageSize),
               kLaneMessageColour);
        return;
    }
    // Not null here, since frame_timing_lanes returns null only without a track and that case has
    // returned above.
    const TimingLanes& timing = *lanes_of_track;
    if (!timing.aligned) {
        f.text(ImVec2(g.min.x + kLaneMessageInset, engine_mid), TextAnchor::LeftCentre,
               timing_mismatch_text(track->source_count, f.params.phone_events.size()),
               text_style(kLaneMessageSize), theme.warning);
        return;
    }
    const bool split = engine_rows_split(*track, f.params.state.show_phone_splits);
    const std::span<const PhoneEvent> events = f.params.phone_events;
    const Mapping& map = p.map();
    for_each_engine_cell(*track, timing, split, window, [&](const EngineCell& c) {
        if (c.connector) {
            // `aligned` maps a source's index to the index of its event, so the two lists need not
            // share positions; indexing the events by source directly could pair a cell with the
            // wrong phone.
            const PhoneEvent& edited = events[(*timing.aligned)[c.source]];
            // The connector crosses the middle line by two points each way. It is upright when
            // both starts fall on the same x and leans towards the engine's start when they
            // differ.
            f.line(ImVec2(map.x(p.tick(edited.start_100ns)), lanes.mid - 2.0f),
                   ImVec2(map.x(p.tick(c.start)), lanes.mid + 2.0f),
                   connector_colour(c.row->start_100ns, edited.start_100ns, theme.warning),
                   kConnectorWidth);
        }
        const EngineCellStyle style = engine_cell_style(*c.row, split);
        p.cell(lanes.mid, lanes.bottom, c.start, c.end, engine_cell_text(*c.row, split), style.fill,
               style.outline);
    });
}

}  // namespace

// Later steps paint over earlier ones: lane fill, beat lines, middle line and labels, then the
// cells. The clip is set twice because the middle line and the labels reach left of the grid.
void paint_timing_lanes(RollFrame& f) {
    const PianoRollLayout& l = f.layout;
    const Rect& g = l.grid;
    const Lanes lanes = lanes_of(l);
    const foundation::Theme& theme = foundation::toolkit().theme;
    f.fill(Rect{ImVec2(g.min.x, lanes.mid), ImVec2(l.r.max.x, lanes.bottom)}, kEngineLaneFill);
    f.push_clip(Rect{ImVec2(g.min.x, lanes.grid_bottom), ImVec2(g.max.x, lanes.bottom)});
    paint_beat_lines(f, lanes);
    f.pop_clip();
    f.line(ImVec2(l.r.min.x, lanes.mid), ImVec2(g.max.x, lanes.mid), kLaneMidLine, 1.0f);
    paint_labels(f, lanes, theme);

    f.push_clip(Rect{ImVec2(g.min.x, lanes.grid_bottom), ImVec2(g.max.x, lanes.bottom)});
    LanePainter p(f);
    const TimeWindow window = time_window(p.map(), f.tempo, g.min.x, g.max.x);
    // Has to come before both lanes: the EDITED lane needs the order flag, and the ENGINE lane
    // needs the alignment.
    const TimingLanes* timing = frame_timing_lanes(f);
    paint_edited(f, p, lanes, window, timing, theme);
    paint_engine(f, p, lanes, window, timing, theme);
    f.pop_clip();
}

void show_lane_hover_text(RollFrame& f) {
    const render_data::EngineTimingTrack* track = f.params.engine_timing;
    if (f.params.mode != foundation::EditorMode::Timing || track == nullptr || !f.pointer) {
        return;
    }
    const PianoRollLayout& l = f.layout;
    const ImVec2 p = *f.pointer;
    if (p.x < l.r.min.x || p.x > l.r.max.x || p.x < l.grid.min.x || p.y < l.grid.max.y ||
        p.y > l.r.max.y) {
        return;
    }
    // Built by the lanes this frame when the caller gave none.
    const TimingLanes& timing = f.params.timing_lanes != nullptr
                                    ? *f.params.timing_lanes
                                    : f.params.state.scratch.timing_lanes;
    if (!timing.aligned) {
        return;
    }
    const std::span<const PhoneEvent> events = f.params.phone_events;
    const Mapping map = f.mapping();
    // A cell counts as at least one point wide and gets two points of slack, so one of no length
    // at x 100 is hit from 98 to 103.
    const auto hovered = [&](std::int64_t start, std::int64_t end) {
        const float x0 = map.x(hts_to_tick(f.tempo, start));
        const float x1 = std::max(map.x(hts_to_tick(f.tempo, end)), x0 + 1.0f);
        return x0 - 2.0f <= p.x && p.x <= x1 + 2.0f;
    };
    // Two points of slack either side, and a point more for a cell's width.
    const TimeWindow window = time_window(map, f.tempo, p.x - 3.0f, p.x + 3.0f);
    std::optional<std::string> text;
    if (p.y < lanes_of(l).mid) {
        // Walks the aligned sources rather than the events, since the text also needs the engine's
        // source span. The first hit in source order wins where slack makes neighbours overlap.
        // The null row marks a hover over the EDITED lane.
        for (std::size_t i = 0; i < timing.aligned->size() && !text; ++i) {
            const PhoneEvent& e = events[(*timing.aligned)[i]];
            if (window.may_overlap(e.start_100ns, e.end_100ns) &&
                hovered(e.start_100ns, e.end_100ns)) {
                text = timing_phone_tooltip_text(e, track->source_span(i), nullptr);
            }
        }
    } else {
        // Uses the same split choice and the same cell walk as paint_engine, so the pointer meets
        // the cells that were painted.
        const bool split = engine_rows_split(*track, f.params.state.show_phone_splits);
        for_each_engine_cell(*track, timing, split, window, [&](const EngineCell& c) {
            // The walk cannot be stopped from here, so once a text is set the later cells are
            // passed over and the first hit stays.
            if (!text && hovered(c.start, c.end)) {
                text = timing_phone_tooltip_text(events[(*timing.aligned)[c.source]],
                                                 track->source_span(c.source), c.row);
            }
        });
    }
    if (text) {
        foundation::show_tooltip("piano_roll.lane_tooltip", *text);
    }
}

}  // namespace velmora::piano_roll
