#pragma once

// A note's body on the grid: where it lies and how it is painted.

#include <cstdint>
#include <optional>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/score/note.hpp"

namespace velmora::piano_roll {

inline constexpr float kNoteMinWidth = 4.0f;
inline constexpr float kBodyRounding = 4.0f;
inline constexpr foundation::Rgba kNoteFill{244, 114, 182};
inline constexpr foundation::Rgba kSoundingFill{236, 72, 153};
inline constexpr foundation::Rgba kGhostFill{244, 114, 182, 70};
inline constexpr foundation::Rgba kNoteOutline{219, 39, 119};
inline constexpr foundation::Rgba kSelectedOutline{59, 130, 246};
inline constexpr foundation::Rgba kGhostOutline{203, 213, 225};
inline constexpr foundation::Rgba kHighlightFill{255, 255, 255, 100};
inline constexpr float kHighlightHeight = 3.0f;
inline constexpr float kHighlightRounding = 1.0f;
inline constexpr foundation::Rgba kHaloColour{219, 39, 119, 90};
inline constexpr float kHaloGap = 2.0f;
inline constexpr float kHaloWidth = 2.0f;
inline constexpr float kHaloRounding = 5.0f;

// The playhead as the tick a note sounds at: truncated, 0 below zero or not
// a number, the largest tick above the range.
[[nodiscard]] std::uint32_t sounding_tick(double playhead_tick);

// A note sounds while playback runs and the playhead tick lies in it.
[[nodiscard]] constexpr bool note_sounding(const score::Note& note, std::uint32_t playhead,
                                           bool playing) {
    return playing && note.start_tick <= playhead && playhead < note.end_tick;
}

// The body of a note whose start and end lie at `x_start` and `x_end` in the
// row whose top is `row_top`: at least 4 points wide, one point inside the
// row at the top and at the bottom.
[[nodiscard]] foundation::Rect note_body(float x_start, float x_end, float row_top);

// A body wholly outside the grid is not painted.
[[nodiscard]] bool note_culled(const foundation::Rect& body, const foundation::Rect& grid);

// Fill and inside outline of a body. `active`: the note is on the active
// channel (else it is a ghost of another voice).
struct BodyStyle {
    foundation::Rgba fill;
    foundation::Rgba outline;
    float outline_width = 0.0f;

    bool operator==(const BodyStyle&) const = default;
};

[[nodiscard]] BodyStyle body_style(bool active, bool sounding, bool selected);

// The body is painted only when it is wider and taller than half a point.
[[nodiscard]] bool body_drawn(const foundation::Rect& body);

// The highlight strip along an active note's top: for a body wider than 8
// and taller than 6 points.
[[nodiscard]] std::optional<foundation::Rect> note_highlight(const foundation::Rect& body);

// The halo around a sounding active note; its outline lies outside it.
[[nodiscard]] foundation::Rect note_halo(const foundation::Rect& body);

}  // namespace velmora::piano_roll
