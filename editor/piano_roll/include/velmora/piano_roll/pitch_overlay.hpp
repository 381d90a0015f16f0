#pragma once

// What Pitch mode paints over the grid: the notes' pitch-expression curves,
// the rendered F0 curve in runs with short unvoiced gaps bridged inside one
// voiced phone, and the engine's status when there is no curve yet.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/f0_paths.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/tempo_map.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::piano_roll {

// Pitch-expression curves.
inline constexpr int kCurveSamples = 13;
inline constexpr float kCurveWidth = 1.5f;
inline constexpr foundation::Rgba kCurveColour{219, 39, 119};
inline constexpr float kMinVibratoDepth = 1.1920929e-7f;

// The F0 curve.
inline constexpr foundation::Rgba kF0Wash{248, 250, 252, 40};
inline constexpr float kF0Width = 2.0f;
inline constexpr foundation::Rgba kF0Colour{59, 130, 246};
inline constexpr float kF0PendingWidth = 1.6f;
inline constexpr foundation::Rgba kF0PendingColour{148, 163, 184, 160};
inline constexpr float kPendingInset = 10.0f;  // from the grid's left-top corner
inline constexpr float kPendingSize = 11.0f;
inline constexpr float kMinVoicedHz = 40.0f;
inline constexpr double kLowestShownKey = 35.0;
inline constexpr double kHighestShownKey = 97.0;
inline constexpr float kF0Margin = 4.0f;  // points outside the grid a point may lie
inline constexpr std::size_t kMaxBridgedFrames = 3;
inline constexpr double kMaxBridgedSemitones = 4.0;
inline constexpr float kBridgeWidth = 1.5f;
inline constexpr float kDashOn = 3.0f;
inline constexpr float kDashPeriod = 6.0f;

// The status message.
inline constexpr float kStatusInsetX = 12.0f;
inline constexpr float kStatusInsetY = 16.0f;
inline constexpr float kStatusSize = 12.0f;
inline constexpr foundation::Rgba kStatusColour{148, 163, 184};
inline constexpr float kHintDrop = 15.0f;
inline constexpr float kHintSize = 10.5f;

// "vis · FX pending · {} frames".
[[nodiscard]] std::string pending_text(std::size_t frames);

// The note an event's owner names for its pitch curve: "n", an optional
// "+", then 1 to 20 digits that fit 64 bits.
[[nodiscard]] std::optional<score::NoteId> expression_note(std::string_view owner);

// A note with a pitch point, or with vibrato of a depth that shows.
[[nodiscard]] bool has_expression_curve(const score::Note& n);

// The offset in cents at `f` (0 to 1) of a note `duration_s` seconds long:
// its points' value plus its vibrato as the engine sings it, with the delay
// and the fade-in taken as fractions of the note.
[[nodiscard]] double expression_cents(const score::PitchExpression& e, float f, double duration_s);

// y of a pitch in semitones (a MIDI key with a fraction): its row's middle.
[[nodiscard]] inline float pitch_y(const Mapping& map, double pitch) {
    return static_cast<float>((96.0 - pitch) * static_cast<double>(kRowHeight) +
                              static_cast<double>(map.grid_top) -
                              static_cast<double>(map.scroll_y) + 9.0);
}

// The 13 sample points of a note's curve over one event's note span; a
// sample that is not finite is none.
using CurveSamples = std::array<std::optional<ImVec2>, kCurveSamples>;
[[nodiscard]] CurveSamples expression_curve(const score::Note& n, std::int64_t span_start,
                                            std::int64_t span_end, const Mapping& map,
                                            const score::tempo_map::TempoConverter& tempo);

// The frames of a curve the grid can show: from `first` up to, not
// including, `end`.
struct FrameRange {
    std::size_t first = 0;
    std::size_t end = 0;

    [[nodiscard]] bool empty() const { return first >= end; }
};
[[nodiscard]] FrameRange f0_frame_range(std::size_t count, double hop_s, const Mapping& map,
                                        float grid_width,
                                        const score::tempo_map::TempoConverter& tempo);

[[nodiscard]] bool f0_voiced(float hz);
// The MIDI pitch of a voiced value.
[[nodiscard]] double f0_pitch(float hz);
// The time of frame `k`, in 100 ns units, rounded and saturated.
[[nodiscard]] std::int64_t frame_time(std::size_t k, double hop_s);

// The events a gap inside `range` can lie in: those overlapping its frames
// (and two hops beyond), in list order.
void bridge_candidates(std::span<const sinsy::PhoneEvent> events, FrameRange range, double hop_s,
                       std::vector<const sinsy::PhoneEvent*>& out);

// Whether a gap whose frames before, first unvoiced and next voiced lie at
// these times lies inside one voiced phone: the first candidate containing
// each time is the same one for all three, not a filler, an anchor or a
// tail, and none of "br", "pau" and "sil".
[[nodiscard]] bool can_bridge_f0_gap(std::span<const sinsy::PhoneEvent* const> candidates,
                                     std::int64_t before, std::int64_t gap, std::int64_t after);

// What the scan of one curve needs.
struct F0Scan {
    std::span<const float> hz;
    double hop_s = 0.01;
    FrameRange range;
    Mapping map;
    foundation::Rect grid;
    std::span<const sinsy::PhoneEvent* const> candidates;
};

// Scans the range's frames into `out` (cleared first). A run of one point
// is kept out.
void trace_f0(const F0Scan& scan, const score::tempo_map::TempoConverter& tempo, F0Paths& out);

// The dashes of a bridge from `a` to `b`: 3 points long, one every 6, the
// last cut at `b`; none when the two lie at most 0.5 apart.
void bridge_dashes(ImVec2 a, ImVec2 b, std::vector<std::pair<ImVec2, ImVec2>>& out);

// The engine's status and what to do about it, by `engine_status` (any
// value but 1 to 3 reads as 4, not requested).
struct EngineStatusText {
    std::string_view status;
    std::string_view hint;
};
[[nodiscard]] EngineStatusText engine_status_text(std::uint8_t engine_status);

}  // namespace velmora::piano_roll
