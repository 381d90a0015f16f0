/*
 * Writes float samples as 16-bit PCM WAV files and decodes WAV bytes back into floats. The writing
 * path checks the header fields and then the target, fills a temporary file beside the target and
 * renames it over the target, so a failure at an earlier step leaves the target as it was. The
 * decoding path walks the RIFF chunks first and only then converts samples, because the data chunk
 * may come before the format that describes it. Failures on both paths come back as StoreError
 * values with a readable text.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <system_error>

#include "store_internal.hpp"
#include "velmora/base/checked.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/wav.hpp"
#include "velmora/store/audio.hpp"

namespace velmora::store {

namespace {

constexpr std::uint32_t kWavRate = 48000;

std::string system_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// A temporary file beside a target, written with the system's calls so that
// every failure carries the system's own description.
// Its name is new to the folder (created exclusively, never through a link),
// so that no two writers share it; it is removed unless it was renamed over
// its target.
class WavFile {
  public:
    WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    // Runs on both outcomes. After a successful commit both members are already reset and nothing
    // happens; after a failure the descriptor, if still open, is closed and the temporary name is
    // removed.
    ~WavFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }

    std::expected<void, StoreError> create_beside(const std::filesystem::path& target) {
        // Only a name collision is worth another attempt, with a fresh tag. Any other error, such
        // as a missing folder, would come back on each attempt and is reported at once.
        for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
            // The name is appended to the whole target path, so `a.wav` becomes `a.wav.<16 hex
            // digits>.tmp` in the same folder. Staying in one folder keeps the later rename within
            // one file system, where it replaces the target in a single step.
            std::filesystem::path path = target;
            path += fmt::format(".{:016x}.tmp", temp_tag());
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                // Stored only after the open succeeded. Were it set earlier, a collision would
                // make the destructor delete the file of the writer that owns that name.
                path_ = std::move(path);
                return {};
            }
            if (errno != EEXIST) {
                return failure(errno);
            }
        }
        return failure(EEXIST);
    }

    int fd() const { return fd_; }

    // Syncs the contents to stable storage, closes the file and renames it
    // over `target`; only then is it no longer removed.
    std::expected<void, StoreError> commit(const std::filesystem::path& target) {
        // Must follow a successful create_beside, which sets both the descriptor and the path used
        // here.
        if (::fsync(fd_) != 0) {
            return failure(errno);
        }
        // The member is cleared before the close, so that the destructor does not close the same
        // number again when the close reports an error. By then the number may belong to a file
        // opened by another thread.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            return failure(errno);
        }
        std::error_code ec;
        std::filesystem::rename(path_, target, ec);
        if (ec) {
            return std::unexpected(StoreError::io(ec));
        }
        // The temporary name no longer exists after the rename; emptying the path tells the
        // destructor that there is nothing to remove.
        path_.clear();
        return {};
    }

  private:
    static constexpr int kCreateAttempts = 100;

    // A name part that differs between processes, threads and calls.
    static std::uint64_t temp_tag() {
        // The counter is shared by all threads and separates calls, while the engine is seeded
        // once per thread. The process id is mixed in because a forked child inherits the state of
        // both. Equal tags remain possible, which the exclusive open in create_beside handles.
        static std::atomic<std::uint64_t> counter{0};
        thread_local std::mt19937_64 random{std::random_device{}()};
        const auto now =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return random() ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ now ^
               counter.fetch_add(1, std::memory_order_relaxed);
    }

    static std::unexpected<StoreError> failure(int error) {
        return std::unexpected(StoreError::invalid(system_text(error)));
    }

    int fd_ = -1;
    std::filesystem::path path_;  // empty once renamed over its target
};

// Refuses, before anything is created, a target that has no file name or
// that exists and is not a regular file (a folder, a device, a pipe): a
// rename over it would replace what it is.
std::expected<void, StoreError> check_target(const std::filesystem::path& path) {
    // A path such as `songs/` ends in a separator and has an empty file name, so there is nothing
    // to rename over.
    if (!path.has_filename()) {
        return std::unexpected(StoreError::io(std::make_error_code(std::errc::invalid_argument),
                                              fmt::format("{} names no file", path.string())));
    }
    if (auto replaceable = base::check_replaceable(path); !replaceable) {
        return std::unexpected(
            StoreError::io(replaceable.error().cause, replaceable.error().display()));
    }
    return {};
}

// The store's text for a failure of the WAV writer; the system's own errors
// carry the system's description.
std::unexpected<StoreError> wav_failure(std::error_code error, std::size_t samples,
                                        std::uint16_t channels) {
    // Error values are numbered separately in each category, so the category has to be compared
    // before the value may be cast to WavErrc.
    if (error.category() != base::wav_category()) {
        return std::unexpected(StoreError::invalid(error.message()));
    }
    switch (static_cast<base::WavErrc>(error.value())) {
        case base::WavErrc::NoChannels:
            return std::unexpected(StoreError::invalid("WAV needs at least one channel"));
        case base::WavErrc::ByteRateOverflow:
            return std::unexpected(
                StoreError::invalid(base::OverflowError{"WAV byte rate"}.display()));
        // The block align field has 16 bits: two-byte samples over 40000 channels would need 80000
        // bytes per frame, past the limit of 65535.
        case base::WavErrc::BlockAlignOverflow:
            return std::unexpected(
                StoreError::invalid(base::OverflowError{"WAV block align"}.display()));
        case base::WavErrc::DataChunkOverflow:
        case base::WavErrc::RiffChunkOverflow:
            return std::unexpected(
                StoreError::invalid(base::OverflowError{"WAV data length"}.display()));
        case base::WavErrc::NonFiniteSample:
            return std::unexpected(StoreError::invalid("WAV contains non-finite sample"));
        case base::WavErrc::NotFrameAligned:
            return std::unexpected(StoreError::invalid(fmt::format(
                "WAV sample count {} is not a multiple of {} channels", samples, channels)));
    }
    // Reached by a writer error that has no case above; it keeps the writer's own message.
    return std::unexpected(StoreError::invalid(error.message()));
}

}  // namespace

std::expected<void, StoreError> write_pcm_wav(const std::filesystem::path& path,
                                              std::span<const float> samples,
                                              std::uint16_t channels) {
    const base::WavFormat format{channels, kWavRate, base::Pcm16Rule::Clip};
    // The header's fields are checked before anything is created: a length
    // past 32 bits would otherwise wrap into a file that claims less audio
    // than it holds.
    if (auto header = base::wav_header(format, samples.size()); !header) {
        return wav_failure(header.error(), samples.size(), channels);
    }
    // The macro returns early with the error, so no temporary file exists yet when the target is
    // refused.
    VELMORA_TRY_VOID(check_target(path));
    WavFile file;
    VELMORA_TRY_VOID(file.create_beside(path));
    // An early return from here on destroys `file`, which removes the partly written temporary and
    // leaves the target alone.
    if (auto written = base::write_wav(file.fd(), samples, format); !written) {
        return wav_failure(written.error(), samples.size(), channels);
    }
    // Synced before the rename, so that a crash cannot leave an empty file
    // where a complete one stood.
    return file.commit(path);
}

std::expected<void, StoreError> export_mono_wav(const std::filesystem::path& path,
                                                std::span<const float> samples) {
    return write_pcm_wav(path, samples, 1);
}

namespace {

// Assembled byte by byte, low byte first, so the result depends neither on the host's byte order
// nor on the pointer's alignment. The bytes 0x80 0xBB give 0xBB80, which is 48000.
std::uint16_t get_u16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

// Each byte is widened to 32 unsigned bits before its shift; as a promoted int, a top byte of 0x80
// or more would be shifted into the sign bit.
std::uint32_t get_u32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

std::unexpected<StoreError> header_failure(std::string_view text) {
    return std::unexpected(StoreError::invalid(fmt::format("WAV decode: {}", text)));
}

std::unexpected<StoreError> sample_failure(std::string text) {
    return std::unexpected(StoreError::invalid(std::move(text)));
}

// The tail shared by the sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE.
constexpr std::array<std::uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The decoder's own view of a fmt chunk, distinct from base::WavFormat, which the writing side
// uses. For an extensible chunk `format` holds the tag taken from the sub-format, so later code
// has two cases to tell apart.
struct WavFormat {
    std::uint16_t format = 0;  // kFormatPcm or kFormatFloat
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits = 0;
};

// Expects `size` readable bytes at `chunk`, which the caller ensures by comparing the chunk's size
// with the bytes left. The byte rate and block align at offsets 8 to 13 are skipped, as the sample
// width is worked out from the bits instead.
std::expected<WavFormat, StoreError> parse_format(const std::uint8_t* chunk, std::uint32_t size) {
    if (size < 16) {
        return header_failure("fmt chunk is too short");
    }
    WavFormat format;
    format.format = get_u16(chunk);
    format.channels = get_u16(chunk + 2);
    format.sample_rate = get_u32(chunk + 4);
    format.bits = get_u16(chunk + 14);
    if (format.format == kFormatExtensible) {
        // The extension adds a 2-byte length at offset 16 and at least 22 bytes after it, hence 16
        // + 2 + 22 = 40.
        if (size < 40 || get_u16(chunk + 16) < 22) {
            return header_failure("extensible fmt chunk is too short");
        }
        // The first two bytes of the GUID carry the actual format tag and the other 14 are the
        // shared tail, so the tail must match before the tag means anything.
        const std::uint8_t* guid = chunk + 24;
        if (std::memcmp(guid + 2, kGuidTail.data(), kGuidTail.size()) != 0) {
            return header_failure("unsupported extensible sub-format");
        }
        format.format = get_u16(guid);
    }
    if (format.format != kFormatPcm && format.format != kFormatFloat) {
        return header_failure(fmt::format("unsupported format tag {}", format.format));
    }
    if (format.channels == 0) {
        return header_failure("no channels");
    }
    // A zero here would make the sample width zero, and the decoder later takes a remainder by
    // that width.
    if (format.bits == 0) {
        return header_failure("zero bits per sample");
    }
    return format;
}

}  // namespace

// The RIFF length at bytes 4 to 7 is not consulted; bounds come from the size of `text`. Chunks
// after the point where both fmt and data are known are not looked at.
std::expected<DecodedWav, StoreError> decode_wav_bytes(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0) {
        return header_failure("no RIFF tag found");
    }
    if (std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return header_failure("no WAVE tag found");
    }

    std::optional<WavFormat> format;
    std::optional<std::size_t> data_start;
    std::uint64_t data_size = 0;
    std::size_t position = 12;
    // Chunks are walked until both the format and the data are known; sizes
    // are checked against the file before anything is read.
    while (!(format && data_start)) {
        // `position` never exceeds `size`, so the subtraction cannot wrap. Fewer than 8 bytes
        // cannot hold a chunk's tag and length.
        if (size - position < 8) {
            if (!format) {
                return header_failure("no fmt chunk");
            }
            return header_failure("no data chunk");
        }
        const std::uint8_t* header = bytes + position;
        const std::uint32_t chunk_size = get_u32(header + 4);
        const std::size_t body = position + 8;
        const std::size_t left = size - body;
        if (std::memcmp(header, "data", 4) == 0) {
            if (data_start) {
                return header_failure("more than one data chunk");
            }
            data_start = body;
            data_size = chunk_size;
            // Nothing can be found behind a chunk that overruns the file. With the format known,
            // the walk stops and the checks after the loop report the problem, an unsupported
            // sample format taking precedence over truncation.
            if (chunk_size > left) {
                if (!format) {
                    return header_failure("data chunk runs past the end of the file");
                }
                break;
            }
        } else {
            if (chunk_size > left) {
                return header_failure("chunk runs past the end of the file");
            }
            if (std::memcmp(header, "fmt ", 4) == 0) {
                if (format) {
                    return header_failure("more than one fmt chunk");
                }
                VELMORA_TRY(format, parse_format(bytes + body, chunk_size));
            }
        }
        // Chunks are padded to an even size; a missing pad at the end is accepted.
        const std::size_t padded = std::size_t{chunk_size} + (chunk_size & 1U);
        // Compared with the bytes left rather than added first, so `position` stops at the end of
        // the file at the latest. A 5-byte chunk moves it by 6.
        position = padded >= left ? size : body + padded;
    }

    DecodedWav wav;
    wav.sample_rate = format->sample_rate;
    wav.channels = format->channels;
    const unsigned bits = format->bits;
    // Rounds up to whole bytes: 12 bits take 2 bytes and 24 bits take 3.
    const std::size_t width = (bits + 7) / 8;
    // Floats must have exactly 32 bits, while integers may take up to 4 bytes, the most that fit
    // the 32-bit value below.
    if (format->format == kFormatFloat ? bits != 32 : width > 4) {
        return sample_failure(fmt::format("unsupported sample format: {}-bit {}", bits,
                                          format->format == kFormatFloat ? "float" : "integer"));
    }
    const std::size_t available = size - *data_start;
    if (data_size > available) {
        return sample_failure("WAV sample data is truncated");
    }
    if (data_size % width != 0) {
        return sample_failure("WAV sample data ends inside a sample");
    }
    const std::size_t count = static_cast<std::size_t>(data_size) / width;
    wav.samples.resize(count);
    const std::uint8_t* in = bytes + *data_start;
    if (format->format == kFormatFloat) {
        for (std::size_t i = 0; i < count; ++i) {
            // The integer is read in the file's byte order and its bits are then copied into the
            // float, with no numeric conversion.
            const std::uint32_t raw = get_u32(in + 4 * i);
            std::memcpy(&wav.samples[i], &raw, sizeof(float));
        }
        return wav;
    }
    // Full scale is 2 to the power of bits - 1. For 16 bits that is 32768, so -32768 becomes -1.0
    // and 32767 falls just short of 1.0.
    const float scale = std::ldexp(1.0f, static_cast<int>(bits) - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* sample = in + width * i;
        std::int32_t value = 0;
        // One-byte samples are unsigned in WAV, with silence at 128; wider ones are signed.
        if (width == 1) {
            value = static_cast<std::int32_t>(sample[0]) - 128;
        } else {
            std::uint32_t raw = 0;
            for (std::size_t b = 0; b < width; ++b) {
                raw |= static_cast<std::uint32_t>(sample[b]) << (8 * b);
            }
            // Moves the sample's sign bit up to bit 31 and back, which fills the upper bits with
            // the sign. For 24 bits the shift is 8: 0x00FFFFFF becomes 0xFFFFFF00 and then -1.
            const unsigned shift = static_cast<unsigned>(32 - 8 * width);
            value = static_cast<std::int32_t>(raw << shift) >> shift;
        }
        wav.samples[i] = static_cast<float>(value) / scale;
    }
    return wav;
}

std::expected<DecodedWav, StoreError> decode_wav(const std::filesystem::path& path) {
    // The size limit is handed to the reader, and a read failure carries the same `WAV decode:`
    // prefix as a malformed header.
    auto bytes = base::read_file(path, kMaxAudioFileBytes);
    if (!bytes) {
        return header_failure(bytes.error().display());
    }
    return decode_wav_bytes(*bytes);
}

}  // namespace velmora::store
