#include "velmora/archive/crc32.hpp"

#include <zlib.h>

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmora::archive {

namespace {

std::uint32_t crc32_by_table(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(::crc32_z(crc, bytes.data(), bytes.size()));
}

#if defined(__x86_64__)

// The folding constants of the reflected polynomial. Each of the first five
// is x^n mod P(x), bit-reflected over 32 bits and shifted left by one: a
// lane folds over 64 bytes with n = 4·128 + 32 and 4·128 − 32, over 16 bytes
// with 128 + 32 and 128 − 32, and the last 64 bits reduce with n = 64. The
// Barrett reduction takes P(x) and floor(x^64 / P(x)), both bit-reflected
// over 33 bits.
constexpr long long kFold64Low = 0x154442bd4;
constexpr long long kFold64High = 0x1c6e41596;
constexpr long long kFold16Low = 0x1751997d0;
constexpr long long kFold16High = 0x0ccaa009e;
constexpr long long kFold8 = 0x163cd6124;
constexpr long long kPolynomial = 0x1db710641;
constexpr long long kQuotient = 0x1f7011641;

#define VELMORA_CLMUL __attribute__((target("pclmul,sse4.1")))

VELMORA_CLMUL inline __m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `lane` carried forward over the distance its constants stand for, added
// to the lane found there.
VELMORA_CLMUL inline __m128i fold(__m128i lane, __m128i constants, __m128i there) {
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), there);
}

// The inverted register after `size` bytes, a multiple of 16 and at least
// 64: four lanes fold over 64 bytes at a time, join into one, which takes
// the last 16-byte blocks and is reduced to 32 bits.
VELMORA_CLMUL std::uint32_t fold_blocks(std::uint32_t state, const std::uint8_t* at,
                                        std::size_t size) {
    __m128i x1 = _mm_xor_si128(load(at), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = load(at + 16);
    __m128i x3 = load(at + 32);
    __m128i x4 = load(at + 48);
    at += 64;
    size -= 64;
    const __m128i by64 = _mm_set_epi64x(kFold64High, kFold64Low);
    for (; size >= 64; at += 64, size -= 64) {
        x1 = fold(x1, by64, load(at));
        x2 = fold(x2, by64, load(at + 16));
        x3 = fold(x3, by64, load(at + 32));
        x4 = fold(x4, by64, load(at + 48));
    }
    const __m128i by16 = _mm_set_epi64x(kFold16High, kFold16Low);
    x1 = fold(x1, by16, x2);
    x1 = fold(x1, by16, x3);
    x1 = fold(x1, by16, x4);
    for (; size >= 16; at += 16, size -= 16) {
        x1 = fold(x1, by16, load(at));
    }

    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by16, 0x10));
    const __m128i by8 = _mm_set_epi64x(0, kFold8);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x1, low32), by8, 0x00));

    const __m128i barrett = _mm_set_epi64x(kQuotient, kPolynomial);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

#undef VELMORA_CLMUL

bool can_fold() noexcept {
    static const bool supported =
        __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0;
    return supported;
}

#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept {
#if defined(__x86_64__)
    if (bytes.size() >= 64 && can_fold()) {
        const std::size_t blocks = bytes.size() & ~std::size_t{15};
        crc = ~fold_blocks(~crc, bytes.data(), blocks);
        bytes = bytes.subspan(blocks);
    }
#endif
    return bytes.empty() ? crc : crc32_by_table(crc, bytes);
}

}  // namespace velmora::archive
