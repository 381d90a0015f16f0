#include "velmora/base/pcm16.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the "undefined" operands inside the 512-bit intrinsics for
// uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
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
constexpr float kClipWhole = 32768.0f;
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

// The widest lanes the processor runs; asked once.
enum class Lanes : std::uint8_t { One, Eight, Sixteen };

Lanes widest_lanes() {
    static const Lanes lanes = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") != 0) {
            return Lanes::Sixteen;
        }
        return __builtin_cpu_supports("avx2") != 0 ? Lanes::Eight : Lanes::One;
    }();
    return lanes;
}

// The loops are compiled for the wider instructions; the helpers they call
// are inlined into them.
#define VELMORA_PCM16_AVX2_LOOP __attribute__((target("avx2")))
#define VELMORA_PCM16_AVX2 __attribute__((target("avx2"), always_inline)) inline
#define VELMORA_PCM16_AVX512_LOOP __attribute__((target("avx512f")))
#define VELMORA_PCM16_AVX512 __attribute__((target("avx512f"), always_inline)) inline

// The largest of the exponent fields seen so far: it is all ones once any
// sample was a NaN or an infinity.
VELMORA_PCM16_AVX2 __m256i max_exponent(__m256i seen, __m256 samples) {
    const __m256i exponent = _mm256_set1_epi32(static_cast<int>(kExponentBits));
    return _mm256_max_epu32(seen, _mm256_and_si256(_mm256_castps_si256(samples), exponent));
}

VELMORA_PCM16_AVX2 bool all_finite(__m256i seen) {
    const __m256i exponent = _mm256_set1_epi32(static_cast<int>(kExponentBits));
    const __m256i bad = _mm256_cmpeq_epi32(seen, exponent);
    return _mm256_testz_si256(bad, bad) != 0;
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

VELMORA_PCM16_AVX2 __m256 clipped(__m256 samples) {
    return _mm256_min_ps(_mm256_max_ps(zero_nan(samples), _mm256_set1_ps(-1.0f)),
                         _mm256_set1_ps(1.0f));
}

// The steps of the product rounded to float, and all-ones lanes where that
// lies exactly half way between two steps. Every half step below 2^22 is a
// float, so the rounded product never lies across a half step from the true
// one; only when it lands on one can its step differ from the true
// product's.
VELMORA_PCM16_AVX2 __m256i rounded_clip_steps(__m256 samples, __m256& on_half) {
    const __m256 product = _mm256_mul_ps(clipped(samples), _mm256_set1_ps(kScale));
    const __m256i step = _mm256_cvtps_epi32(product);
    const __m256 past = _mm256_sub_ps(product, _mm256_cvtepi32_ps(step));
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), past);
    on_half = _mm256_cmp_ps(magnitude, _mm256_set1_ps(0.5f), _CMP_EQ_OQ);
    return step;
}

// 32768 times the clipped sample is exact, and 32767 times it is that less
// the sample: the difference rounded to float is the nearest float to the
// true product, and the error term (two more subtractions, each exact since
// the larger term comes first) is what it missed. A rounded product on a
// half step goes the way a nonzero error points.
VELMORA_PCM16_AVX2 __m256i exact_clip_steps(__m256 samples) {
    const __m256 clip = clipped(samples);
    const __m256 whole = _mm256_mul_ps(clip, _mm256_set1_ps(kClipWhole));
    const __m256 product = _mm256_sub_ps(whole, clip);
    const __m256 error = _mm256_sub_ps(_mm256_sub_ps(whole, product), clip);
    const __m256i step = _mm256_cvtps_epi32(product);
    const __m256 past = _mm256_sub_ps(product, _mm256_cvtepi32_ps(step));
    const __m256 zero = _mm256_setzero_ps();
    const __m256 up = _mm256_and_ps(_mm256_cmp_ps(past, _mm256_set1_ps(0.5f), _CMP_EQ_OQ),
                                    _mm256_cmp_ps(error, zero, _CMP_GT_OQ));
    const __m256 down = _mm256_and_ps(_mm256_cmp_ps(past, _mm256_set1_ps(-0.5f), _CMP_EQ_OQ),
                                      _mm256_cmp_ps(error, zero, _CMP_LT_OQ));
    // The masks are -1 where they hold.
    return _mm256_add_epi32(_mm256_sub_epi32(step, _mm256_castps_si256(up)),
                            _mm256_castps_si256(down));
}

// Sixteen steps from `samples` on.
template <Pcm16Rule R>
VELMORA_PCM16_AVX2 void steps16(const float* samples, __m256i& seen, __m256i& low, __m256i& high) {
    const __m256 first = _mm256_loadu_ps(samples);
    const __m256 second = _mm256_loadu_ps(samples + 8);
    seen = max_exponent(max_exponent(seen, first), second);
    if constexpr (R == Pcm16Rule::Clip) {
        // Rounded products on a half step are rare in audio: only then do
        // the sixteen take the exact form.
        __m256 first_half{};
        __m256 second_half{};
        low = rounded_clip_steps(first, first_half);
        high = rounded_clip_steps(second, second_half);
        const __m256 any_half = _mm256_or_ps(first_half, second_half);
        if (_mm256_testz_ps(any_half, any_half) == 0) {
            low = exact_clip_steps(first);
            high = exact_clip_steps(second);
        }
    } else {
        low = headroom_steps(first);
        high = headroom_steps(second);
    }
}

