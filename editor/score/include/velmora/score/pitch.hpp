#pragma once

#include <optional>
#include <vector>

namespace velmora::score {

// One point of a note's pitch curve: `position` 0 at the note's start and 1
// at its end, `cents` the offset from the note's own pitch. Readers store
// values as written; only `make` clamps.
struct PitchPoint {
    float position = 0.0f;
    float cents = 0.0f;

    // The point made by editing: position clamped to 0..1, cents to
    // -1200..1200 (one octave each way). A NaN argument stays NaN.
    static PitchPoint make(float position, float cents);

    bool operator==(const PitchPoint&) const = default;
};

// Vibrato of a note. `delay` and `fade_in` are fractions of the note's
// duration. The member defaults are the values a reader gives absent keys and
// the settings a vibrato starts with when the user switches it on.
struct VibratoSettings {
    float depth_cents = 0.0f;
    float rate_hz = 5.5f;
    float delay = 0.0f;
    float fade_in = 0.15f;

    bool operator==(const VibratoSettings&) const = default;
};

// A note's pitch curve and vibrato. The points need not be sorted and may
// share positions; list order decides ties. Floats compare as numbers (a NaN
// makes an expression unequal to its own copy).
struct PitchExpression {
    std::vector<PitchPoint> points;
    std::optional<VibratoSettings> vibrato;

    // The offset in cents at `position` (clamped to 0..1): interpolated
    // linearly between the neighbouring points, flat before the first and
    // after the last; 0 without points. Among points sharing the lower
    // neighbour's position the last listed counts, among those sharing the
    // upper one's the first, so equal positions draw a step. Positions are
    // ranked by IEEE total order; NaN positions never take part.
    float cents_at(float position) const;

    bool operator==(const PitchExpression&) const = default;
};

}  // namespace velmora::score
