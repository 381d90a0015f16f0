#include "velmora/plugins/simd/kernels.hpp"

#include <math.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

// Every loop takes blocks of 8 elements, then the tail one by one. A block is
// loaded whole into locals before anything is stored, so an output that is
// the memory of an input needs no alias check and GCC turns the block into
// straight vector code (two 128-bit registers on baseline SSE2) with no
// run-time dispatch. Floating-point contraction is off for the whole build.
//
// bench/simd compiles this file a second time, with the vectoriser off and
// into a namespace of its own, as the reference its figures are measured
// against.
#ifndef VELMORA_SIMD_KERNELS_NAMESPACE
#define VELMORA_SIMD_KERNELS_NAMESPACE simd
#endif

namespace velmora::plugins::VELMORA_SIMD_KERNELS_NAMESPACE {

using namespace velmora::plugins::simd;

namespace {

constexpr std::size_t block = 8;

// The element formulas.
float abs_of(float x) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7fff'ffffu);
}

float relu_of(float x) {
    return x > 0.0f ? x : +0.0f;
}

float clamp_of(float x, float lo, float hi) {
    const float v = lo > x ? lo : x;
    return hi < v ? hi : v;
}

float sigmoid_of(float x, float k, float c) {
    const float d = x - c;
    const float scaled = -d * k;
    const float e = ::expf(scaled);
    return 1.0f / (e + 1.0f);
}

float db_to_gain_of(float x) {
    return ::powf(10.0f, x / 20.0f);
}

float gain_to_db_of(float x) {
    const float floored = x >= gain_floor ? x : gain_floor;  // NaN and x < F take F
    return 20.0f * ::log10f(floored);
}

float cent_to_hertz_of(float x, float ref) {
    return ::exp2f(x / 1200.0f) * ref;
}

bool positive_finite(float x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    return bits != 0 && (bits & 0x8000'0000u) == 0 && (bits & 0x7f80'0000u) != 0x7f80'0000u;
}

float hertz_to_cent_of(float x, float ref) {
    if (!positive_finite(x)) {
        return +0.0f;
    }
    const float ratio = x / ref;
    return ::log2f(ratio) * 1200.0f;
}

// One block: every element is loaded before the first store, so the output
// may be the memory of an input, and the straight-line block vectorises
// without an alias check.
template <class F, std::size_t... K>
void unary_block(const float* in, float* out, F f, std::index_sequence<K...>) {
    const std::array<float, block> x = {in[K]...};
    ((out[K] = f(x[K])), ...);
}

template <class F, std::size_t... K>
void binary_block(const float* left, const float* right, float* out, F f,
                  std::index_sequence<K...>) {
    const std::array<float, block> x = {left[K]...};
    const std::array<float, block> y = {right[K]...};
    ((out[K] = f(x[K], y[K])), ...);
}

// dst[i] = f(src[i]).
template <class F>
void map_unary(std::span<const float> src, std::span<float> dst, F f) {
    const std::size_t n = std::min(src.size(), dst.size());
    const float* in = src.data();
    float* out = dst.data();
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        unary_block(in + i, out + i, f, std::make_index_sequence<block>());
    }
    for (; i < n; ++i) {
        out[i] = f(in[i]);
    }
}

// dst[i] = f(src[i]) for an f that calls the C runtime once per element.
// Nothing of it can run as vector code, and packing a block's divisions and
// products into vectors around the scalar calls only costs, so inside a block
// each element goes through by itself (read, then written).
template <class F>
void map_calls(std::span<const float> src, std::span<float> dst, F f) {
    const std::size_t n = std::min(src.size(), dst.size());
    const float* in = src.data();
    float* out = dst.data();
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        for (std::size_t k = 0; k < block; ++k) {
            out[i + k] = f(in[i + k]);
        }
    }
    for (; i < n; ++i) {
        out[i] = f(in[i]);
    }
}

// dst[i] = f(a[i], b[i]).
template <class F>
void map_binary(std::span<const float> a, std::span<const float> b, std::span<float> dst, F f) {
    const std::size_t n = std::min({a.size(), b.size(), dst.size()});
    const float* left = a.data();
    const float* right = b.data();
    float* out = dst.data();
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        binary_block(left + i, right + i, out + i, f, std::make_index_sequence<block>());
    }
    for (; i < n; ++i) {
        out[i] = f(left[i], right[i]);
    }
}

bool ordered_bounds(float lo, float hi) {
    return lo <= hi;  // false when either is NaN
}

}  // namespace

void simd_abs_into(std::span<const float> src, std::span<float> dst) {
    map_unary(src, dst, [](float x) { return abs_of(x); });
}

void simd_add_into(std::span<const float> a, std::span<const float> b, std::span<float> dst) {
    map_binary(a, b, dst, [](float x, float y) { return x + y; });
}

