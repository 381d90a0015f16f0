#include "quorvantel/output/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "velmora/base/checked.hpp"
#include "velmora/base/finite.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/base/wav.hpp"

namespace quorvantel::output {

namespace fs = std::filesystem;
namespace base = velmora::base;

static_assert(std::endian::native == std::endian::little,
              "the float and PCM files are written as the host's bytes");

namespace {

constexpr std::uint32_t kWavSampleRate = 48000;
// The engine's WAV files: mono, with its gain and ceiling.
constexpr base::WavFormat kWavFormat{1, kWavSampleRate, base::Pcm16Rule::Headroom};

constexpr std::size_t kLabLineReserve = 64;
constexpr std::size_t kMaxI64Digits = 20;

std::unexpected<error::Error> overflow(std::string_view operation) {
    return std::unexpected(error::Error(error::ArithmeticOverflow{operation}));
}

// A buffer of `size` bytes; false when the allocation is refused.
template <class Buffer>
bool allocate(Buffer& bytes, std::size_t size) {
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

std::unexpected<error::Error> non_finite_sample() {
    return std::unexpected(error::Error(error::NonFiniteOutput{"pcm16 conversion"}));
}

fs::path render_file(const fs::path& folder, std::string_view stem, std::string_view extension) {
    std::string name(stem);
    name += '.';
    name += extension;
    return folder / name;
}

// The size of the WAV file of `samples`: its failures come in the order the
// conversion meets them, so a non-finite sample is the first even when the
// file is too long for its header.
std::expected<std::size_t, error::Error> wav_size(std::span<const float> samples) {
    auto data_size = base::checked_mul(samples.size(), std::size_t{2}, "allocating pcm16 output");
    if (!data_size) {
        return overflow("allocating pcm16 output");
    }
    if (auto header = base::wav_header(kWavFormat, samples.size()); !header) {
        if (!base::all_finite(samples)) {
            return non_finite_sample();
        }
        return overflow(header.error() == base::WavErrc::DataChunkOverflow
                            ? "sizing WAV data chunk"
                            : "sizing WAV RIFF chunk");
    }
    auto total = base::checked_add(*data_size, base::kWavHeaderBytes, "allocating WAV output");
    if (!total) {
        return overflow("allocating WAV output");
    }
    return *total;
}

// The whole WAV file in a buffer of its own size, filled once.
std::expected<Bytes, error::Error> wav_file(std::span<const float> samples) {
    auto total = wav_size(samples);
    if (!total) {
        return std::unexpected(std::move(total.error()));
    }
    Bytes out;
    if (!allocate(out, *total)) {
        return overflow("allocating WAV output");
    }
    // With a header that fits, a non-finite sample is the only failure.
    if (!base::encode_wav(samples, kWavFormat, out)) {
        return non_finite_sample();
    }
    return out;
}

std::expected<void, error::Error> write_file_bytes(std::string_view kind, const fs::path& path,
                                                   std::span<const std::uint8_t> bytes) {
    auto written = base::write_file(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
        return std::unexpected(error::Error(error::OutputWrite{kind, path, written.error().cause}));
    }
    return {};
}

// A float file written straight from the values, which are already the
// file's bytes on a little-endian host: one write, no copy.
std::expected<void, error::Error> write_f32_file(std::string_view kind, const fs::path& path,
                                                 std::span<const float> values) {
    if (!base::checked_mul(values.size(), sizeof(float), "encoding little-endian f32 output")) {
        return overflow("encoding little-endian f32 output");
    }
    return write_file_bytes(
        kind, path,
        std::span(reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()));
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
    return wav_file(samples);
}

std::expected<void, error::Error> write_bytes(std::string_view kind, const fs::path& path,
                                              Bytes bytes) {
    const Bytes owned = std::move(bytes);
    return write_file_bytes(kind, path, owned);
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
    if (auto mel = write_f32_file(kMelKind, render_file(folder, stem, "melspec"), render.mel);
        !mel) {
        return mel;
    }
    return write_wav(render_file(folder, stem, "wav"), render.waveform);
}

std::expected<void, error::Error> write_score_lab(const fs::path& path, const score::Score& score) {
    return write_built(kTimingLabelKind, path, timing_lab_bytes(score.labels));
}

std::expected<void, error::Error> write_f0(const fs::path& path, std::span<const float> values) {
    return write_f32_file(kF0Kind, path, values);
}

// Every sample is checked before the file is opened, so that a failing
// conversion leaves any earlier file as it was; the file is then converted
// and written through one small buffer instead of a copy of the whole file,
// whose fresh pages would cost more to fault in than the conversion itself.
std::expected<void, error::Error> write_wav(const fs::path& path, std::span<const float> samples) {
    if (auto total = wav_size(samples); !total) {
        return std::unexpected(std::move(total.error()));
    }
    if (!base::all_finite(samples)) {
        return non_finite_sample();
    }
    const auto failed = [&](std::error_code cause) {
        return std::unexpected(error::Error(error::OutputWrite{kWavKind, path, cause}));
    };
    base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        return failed(std::error_code(errno, std::generic_category()));
    }
    if (auto written = base::write_wav(fd.get(), samples, kWavFormat); !written) {
        return failed(written.error());
    }
    // A failing close may report a write error that write did not.
    if (::close(fd.release()) != 0) {
        return failed(std::error_code(errno, std::generic_category()));
    }
    return {};
}

}  // namespace quorvantel::output
