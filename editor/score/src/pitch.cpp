#include "velmora/score/pitch.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace velmora::score {
namespace {

// Clamps to [lo, hi]; a NaN stays NaN.
float clamp_keep_nan(float v, float lo, float hi) {
    if (v < lo) {
        return lo;
    }
    if (v > hi) {
        return hi;
    }
    return v;
}

// A key whose signed order is the IEEE total order of the floats (-0.0 below
// +0.0).
std::int32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();  // 2^-23

}  // namespace

PitchPoint PitchPoint::make(float position, float cents) {
    return PitchPoint{clamp_keep_nan(position, 0.0f, 1.0f),
                      clamp_keep_nan(cents, -1200.0f, 1200.0f)};
}

float PitchExpression::cents_at(float position) const {
    if (points.empty()) {
        return 0.0f;
    }
    const float t = clamp_keep_nan(position, 0.0f, 1.0f);
    const PitchPoint* lower = nullptr;
    const PitchPoint* upper = nullptr;
    for (const PitchPoint& p : points) {
        const std::int32_t key = total_order_key(p.position);
        // Ties: the last listed lower neighbour, the first listed upper one.
        if (p.position <= t && (lower == nullptr || key >= total_order_key(lower->position))) {
            lower = &p;
        }
        if (p.position >= t && (upper == nullptr || key < total_order_key(upper->position))) {
            upper = &p;
        }
    }
    if (upper == nullptr) {
        return lower != nullptr ? lower->cents : 0.0f;
    }
    if (lower == nullptr) {
        return upper->cents;
    }
    const float d = upper->position - lower->position;
    if (std::fabs(d) <= kEpsilon) {
        return lower->cents;
    }
    return lower->cents + (upper->cents - lower->cents) * (t - lower->position) / d;
}

}  // namespace velmora::score
