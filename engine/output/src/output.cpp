#include "quorvantel/output/output.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "velmora/base/checked.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::output {

namespace fs = std::filesystem;
namespace base = velmora::base;

static_assert(std::endian::native == std::endian::little,
              "the float and PCM files are written as the host's bytes");

namespace {

// -0.1 dB of gain and a -0.01 dBFS ceiling: the 32-bit floats nearest to
// 10^(-0.1/20) and 10^(-0.01/20), given by their bit patterns so that no
// decimal conversion can move them.
constexpr float kPcmGain = std::bit_cast<float>(std::uint32_t{0x3F7D11D1});
constexpr float kPcmCeiling = std::bit_cast<float>(std::uint32_t{0x3F7FB498});
constexpr float kPcmScale = 32767.0f;

constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::uint32_t kWavSampleRate = 48000;
// The data chunk's size (2 bytes per sample) must fit 32 bits, and so must
// the RIFF chunk's, which is 36 bytes more.
constexpr std::size_t kMaxDataChunkSamples = 2'147'483'647;
constexpr std::size_t kMaxRiffChunkSamples = 2'147'483'629;

constexpr std::size_t kLabLineReserve = 64;
constexpr std::size_t kMaxI64Digits = 20;

std::unexpected<error::Error> overflow(std::string_view operation) {
    return std::unexpected(error::Error(error::ArithmeticOverflow{operation}));
}

// A buffer of `size` bytes; false when the allocation is refused.
bool allocate(Bytes& bytes, std::size_t size) {
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// One sample as a PCM step: the gain, the ceiling, the scale, the nearest
// step with ties to even (the default rounding mode), held to 16 bits.
std::int16_t pcm16(float sample) {
    float s = sample * kPcmGain;
    s = s < -kPcmCeiling ? -kPcmCeiling : (s > kPcmCeiling ? kPcmCeiling : s);
    float step = std::nearbyint(s * kPcmScale);
    step = step < -32768.0f ? -32768.0f : (step > 32767.0f ? 32767.0f : step);
    return static_cast<std::int16_t>(step);
}

void put_u16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void put_tag(std::uint8_t* out, std::string_view tag) {
    std::memcpy(out, tag.data(), 4);
}

void write_wav_header(std::uint8_t* out, std::uint32_t data_bytes) {
    put_tag(out, "RIFF");
    put_u32(out + 4, data_bytes + 36);
    put_tag(out + 8, "WAVE");
    put_tag(out + 12, "fmt ");
    put_u32(out + 16, 16);
    put_u16(out + 20, 1);  // PCM
    put_u16(out + 22, 1);  // mono
    put_u32(out + 24, kWavSampleRate);
    put_u32(out + 28, kWavSampleRate * 2);
    put_u16(out + 32, 2);
    put_u16(out + 34, 16);
    put_tag(out + 36, "data");
    put_u32(out + 40, data_bytes);
}

std::unexpected<error::Error> non_finite_sample() {
    return std::unexpected(error::Error(error::NonFiniteOutput{"pcm16 conversion"}));
}

fs::path render_file(const fs::path& folder, std::string_view stem, std::string_view extension) {
    std::string name(stem);
    name += '.';
    name += extension;
    return folder / name;
}

}  // namespace

std::expected<Bytes, error::Error> timing_lab_bytes(std::span<const score::Label> labels) {
    auto reserve = base::checked_mul(labels.size(), kLabLineReserve, "sizing timing-label output");
    if (!reserve) {
        return overflow("sizing timing-label output");
    }
    Bytes out;
    try {
        out.reserve(*reserve);
        for (const score::Label& label : labels) {
            // A signed 64-bit decimal takes at most 20 bytes.
            char head[2 * kMaxI64Digits + 2];
            char* p = std::to_chars(head, head + kMaxI64Digits, label.start).ptr;
            *p++ = ' ';
            p = std::to_chars(p, p + kMaxI64Digits, label.end).ptr;
            *p++ = ' ';
            out.insert(out.end(), head, p);
            append(out, label.context);
            out.push_back('\n');
        }
    } catch (const std::bad_alloc&) {
        return overflow("allocating timing-label output");
    } catch (const std::length_error&) {
        return overflow("allocating timing-label output");
    }
    return out;
}

std::expected<std::string, error::Error> score_to_lab(const score::Score& score) {
    auto bytes = timing_lab_bytes(score.labels);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    std::string text(bytes->begin(), bytes->end());
    if (!base::is_valid_utf8(text)) {
        return std::unexpected(error::Error(error::InvalidTiming{"timing labels were not UTF-8"}));
    }
    return text;
}

std::expected<Bytes, error::Error> encode_f32_le(std::span<const float> values) {
    auto size =
        base::checked_mul(values.size(), sizeof(float), "encoding little-endian f32 output");
    Bytes out;
    if (!size || !allocate(out, *size)) {
        return overflow("encoding little-endian f32 output");
    }
    if (!values.empty()) {
        std::memcpy(out.data(), values.data(), *size);
    }
    return out;
}

std::expected<Bytes, error::Error> wav_bytes(std::span<const float> samples) {
    auto data_size = base::checked_mul(samples.size(), std::size_t{2}, "allocating pcm16 output");
    if (!data_size) {
        return overflow("allocating pcm16 output");
    }
    if (samples.size() > kMaxRiffChunkSamples) {
        // Too long for the header; a non-finite sample is still the first
        // failure, as the conversion comes before the sizing.
        for (float sample : samples) {
            if (!std::isfinite(sample)) {
                return non_finite_sample();
            }
        }
        return overflow(samples.size() > kMaxDataChunkSamples ? "sizing WAV data chunk"
                                                              : "sizing WAV RIFF chunk");
    }
    auto total = base::checked_add(*data_size, kWavHeaderBytes, "allocating WAV output");
    Bytes out;
    if (!total || !allocate(out, *total)) {
        return overflow("allocating WAV output");
    }
    std::uint8_t* data = out.data() + kWavHeaderBytes;
    for (float sample : samples) {
        if (!std::isfinite(sample)) {
            return non_finite_sample();
        }
        put_u16(data, static_cast<std::uint16_t>(pcm16(sample)));
        data += 2;
    }
    write_wav_header(out.data(), static_cast<std::uint32_t>(*data_size));
    return out;
}

std::expected<void, error::Error> write_bytes(std::string_view kind, const fs::path& path,
                                              Bytes bytes) {
    const Bytes owned = std::move(bytes);
    auto written = base::write_file(
        path, std::string_view(reinterpret_cast<const char*>(owned.data()), owned.size()));
    if (!written) {
        return std::unexpected(error::Error(error::OutputWrite{kind, path, written.error().cause}));
    }
    return {};
}

std::expected<void, error::Error> write_built(std::string_view kind, const fs::path& path,
                                              std::expected<Bytes, error::Error> bytes) {
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    return write_bytes(kind, path, std::move(*bytes));
}

std::expected<void, error::Error> write_render(const fs::path& folder, std::string_view stem,
                                               const synthesis::Render& render) {
    std::error_code created;
    fs::create_directories(folder, created);
    if (created) {
        return std::unexpected(
            error::Error(error::OutputWrite{kOutputDirectoryKind, folder, created}));
    }
    // Each file is built only once the one before it is on disk.
    if (auto lab = write_score_lab(render_file(folder, stem, "lab"), render.score); !lab) {
        return lab;
    }
    if (auto f0 = write_f0(render_file(folder, stem, "f0"), render.f0); !f0) {
        return f0;
    }
    if (auto mel =
            write_built(kMelKind, render_file(folder, stem, "melspec"), encode_f32_le(render.mel));
        !mel) {
        return mel;
    }
    return write_wav(render_file(folder, stem, "wav"), render.waveform);
}

std::expected<void, error::Error> write_score_lab(const fs::path& path, const score::Score& score) {
    return write_built(kTimingLabelKind, path, timing_lab_bytes(score.labels));
}

std::expected<void, error::Error> write_f0(const fs::path& path, std::span<const float> values) {
    return write_built(kF0Kind, path, encode_f32_le(values));
}

std::expected<void, error::Error> write_wav(const fs::path& path, std::span<const float> samples) {
    return write_built(kWavKind, path, wav_bytes(samples));
}

}  // namespace quorvantel::output
