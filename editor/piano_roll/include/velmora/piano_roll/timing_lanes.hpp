#pragma once

// Timing mode's lanes area: the EDITED lane of the phone events after the
// user's timing edits, and the ENGINE lane of the engine's timing track tied
// to them, with the hover text that compares the two for one phone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/render_data/engine_timing_track.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::piano_roll {

// The lanes' backgrounds, labels and lines.
inline constexpr foundation::Rgba kEngineLaneFill{15, 118, 122, 20};
inline constexpr foundation::Rgba kLaneMidLine{203, 213, 225};
inline constexpr foundation::Rgba kLaneBarLine{148, 163, 184, 90};
inline constexpr foundation::Rgba kLaneBeatLine{203, 213, 225, 60};
inline constexpr std::uint64_t kMaxLaneBeats = 20'000;  // lines after the first
inline constexpr float kLaneLabelInset = 7.0f;          // right of the panel's left edge
inline constexpr float kLaneLabelSize = 9.0f;
inline constexpr float kEngineLabelRise = 6.0f;  // above the ENGINE lane's middle
inline constexpr float kSourceLabelDrop = 7.0f;  // below it
inline constexpr std::string_view kEditedLabel = "EDITED";
inline constexpr std::string_view kEngineLabel = "ENGINE";
inline constexpr foundation::Rgba kEditedLabelColour{30, 41, 59};
inline constexpr foundation::Rgba kEngineLabelColour{15, 118, 122};
// The lane messages.
inline constexpr float kLaneMessageInset = 10.0f;  // right of the grid's left edge
inline constexpr float kLaneMessageSize = 10.0f;
inline constexpr foundation::Rgba kLaneMessageColour{148, 163, 184};

// One lane cell: inset 4 from the lane's top and bottom, radius 2, its
// text centred when it is 14 points wide.
inline constexpr float kLaneCellInset = 4.0f;
inline constexpr float kLaneCellRounding = 2.0f;
inline constexpr float kLaneCellMinText = 14.0f;
inline constexpr float kLaneCellTextSize = 9.0f;
inline constexpr foundation::Rgba kLaneCellText{30, 41, 59};
inline constexpr std::uint8_t kEditedRestAlpha = 24;
inline constexpr std::uint8_t kEditedAlpha = 68;
inline constexpr foundation::Rgba kEngineCellFill{13, 148, 136, 82};
inline constexpr foundation::Rgba kEngineCellOutline{15, 118, 122};
inline constexpr foundation::Rgba kMidiCellFill{194, 65, 12, 88};
inline constexpr foundation::Rgba kMidiCellOutline{154, 52, 18};
// The connector from an edited phone's start to its engine start.
inline constexpr std::int64_t kConnectorClose = 20'000;  // 2 ms
inline constexpr foundation::Rgba kConnectorOnTime{5, 150, 105};
inline constexpr float kConnectorWidth = 1.0f;

// The engine rows the ENGINE lane shows: the private rows when there are
// any, else the parsed ones.
[[nodiscard]] std::span<const render_data::EnginePhoneTiming> shown_engine_rows(
    const render_data::EngineTimingTrack& track);
// Whether the ENGINE lane splits phones into their segments.
[[nodiscard]] bool engine_rows_split(const render_data::EngineTimingTrack& track,
                                     bool show_phone_splits);

// The event of each source phone, by index into `events`: the first whose
// phone id is that source's. None when a source has no event, or an event's
// id is no source's (the filler "trail-pau" excepted).
[[nodiscard]] std::optional<std::vector<std::size_t>> engine_aligned_edited(
    std::span<const sinsy::PhoneEvent> events, std::span<const std::string> sources);

// The first and the last shown engine row of one source index.
struct SourceRows {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t first = npos;
    std::size_t last = npos;
};

// The lanes' alignment of one event list with one engine track, built when
// either changes and handed to the frames that draw them.
// When the events and the rows run in time order (starts, ends and planned
// starts never decreasing), a frame finds the visible ones by bisection
// instead of testing each.
struct TimingLanes {
    std::optional<std::vector<std::size_t>> aligned;
    std::vector<SourceRows> rows;  // by source index, over `shown_engine_rows`
    bool events_ordered = false;
    bool rows_ordered = false;
};
[[nodiscard]] TimingLanes prepare_timing_lanes(std::span<const sinsy::PhoneEvent> events,
                                               const render_data::EngineTimingTrack& track);

