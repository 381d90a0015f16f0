#pragma once

// A pitch-influence policy: a named, versioned preset of per-tone pitch
// contours with a recommended amount, a compression factor and an envelope.
// It stands only inside a holder (a voice cast of the score document, a
// voice's track definition) as the optional `pitch_influence_policy`.
// Plain values; equality compares every field, floats numerically (0 equals
// -0, and a policy holding a NaN differs from its own copy).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/language/validation.hpp"

namespace velmora::language {

struct PitchInfluencePoint {
    float position = 0.0f;  // 0 at the contour's start, 1 at its end
    float value = 0.0f;     // -1 to 1

    bool operator==(const PitchInfluencePoint&) const = default;
};

struct PitchInfluenceContour {
    std::uint8_t tone = 0;  // 0 to 5
    std::vector<PitchInfluencePoint> points;

    bool operator==(const PitchInfluenceContour&) const = default;
};

struct PitchInfluenceEnvelope {
    float attack_ms = 0.0f;         // 0 to 2000
    float release_ms = 0.0f;        // 0 to 2000
    float plateau_ms = 0.0f;        // 0 to 2000
    std::array<float, 4> easing{};  // each 0 to 1

    bool operator==(const PitchInfluenceEnvelope&) const = default;
};

struct PitchInfluencePolicy {
    std::string id;
    std::string version;
    std::string label;
    float recommended_amount = 0.0f;  // 0 to 1
    float compression = 0.0f;         // 0 to 1
    PitchInfluenceEnvelope envelope;
    std::vector<PitchInfluenceContour> contours;

    // Success, or InvalidPitchInfluencePolicy for any fault: a text that is
    // empty or only white space, a number that is not finite or out of its
    // range, a tone above 5 or given twice, a contour with fewer than two
    // points, not starting at exactly 0 and ending at exactly 1, or whose
    // positions do not strictly increase. No contours is valid.
    ValidationResult validate() const;

    bool operator==(const PitchInfluencePolicy&) const = default;
};

}  // namespace velmora::language