void simd_sub_into(std::span<const float> a, std::span<const float> b, std::span<float> dst) {
    map_binary(a, b, dst, [](float x, float y) { return x - y; });
}

void simd_mul_into(std::span<const float> a, std::span<const float> b, std::span<float> dst) {
    map_binary(a, b, dst, [](float x, float y) { return x * y; });
}

void simd_mix_into(std::span<const float> a, std::span<const float> b, float t,
                   std::span<float> dst) {
    const float w = 1.0f - t;
    map_binary(a, b, dst, [w, t](float x, float y) {
        const float p = x * w;
        const float q = y * t;
        return p + q;
    });
}

void simd_axpy_into(float alpha, std::span<const float> x, std::span<const float> y,
                    std::span<float> dst) {
    map_binary(x, y, dst, [alpha](float u, float v) {
        const float product = u * alpha;
        return product + v;
    });
}

void simd_scale_into(std::span<const float> src, float k, std::span<float> dst) {
    map_unary(src, dst, [k](float x) { return x * k; });
}

void simd_relu_into(std::span<const float> src, std::span<float> dst) {
    map_unary(src, dst, [](float x) { return relu_of(x); });
}

std::expected<void, ClampBoundsError> simd_clamp_into(std::span<const float> src, float lo,
                                                      float hi, std::span<float> dst) {
    if (std::min(src.size(), dst.size()) == 0) {
        return {};
    }
    if (!ordered_bounds(lo, hi)) {
        return std::unexpected(ClampBoundsError{{}, lo, hi});
    }
    map_unary(src, dst, [lo, hi](float x) { return clamp_of(x, lo, hi); });
    return {};
}

void simd_sine_into(std::span<const float> src, std::span<float> dst) {
    map_calls(src, dst, [](float x) { return ::sinf(x); });
}

void simd_sigmoid_into(std::span<const float> src, float k, float c, std::span<float> dst) {
    map_calls(src, dst, [k, c](float x) { return sigmoid_of(x, k, c); });
}

void simd_db_to_gain_into(std::span<const float> src, std::span<float> dst) {
    map_calls(src, dst, [](float x) { return db_to_gain_of(x); });
}

void simd_gain_to_db_into(std::span<const float> src, std::span<float> dst) {
    map_calls(src, dst, [](float x) { return gain_to_db_of(x); });
}

void simd_cent_to_hertz_into(std::span<const float> src, float ref, std::span<float> dst) {
    map_calls(src, dst, [ref](float x) { return cent_to_hertz_of(x, ref); });
}

void simd_hertz_to_cent_into(std::span<const float> src, float ref, std::span<float> dst) {
    map_calls(src, dst, [ref](float x) { return hertz_to_cent_of(x, ref); });
}

void simd_add_in_place(std::span<float> dst, std::span<const float> src) {
    simd_add_into(dst, src, dst);
}

void simd_sub_in_place(std::span<float> dst, std::span<const float> src) {
    simd_sub_into(dst, src, dst);
}

void simd_mul_in_place(std::span<float> dst, std::span<const float> src) {
    simd_mul_into(dst, src, dst);
}

void simd_scale_in_place(std::span<float> dst, float k) {
    simd_scale_into(dst, k, dst);
}

void simd_axpy_in_place(float alpha, std::span<const float> x, std::span<float> y) {
    simd_axpy_into(alpha, x, y, y);
}

std::expected<void, ClampBoundsError> simd_clamp_in_place(std::span<float> dst, float lo,
                                                          float hi) {
    return simd_clamp_into(dst, lo, hi, dst);
}

float simd_dot(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = std::min(a.size(), b.size());
    float sum = +0.0f;
    // One accumulator in index order: the blocks only shape the loop.
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        for (std::size_t k = 0; k < block; ++k) {
            const float product = a[i + k] * b[i + k];
            sum = sum + product;
        }
    }
    for (; i < n; ++i) {
        const float product = a[i] * b[i];
        sum = sum + product;
    }
    return sum;
}

float simd_peak(std::span<const float> src) {
    const std::size_t n = src.size();
    const float* in = src.data();
    // One running peak per lane; a NaN never wins a comparison, so it is
    // skipped. The maximum does not depend on the order of visiting.
    float lanes[block] = {};
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        for (std::size_t k = 0; k < block; ++k) {
            const float v = abs_of(in[i + k]);
            lanes[k] = v > lanes[k] ? v : lanes[k];
        }
    }
    float peak = +0.0f;
    for (const float lane : lanes) {
        peak = lane > peak ? lane : peak;
    }
    for (; i < n; ++i) {
        const float v = abs_of(in[i]);
        peak = v > peak ? v : peak;
    }
    return peak;
}

}  // namespace velmora::plugins::VELMORA_SIMD_KERNELS_NAMESPACE
