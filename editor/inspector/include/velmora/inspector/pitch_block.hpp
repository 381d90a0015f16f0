#pragma once

#include <string>

#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/pitch.hpp"

namespace velmora::inspector {

// The pitch expression block's five values, read from the note each frame:
// a straight offset from the note's start to its end, and the vibrato.
struct PitchBlockValues {
    float start_cents = 0.0f;  // `cents_at(0)`
    float end_cents = 0.0f;    // `cents_at(1)`
    bool vibrato_on = false;
    score::VibratoSettings vibrato;  // the note's, else the defaults

    friend bool operator==(const PitchBlockValues&, const PitchBlockValues&) = default;
};

[[nodiscard]] PitchBlockValues pitch_block_values(const score::Note& note);

// The pitch expression the block stores: exactly the two points (0, start)
// and (1, end) made by `PitchPoint::make` (which clamps to ±1200 cents), and
// the vibrato while it is on. A NaN offset is stored as 0 and a non-finite
// vibrato value as that field of `VibratoSettings{}`, so the document stays
// equal to its own copy.
[[nodiscard]] score::PitchExpression stored_pitch_expression(const PitchBlockValues& values);

// Replaces the live note's pitch expression by the stored form; false when
// the note is gone.
[[nodiscard]] bool write_pitch_block(score::ScoreDocument& document, score::NoteId id,
                                     const PitchBlockValues& values);

// One drag value of the block: its speed per point and its range.
struct PitchDrag {
    float speed = 1.0f;
    float min = 0.0f;
    float max = 0.0f;
    const char* format = "%.1f";
};

inline constexpr PitchDrag kCurveDrag{1.0f, -1200.0f, 1200.0f, "%.1f"};
inline constexpr PitchDrag kDepthDrag{0.5f, 0.0f, 120.0f, "%.1f"};
inline constexpr PitchDrag kRateDrag{0.05f, 0.1f, 12.0f, "%.2f"};
inline constexpr PitchDrag kDelayDrag{0.01f, 0.0f, 1.0f, "%.3f"};
inline constexpr PitchDrag kFadeInDrag{0.01f, 0.001f, 1.0f, "%.3f"};

// The heading row's hook time, "{:.1f}ms", and its hover text
// "Pitch expression hook: {:.2f}ms".
[[nodiscard]] std::string hook_time_text(double ms);
[[nodiscard]] std::string hook_time_hover_text(double ms);

// The hook whose time the heading row shows.
inline constexpr const char* kPitchExpressionHook = "pitch_expression";

}  // namespace velmora::inspector
