#pragma once

// Arithmetic shared by the post-pitch hooks: which frames are voiced, the
// written range, cents, millisecond lengths in frames and the numbers of
// `cache_config` objects. Hooks compute in 32-bit floats.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "quorvantel/error/error.hpp"
#include "velmora/json/value.hpp"

namespace quorvantel::hooks {

// A strength, amount, depth or distance at or below this counts as absent.
inline constexpr float kEps = 1.1920929e-7f;

// The voiced and written range of F0 in Hz.
inline constexpr float kMinVoicedHz = 40.0f;
inline constexpr float kMaxHz = 2000.0f;

// One 10 ms model frame in milliseconds.
inline constexpr float kFrameMs = 10.0f;

// Finite and at least 40 Hz. Hooks never change any other frame.
inline bool is_voiced(float hz) {
    return std::isfinite(hz) && hz >= kMinVoicedHz;
}

// Into [40, 2000]. A NaN stays NaN.
inline float clamp_hz(float hz) {
    return std::min(std::max(hz, kMinVoicedHz), kMaxHz);
}

// min(max(x, 0), 1); a NaN stays NaN.
inline float clamp01(float x) {
    return std::min(std::max(x, 0.0f), 1.0f);
}

// `hz` moved by `cents`: hz × 2^(cents / 1200).
inline float shift_cents(float hz, float cents) {
    return hz * std::exp2(cents / 1200.0f);
}

// The interval from `from` to `to` in cents: 1200 × log2(to / from).
inline float cents_between(float to, float from) {
    return 1200.0f * std::log2(to / from);
}

// Milliseconds as a count of 10 ms frames: ms / 10 rounded to the nearest
// integer, halves away from zero; a negative or NaN result is 0 and a result
// beyond the 64-bit range saturates.
inline std::uint64_t ms_to_frames(float ms) {
    const float frames = std::round(ms / kFrameMs);
    if (!(frames > 0.0f)) {
        return 0;
    }
    // 2^64, exactly representable.
    if (frames >= 18446744073709551616.0f) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(frames);
}

// A 32-bit setting as a `cache_config` number: the exact 64-bit widening
// (0.7f is 0.699999988079071), null when it is not finite.
inline velmora::json::Value cache_number(float value) {
    if (!std::isfinite(value)) {
        return velmora::json::Value(nullptr);
    }
    return velmora::json::Value(static_cast<double>(value));
}

// The engine error every hook failure is.
inline error::Error hook_error(std::string message) {
    return error::InvalidTiming{std::move(message)};
}

}  // namespace quorvantel::hooks
