#include "velmora/base/pcm16.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmora::base {

static_assert(std::endian::native == std::endian::little,
              "16-bit steps are stored as the host's bytes");

namespace {

// The engine's gain and ceiling, given by their bit patterns so that no
// decimal conversion can move them.
constexpr float kGain = std::bit_cast<float>(std::uint32_t{0x3F7D11D1});
constexpr float kCeiling = std::bit_cast<float>(std::uint32_t{0x3F7FB498});
constexpr float kScale = 32767.0f;
constexpr double kClipScale = 32767.0;
constexpr std::uint32_t kExponentBits = 0x7F800000;

// Adding and taking away 1.5 × 2^23 (in float) or 1.5 × 2^52 (in double)
// rounds to a whole number, ties to even, for every value below 2^22 in
// magnitude: the sum has no bits below the units.
constexpr float kRoundFloat = 12582912.0f;
constexpr double kRoundDouble = 6755399441055744.0;

bool is_finite(float sample) {
    return (std::bit_cast<std::uint32_t>(sample) & kExponentBits) != kExponentBits;
}

std::int32_t headroom_step(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    float s = sample * kGain;
    s = s < -kCeiling ? -kCeiling : (s > kCeiling ? kCeiling : s);
    const float scaled = s * kScale;
    return static_cast<std::int32_t>((scaled + kRoundFloat) - kRoundFloat);
}

// The product of a float and 32767 is exact in double, so the rounding sees
// the true value.
std::int32_t clip_step(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    const float clipped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
    const double scaled = kClipScale * static_cast<double>(clipped);
    return static_cast<std::int32_t>((scaled + kRoundDouble) - kRoundDouble);
}

std::int32_t step_of(float sample, Pcm16Rule rule) {
    return rule == Pcm16Rule::Clip ? clip_step(sample) : headroom_step(sample);
}

#if defined(__x86_64__)
#define VELMORA_PCM16_AVX2 __attribute__((target("avx2")))

// Whether the processor runs the eight-lane forms; asked once.
bool avx2_available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

// All-ones lanes where the sample is a NaN or an infinity.
VELMORA_PCM16_AVX2 __m256i non_finite_lanes(__m256 samples) {
    const __m256i exponent = _mm256_set1_epi32(static_cast<int>(kExponentBits));
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(samples), exponent), exponent);
}

// NaN lanes become 0.0, so that they give step 0 as the scalar forms do.
VELMORA_PCM16_AVX2 __m256 zero_nan(__m256 samples) {
    return _mm256_and_ps(samples, _mm256_cmp_ps(samples, samples, _CMP_ORD_Q));
}

// The conversion instructions round by the current mode, which is to nearest
// with ties to even, as the scalar forms round.
VELMORA_PCM16_AVX2 __m256i headroom_steps(__m256 samples) {
    __m256 s = _mm256_mul_ps(zero_nan(samples), _mm256_set1_ps(kGain));
    s = _mm256_min_ps(_mm256_max_ps(s, _mm256_set1_ps(-kCeiling)), _mm256_set1_ps(kCeiling));
    return _mm256_cvtps_epi32(_mm256_mul_ps(s, _mm256_set1_ps(kScale)));
}

VELMORA_PCM16_AVX2 __m256i clip_steps(__m256 samples) {
    const __m256 clipped = _mm256_min_ps(_mm256_max_ps(zero_nan(samples), _mm256_set1_ps(-1.0f)),
                                         _mm256_set1_ps(1.0f));
    const __m256d scale = _mm256_set1_pd(kClipScale);
    const __m128i low =
        _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(clipped)), scale));
    const __m128i high = _mm256_cvtpd_epi32(
        _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(clipped, 1)), scale));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

template <Pcm16Rule R>
VELMORA_PCM16_AVX2 __m256i steps(__m256 samples) {
    if constexpr (R == Pcm16Rule::Clip) {
        return clip_steps(samples);
    } else {
        return headroom_steps(samples);
    }
}

#endif

// Where the steps go: 16-bit little-endian bytes or 32-bit values.
struct Bytes16 {
    std::uint8_t* out;

    void put(std::size_t i, std::int32_t step) const {
        const auto value = static_cast<std::uint16_t>(step);
        std::memcpy(out + 2 * i, &value, sizeof value);
    }
#if defined(__x86_64__)
    // Sixteen steps from i on. Every step lies within 16 bits, so the
    // saturating pack keeps them; it packs within 128-bit halves, which the
    // permutation puts back in order.
    VELMORA_PCM16_AVX2 void put16(std::size_t i, __m256i low, __m256i high) const {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
    }
#endif
};

struct Wide32 {
    std::int32_t* out;

    void put(std::size_t i, std::int32_t step) const { out[i] = step; }
#if defined(__x86_64__)
    VELMORA_PCM16_AVX2 void put16(std::size_t i, __m256i low, __m256i high) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), high);
    }
#endif
};

#if defined(__x86_64__)

// Converts whole groups of sixteen; returns how many samples it converted.
template <Pcm16Rule R, class Out>
VELMORA_PCM16_AVX2 std::size_t convert_groups(std::span<const float> in, const Out& out,
                                              bool& finite) {
    __m256i bad = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= in.size(); i += 16) {
        const __m256 low = _mm256_loadu_ps(in.data() + i);
        const __m256 high = _mm256_loadu_ps(in.data() + i + 8);
        bad = _mm256_or_si256(bad, _mm256_or_si256(non_finite_lanes(low), non_finite_lanes(high)));
        out.put16(i, steps<R>(low), steps<R>(high));
    }
    finite = _mm256_testz_si256(bad, bad) != 0;
    return i;
}

#endif

// The eight-lane forms where the processor has them, the scalar forms for
// the rest.
template <class Out>
bool convert(std::span<const float> in, const Out& out, Pcm16Rule rule) {
    bool finite = true;
    std::size_t i = 0;
#if defined(__x86_64__)
    if (avx2_available()) {
        i = rule == Pcm16Rule::Clip ? convert_groups<Pcm16Rule::Clip>(in, out, finite)
                                    : convert_groups<Pcm16Rule::Headroom>(in, out, finite);
    }
#endif
    for (; i < in.size(); ++i) {
        finite = finite && is_finite(in[i]);
        out.put(i, step_of(in[i], rule));
    }
    return finite;
}

}  // namespace

std::int16_t pcm16_step(float sample, Pcm16Rule rule) {
    return static_cast<std::int16_t>(step_of(sample, rule));
}

bool to_pcm16(std::span<const float> in, std::span<std::int16_t> out, Pcm16Rule rule) {
    return convert(in, Bytes16{reinterpret_cast<std::uint8_t*>(out.data())}, rule);
}

bool to_pcm16(std::span<const float> in, std::span<std::int32_t> out, Pcm16Rule rule) {
    return convert(in, Wide32{out.data()}, rule);
}

bool to_pcm16_le(std::span<const float> in, std::span<std::uint8_t> out, Pcm16Rule rule) {
    return convert(in, Bytes16{out.data()}, rule);
}

}  // namespace velmora::base