// The sixteen-lane forms zero NaN lanes with a masked operation and round
// to nearest, ties to even, whatever the current mode.
VELMORA_PCM16_AVX512 __m512i headroom_steps(__m512 samples) {
    const __mmask16 ordered = _mm512_cmp_ps_mask(samples, samples, _CMP_ORD_Q);
    __m512 s = _mm512_maskz_mul_ps(ordered, samples, _mm512_set1_ps(kGain));
    s = _mm512_min_ps(_mm512_max_ps(s, _mm512_set1_ps(-kCeiling)), _mm512_set1_ps(kCeiling));
    return _mm512_cvt_roundps_epi32(_mm512_mul_ps(s, _mm512_set1_ps(kScale)),
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// When the true product is not a float, it lies between the float toward
// zero from it and the next one away; the odd one of the two lies on the
// same side as the true product of every half step, and on none of them:
// below 2^15 a float's last place is at most 2^-9, so every half step is an
// even float. Rounding that odd float to a step therefore gives the true
// product's step. 32768 times the clipped sample is exact, 32767 times it is
// that less the sample, and the float toward zero lies within a factor of
// two of that whole part, so taking it back off the whole part is exact:
// comparing the result with the sample says whether the product was a
// float.
VELMORA_PCM16_AVX512 __m512i clip_steps(__m512 samples) {
    const __mmask16 ordered = _mm512_cmp_ps_mask(samples, samples, _CMP_ORD_Q);
    const __m512 clip = _mm512_min_ps(_mm512_maskz_max_ps(ordered, samples, _mm512_set1_ps(-1.0f)),
                                      _mm512_set1_ps(1.0f));
    const __m512 whole = _mm512_mul_ps(clip, _mm512_set1_ps(kClipWhole));
    const __m512 toward_zero =
        _mm512_sub_round_ps(whole, clip, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __mmask16 inexact =
        _mm512_cmp_ps_mask(_mm512_sub_ps(whole, toward_zero), clip, _CMP_NEQ_UQ);
    const __m512i bits = _mm512_castps_si512(toward_zero);
    const __m512i odd = _mm512_mask_or_epi32(bits, inexact, bits, _mm512_set1_epi32(1));
    return _mm512_cvt_roundps_epi32(_mm512_castsi512_ps(odd),
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

template <Pcm16Rule R>
VELMORA_PCM16_AVX512 __m512i steps(__m512 samples) {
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
    VELMORA_PCM16_AVX512 void put16(std::size_t i, __m512i steps) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm512_cvtsepi32_epi16(steps));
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
    VELMORA_PCM16_AVX512 void put16(std::size_t i, __m512i steps) const {
        _mm512_storeu_si512(out + i, steps);
    }
#endif
};

#if defined(__x86_64__)

// Converts whole groups of sixteen; returns how many samples it converted.
template <Pcm16Rule R, class Out>
VELMORA_PCM16_AVX2_LOOP std::size_t convert_groups8(std::span<const float> in, const Out out,
                                                    bool& finite) {
    __m256i seen = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= in.size(); i += 16) {
        __m256i low{};
        __m256i high{};
        steps16<R>(in.data() + i, seen, low, high);
        out.put16(i, low, high);
    }
    finite = all_finite(seen);
    return i;
}

template <Pcm16Rule R, class Out>
VELMORA_PCM16_AVX512_LOOP std::size_t convert_groups16(std::span<const float> in, const Out out,
                                                       bool& finite) {
    __m512i seen = _mm512_setzero_si512();
    const __m512i exponent = _mm512_set1_epi32(static_cast<int>(kExponentBits));
    std::size_t i = 0;
    for (; i + 16 <= in.size(); i += 16) {
        const __m512 samples = _mm512_loadu_ps(in.data() + i);
        seen = _mm512_max_epu32(seen, _mm512_and_si512(_mm512_castps_si512(samples), exponent));
        out.put16(i, steps<R>(samples));
    }
    finite = _mm512_cmpeq_epi32_mask(seen, exponent) == 0;
    return i;
}

template <Pcm16Rule R, class Out>
std::size_t convert_groups(std::span<const float> in, const Out& out, bool& finite) {
    switch (widest_lanes()) {
        case Lanes::Sixteen:
            return convert_groups16<R>(in, out, finite);
        case Lanes::Eight:
            return convert_groups8<R>(in, out, finite);
        case Lanes::One:
            break;
    }
    return 0;
}

#endif

// The wide forms where the processor has them, the scalar forms for the
// rest.
template <class Out>
bool convert(std::span<const float> in, const Out& out, Pcm16Rule rule) {
    bool finite = true;
    std::size_t i = 0;
#if defined(__x86_64__)
    i = rule == Pcm16Rule::Clip ? convert_groups<Pcm16Rule::Clip>(in, out, finite)
                                : convert_groups<Pcm16Rule::Headroom>(in, out, finite);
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
