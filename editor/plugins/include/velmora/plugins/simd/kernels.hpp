#pragma once

// The vector-math kernels: pure single-precision array operations over views
// the caller supplies. They allocate nothing, keep no state and may run on
// any thread.
//
// - n is the shortest of the views a kernel takes, its output included;
//   elements at n or beyond are neither read nor written.
// - binary32 throughout, round to nearest even, every operation rounded by
//   itself: no fused multiply-add, no wider intermediate, no reordering. The
//   results are therefore the same bits whatever vector width runs them.
// - An output may be the very memory of an input: every element is read
//   before it is written. Views that overlap at different offsets give no
//   defined result.
// - The transcendental kernels call the C runtime's sinf, expf, powf,
//   log10f, exp2f or log2f once per element.

#include <fmt/format.h>

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "velmora/base/error.hpp"

namespace velmora::plugins::simd {

// The decibel floor: the binary32 value nearest 1e-12.
inline constexpr float gain_floor = 1e-12f;

// The clamp bounds broke lo <= hi with neither NaN; nothing was written.
struct ClampBoundsError : base::ErrorTag {
    float lo = 0;
    float hi = 0;

    // What the bounds must be, as the guest is told.
    static constexpr std::string_view requirement = "clamp bounds with lo <= hi and neither NaN";
    std::string display() const {
        return fmt::format("clamp bounds {} and {} are not ordered lo <= hi, neither NaN", lo, hi);
    }
    bool operator==(const ClampBoundsError&) const = default;
};

// dst = src with its sign bit cleared (NaN included).
void simd_abs_into(std::span<const float> src, std::span<float> dst);
void simd_add_into(std::span<const float> a, std::span<const float> b, std::span<float> dst);
void simd_sub_into(std::span<const float> a, std::span<const float> b, std::span<float> dst);
void simd_mul_into(std::span<const float> a, std::span<const float> b, std::span<float> dst);
// dst = a × w + b × t with w = 1 − t rounded once.
void simd_mix_into(std::span<const float> a, std::span<const float> b, float t,
                   std::span<float> dst);
// dst = x × alpha + y, the product rounded first.
void simd_axpy_into(float alpha, std::span<const float> x, std::span<const float> y,
                    std::span<float> dst);
void simd_scale_into(std::span<const float> src, float k, std::span<float> dst);
// dst = src when src > 0, else +0 (NaN and both zeros give +0).
void simd_relu_into(std::span<const float> src, std::span<float> dst);
// v = lo > x ? lo : x, then hi < v ? hi : v: NaN stays NaN, a value equal to
// a bound passes unchanged. The bounds are examined only when n >= 1.
[[nodiscard]] std::expected<void, ClampBoundsError> simd_clamp_into(std::span<const float> src,
                                                                    float lo, float hi,
                                                                    std::span<float> dst);
// dst = sinf(src), src in radians.
void simd_sine_into(std::span<const float> src, std::span<float> dst);
// d = src − c, negated, × k, expf, then 1 / (e + 1); each step rounded.
void simd_sigmoid_into(std::span<const float> src, float k, float c, std::span<float> dst);
// dst = powf(10, src / 20): a division, never a multiplication by 0.05.
void simd_db_to_gain_into(std::span<const float> src, std::span<float> dst);
// dst = 20 × log10f(x), x replaced by gain_floor when below it or NaN.
void simd_gain_to_db_into(std::span<const float> src, std::span<float> dst);
// dst = exp2f(src / 1200) × ref; ref is not examined.
void simd_cent_to_hertz_into(std::span<const float> src, float ref, std::span<float> dst);
// dst = log2f(src / ref) × 1200 (two roundings) for src with its sign bit
// clear that is neither zero, infinite nor NaN (subnormals qualify); every
// other element gives +0. ref is not examined.
void simd_hertz_to_cent_into(std::span<const float> src, float ref, std::span<float> dst);

void simd_add_in_place(std::span<float> dst, std::span<const float> src);
void simd_sub_in_place(std::span<float> dst, std::span<const float> src);
void simd_mul_in_place(std::span<float> dst, std::span<const float> src);
void simd_scale_in_place(std::span<float> dst, float k);
// y = x × alpha + y.
void simd_axpy_in_place(float alpha, std::span<const float> x, std::span<float> y);
[[nodiscard]] std::expected<void, ClampBoundsError> simd_clamp_in_place(std::span<float> dst,
                                                                        float lo, float hi);

// The sum of a × b in index order into one accumulator starting at +0.
float simd_dot(std::span<const float> a, std::span<const float> b);
// The largest absolute value among the elements that are not NaN; +0 when
// there is none.
float simd_peak(std::span<const float> src);

}  // namespace velmora::plugins::simd
