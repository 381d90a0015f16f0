/*
 * Encodes float samples as 16-bit PCM WAV, either into a caller's buffer or to a file descriptor.
 * Both paths first build the header, which rejects formats and sizes whose fields would not fit,
 * and then place the converted samples behind it. The descriptor path reuses one bounded buffer,
 * so long audio needs little extra memory. A sample count that does not fill whole frames is
 * reported last, when the bytes are already out.
 */
#include "velmora/base/wav.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "velmora/base/fd_write.hpp"

namespace velmora::base {

namespace {

class WavCategory final : public std::error_category {
  public:
    [[nodiscard]] const char* name() const noexcept override { return "velmora.wav"; }
    [[nodiscard]] std::string message(int value) const override {
        switch (static_cast<WavErrc>(value)) {
            case WavErrc::NoChannels:
                return "WAV needs at least one channel";
            case WavErrc::ByteRateOverflow:
                return "WAV byte rate overflows";
            case WavErrc::BlockAlignOverflow:
                return "WAV block align overflows";
            case WavErrc::DataChunkOverflow:
                return "WAV data chunk overflows";
            case WavErrc::RiffChunkOverflow:
                return "WAV RIFF chunk overflows";
            case WavErrc::NonFiniteSample:
                return "WAV contains non-finite sample";
            case WavErrc::NotFrameAligned:
                return "WAV sample count is not a multiple of the channels";
        }
        return "unknown WAV condition";
    }
};

constexpr std::uint64_t kMaxField = std::numeric_limits<std::uint32_t>::max();
// The RIFF size field leaves out its own tag and size. It counts 4 bytes for WAVE, 24 for the fmt
// chunk and 8 for the data chunk's tag and size, 36 in all, plus the samples.
constexpr std::uint64_t kRiffExtra = 36;

// Shifting puts the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void put_u16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The array type admits four-character literals, and the copy leaves out their terminating zero.
void put_tag(std::uint8_t* out, const char (&tag)[5]) {
    std::memcpy(out, tag, 4);
}

std::unexpected<std::error_code> failure(WavErrc value) {
    return std::unexpected(make_error_code(value));
}

// The channel count must not be zero; both callers run wav_header first, which rejects that.
bool frame_aligned(std::size_t samples, const WavFormat& format) {
    return samples % format.channels == 0;
}

}  // namespace

// Error codes compare categories by address, so all of them must share this one instance.
const std::error_category& wav_category() noexcept {
    static const WavCategory category;
    return category;
}

std::error_code make_error_code(WavErrc value) noexcept {
    return {static_cast<int>(value), wav_category()};
}

std::expected<WavHeader, std::error_code> wav_header(const WavFormat& format, std::size_t samples) {
    if (format.channels == 0) {
        return failure(WavErrc::NoChannels);
    }
    // Multiplied in 64 bits so that the check sees the full product before it is narrowed; 48000
    // Hz stereo gives 192000.
    const std::uint64_t byte_rate = std::uint64_t{format.sample_rate} * 2 * format.channels;
    if (byte_rate > kMaxField) {
        return failure(WavErrc::ByteRateOverflow);
    }
    const std::uint32_t block_align = std::uint32_t{2} * format.channels;
    if (block_align > std::numeric_limits<std::uint16_t>::max()) {
        return failure(WavErrc::BlockAlignOverflow);
    }
    if (samples > kMaxField / 2) {
        return failure(WavErrc::DataChunkOverflow);
    }
    const std::uint64_t data_bytes = std::uint64_t{2} * samples;
    // A count can pass the data check and still fail here: 2147483630 samples make 4294967260 data
    // bytes, and 36 more give 4294967296, one above the field's limit.
    if (data_bytes + kRiffExtra > kMaxField) {
        return failure(WavErrc::RiffChunkOverflow);
    }

    WavHeader header{};
    std::uint8_t* out = header.data();
    put_tag(out, "RIFF");
    put_u32(out + 4, static_cast<std::uint32_t>(data_bytes + kRiffExtra));
    put_tag(out + 8, "WAVE");
    put_tag(out + 12, "fmt ");
    put_u32(out + 16, 16);
    put_u16(out + 20, 1);  // integer PCM
    put_u16(out + 22, format.channels);
    put_u32(out + 24, format.sample_rate);
    put_u32(out + 28, static_cast<std::uint32_t>(byte_rate));
    put_u16(out + 32, static_cast<std::uint16_t>(block_align));
    put_u16(out + 34, 16);
    put_tag(out + 36, "data");
    put_u32(out + 40, static_cast<std::uint32_t>(data_bytes));
    return header;
}

std::expected<void, std::error_code> encode_wav(std::span<const float> samples,
                                                const WavFormat& format,
                                                std::span<std::uint8_t> out) {
    auto header = wav_header(format, samples.size());
    if (!header) {
        return std::unexpected(header.error());
    }
    // The caller's buffer must hold the header and two bytes for each sample. It is already partly
    // filled when a later step fails.
    std::memcpy(out.data(), header->data(), header->size());
    if (!to_pcm16_le(samples, out.subspan(kWavHeaderBytes), format.rule)) {
        return failure(WavErrc::NonFiniteSample);
    }
    if (!frame_aligned(samples.size(), format)) {
        return failure(WavErrc::NotFrameAligned);
    }
    return {};
}

std::expected<void, std::error_code> write_wav(int fd, std::span<const float> samples,
                                               const WavFormat& format) {
    auto header = wav_header(format, samples.size());
    if (!header) {
        return std::unexpected(header.error());
    }
    // Taken before the loop, which shrinks the span to nothing; an empty span would count as
    // aligned.
    const bool aligned = frame_aligned(samples.size(), format);
    const std::size_t buffer_bytes =
        std::min(kWavWriteBufferBytes, kWavHeaderBytes + 2 * samples.size());
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_bytes);
    std::memcpy(buffer.get(), header->data(), header->size());
    std::size_t used = kWavHeaderBytes;
    // The first round fills the room behind the header, later rounds the whole buffer. Without
    // samples, the first round writes the header alone.
    while (true) {
        const std::size_t count = std::min((buffer_bytes - used) / 2, samples.size());
        if (!to_pcm16_le(samples.first(count), std::span(buffer.get() + used, 2 * count),
                         format.rule)) {
            return failure(WavErrc::NonFiniteSample);
        }
        used += 2 * count;
        samples = samples.subspan(count);
        if (auto written = write_all(fd, std::span<const std::uint8_t>(buffer.get(), used));
            !written) {
            return written;
        }
        if (samples.empty()) {
            break;
        }
        used = 0;
    }
    if (!aligned) {
        return failure(WavErrc::NotFrameAligned);
    }
    return {};
}

}  // namespace velmora::base