// One ENGINE cell: the source it shows, the row it is drawn for, its span
// (without splits, from its source's first row's start to its last row's
// end) and whether it gets a connector (its row is segment 0).
struct EngineCell {
    std::size_t source = 0;
    const render_data::EnginePhoneTiming* row = nullptr;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool connector = false;
};
// The cell of shown row `r`, or none: its source is not aligned, or it is
// not its source's first row and phones are not split.
[[nodiscard]] std::optional<EngineCell> engine_cell(
    std::span<const render_data::EnginePhoneTiming> rows, const TimingLanes& lanes, bool split,
    std::size_t r);

// Whether the events, or the rows, run in time order.
[[nodiscard]] bool events_in_time_order(std::span<const sinsy::PhoneEvent> events);
[[nodiscard]] bool rows_in_time_order(std::span<const render_data::EnginePhoneTiming> rows);

// The indices [first, end) of the events, or rows, that may reach into the
// window from `lo` to `hi` (100 ns): bisected when `ordered`, else all.
struct IndexRange {
    std::size_t first = 0;
    std::size_t end = 0;
};
[[nodiscard]] IndexRange events_within(std::span<const sinsy::PhoneEvent> events, std::int64_t lo,
                                       std::int64_t hi, bool ordered);
[[nodiscard]] IndexRange rows_within(std::span<const render_data::EnginePhoneTiming> rows,
                                     std::int64_t lo, std::int64_t hi, bool ordered);

// A lane cell from `x_start` to `x_end`: at least one point wide, or none
// when it lies wholly outside the grid.
struct LaneCellSpan {
    float x0 = 0.0f;
    float x1 = 0.0f;
};
[[nodiscard]] std::optional<LaneCellSpan> lane_cell_span(float x_start, float x_end,
                                                         const foundation::Rect& grid);
[[nodiscard]] constexpr bool lane_cell_text_shown(const LaneCellSpan& s) {
    return s.x1 - s.x0 >= kLaneCellMinText;
}
[[nodiscard]] constexpr float lane_cell_outline_width(bool sounding) {
    return sounding ? 2.0f : 1.0f;
}

// The EDITED fill's alpha: faint for fillers, "pau" and "sil".
[[nodiscard]] std::uint8_t edited_fill_alpha(const sinsy::PhoneEvent& e);

// An engine cell's fill, outline and text.
struct EngineCellStyle {
    foundation::Rgba fill;
    foundation::Rgba outline;
    bool midi = false;  // the text is "{phone}·{midi}"
};
[[nodiscard]] EngineCellStyle engine_cell_style(const render_data::EnginePhoneTiming& row,
                                                bool split);
[[nodiscard]] std::string engine_cell_text(const render_data::EnginePhoneTiming& row, bool split);

// Green when the engine start lies within 2 ms of the edited start, else
// the warning colour.
[[nodiscard]] foundation::Rgba connector_colour(std::int64_t engine_start,
                                                std::int64_t edited_start,
                                                foundation::Rgba warning);

// "private" with private rows, else "t.bin".
[[nodiscard]] std::string_view engine_source_label(const render_data::EngineTimingTrack* track);
// "Engine timing {status} — {hint}".
[[nodiscard]] std::string engine_timing_message(std::uint8_t engine_status);
// "timing layer mismatch: engine {} / edited {} source phones".
[[nodiscard]] std::string timing_mismatch_text(std::uint64_t engine_sources,
                                               std::size_t edited_events);

// "head / pre", "vowel / anchor", "tail" or "breath".
[[nodiscard]] std::string_view role_name(language::PhoneRole role);

// The hover text of one phone against its engine span and, in the ENGINE
// lane, the row hovered; none without a span.
[[nodiscard]] std::optional<std::string> timing_phone_tooltip_text(
    const sinsy::PhoneEvent& event, std::optional<render_data::SourceSpan> span,
    const render_data::EnginePhoneTiming* row);

}  // namespace velmora::piano_roll
