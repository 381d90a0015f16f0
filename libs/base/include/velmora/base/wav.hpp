#pragma once

// The one writer of 16-bit PCM WAV files: the 44-byte header and the samples
// after it, each converted by one of the two sample rules (pcm16.hpp); built
// whole in memory or streamed to a file descriptor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

#include "velmora/base/pcm16.hpp"

namespace velmora::base {

// Why a WAV file cannot be written, besides the system's own errors.
enum class WavErrc {
    NoChannels = 1,      // a channel count of 0
    ByteRateOverflow,    // rate × 2 × channels past 32 bits
    BlockAlignOverflow,  // 2 × channels past 16 bits
    DataChunkOverflow,   // 2 × samples past 32 bits
    RiffChunkOverflow,   // 36 + 2 × samples past 32 bits
    NonFiniteSample,     // a NaN or an infinity among the samples
    NotFrameAligned,     // a sample count that is no multiple of the channels
};

const std::error_category& wav_category() noexcept;
std::error_code make_error_code(WavErrc value) noexcept;

}  // namespace velmora::base

template <>
struct std::is_error_code_enum<velmora::base::WavErrc> : std::true_type {};

namespace velmora::base {

inline constexpr std::size_t kWavHeaderBytes = 44;

struct WavFormat {
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 48000;
    Pcm16Rule rule = Pcm16Rule::Clip;
};

using WavHeader = std::array<std::uint8_t, kWavHeaderBytes>;

// The header of a file of `samples` interleaved samples, every number
// little-endian: "RIFF", 36 + data length, "WAVE", "fmt ", 16, 1 (integer
// PCM), the channels, the rate, rate × 2 × channels (bytes a second),
// 2 × channels (bytes a frame), 16 (bits), "data", data length
// (2 × samples). Checked in this order: NoChannels, ByteRateOverflow,
// BlockAlignOverflow, DataChunkOverflow, RiffChunkOverflow.
[[nodiscard]] std::expected<WavHeader, std::error_code> wav_header(const WavFormat& format,
                                                                   std::size_t samples);

// The whole file, kWavHeaderBytes + 2 × samples bytes, into the start of
// `out`, which holds at least that many. Fails with wav_header's errors
// before anything is written, then NonFiniteSample, then NotFrameAligned.
[[nodiscard]] std::expected<void, std::error_code> encode_wav(std::span<const float> samples,
                                                              const WavFormat& format,
                                                              std::span<std::uint8_t> out);

// The bytes of the file are written to `fd` from its current offset with
// write_all through a buffer of this size: the header, then the converted
// samples; no converted copy of the whole file is held.
inline constexpr std::size_t kWavWriteBufferBytes = std::size_t{1} << 20;

// The whole file written to `fd`. Fails with wav_header's errors before
// anything is written; with NonFiniteSample at the first buffer that would
// hold one (the buffers before it written); with NotFrameAligned once every
// sample is written, as the file is finished; or with a write's error.
[[nodiscard]] std::expected<void, std::error_code> write_wav(int fd, std::span<const float> samples,
                                                             const WavFormat& format);

}  // namespace velmora::base
