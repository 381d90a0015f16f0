#pragma once

// Float samples as signed 16-bit PCM steps, by one of the two rules the
// programs write audio with. One routine serves every writer (WAV files, the
// FLAC coding of stored clips, the mix); it is vectorised and calls no maths
// library per sample.

#include <cstdint>
#include <span>

namespace velmora::base {

enum class Pcm16Rule : std::uint8_t {
    // 32767 times the sample clipped to [-1, 1], exactly, rounded to the
    // nearest step with ties to even (0.5 gives 16384): stored clips and
    // exported WAV files. -32768 never occurs; ±inf give ±32767.
    Clip,
    // The engine's WAV output, in 32-bit float arithmetic: the sample times
    // 0.98855311 (-0.1 dB, bit pattern 0x3F7D11D1), held within ±0.99884939
    // (a -0.01 dBFS ceiling, 0x3F7FB498), times 32767, rounded to the nearest
    // step with ties to even. 1.0 gives 32392; the ceiling is ±32729, which
    // ±inf give.
    Headroom,
};

// One sample by `rule`. A NaN gives 0 under both rules: callers that refuse
// non-finite samples learn of them from the span forms.
[[nodiscard]] std::int16_t pcm16_step(float sample, Pcm16Rule rule);

// Converts in[i] into out[i] for every i (out holds at least in.size()
// values; only in.size() are written). Returns true when every sample was
// finite; the non-finite ones are converted as pcm16_step converts them.
[[nodiscard]] bool to_pcm16(std::span<const float> in, std::span<std::int16_t> out, Pcm16Rule rule);
// The same steps widened to 32 bits, as an encoder takes them.
[[nodiscard]] bool to_pcm16(std::span<const float> in, std::span<std::int32_t> out, Pcm16Rule rule);
// The same steps as little-endian bytes, two per sample (out holds at least
// 2 × in.size() bytes), for a file's data.
[[nodiscard]] bool to_pcm16_le(std::span<const float> in, std::span<std::uint8_t> out,
                               Pcm16Rule rule);

}  // namespace velmora::base
