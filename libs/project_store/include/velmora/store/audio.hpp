#pragma once

// Audio clips in and around the project file: the clip record, validation,
// the 16-bit FLAC coding of stored clips, the pan law, 16-bit WAV files and
// the engine's stereo mixer.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/base/bulk_vector.hpp"
#include "velmora/store/error.hpp"

namespace velmora::store {

// The role of a stored clip; its text enters the audio id.
class AudioRole {
  public:
    enum Value : std::uint8_t { Stem, Mix, Reference };

    constexpr AudioRole() = default;
    constexpr AudioRole(Value value) : value_(value) {}  // NOLINT: implicit by design
    constexpr Value value() const { return value_; }

    // "stem", "mix" or "reference", compared exactly; anything else is
    // `Invalid` "unknown audio role `TEXT`".
    static std::expected<AudioRole, StoreError> parse(std::string_view text);
    std::string_view text() const;

    constexpr bool operator==(const AudioRole&) const = default;

  private:
    Value value_ = Stem;
};

// One stored clip as loaded back.
struct AudioTrack {
    std::string audio_id;  // 64 lower-case hex digits
    std::string track_id;
    AudioRole role;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
    std::string metadata_ron;
    std::vector<float> samples;  // interleaved, frames * channels values
    bool operator==(const AudioTrack&) const = default;
};

// A stored clip as its row holds it, the FLAC stream left coded: what a
// copy into another project file takes, byte for byte.
struct StoredClip {
    std::string audio_id;
    std::string track_id;
    AudioRole role;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
    std::string metadata_ron;
    std::vector<std::uint8_t> flac;
    bool operator==(const StoredClip&) const = default;
};

// Which clip a stored row holds, without its samples.
struct AudioEntry {
    std::string audio_id;
    std::string track_id;
    std::string metadata_ron;  // a stem's: the stem key it was rendered under
    bool operator==(const AudioEntry&) const = default;
};

// Rate not 0, 1 or 2 channels, whole frames, every sample finite; checked in
// that order. Any length (empty included) and any non-zero rate pass.
std::expected<void, StoreError> validate_audio(std::uint32_t sample_rate, std::uint16_t channels,
                                               std::span<const float> samples);

// The highest sample rate a FLAC clip is encoded at.
inline constexpr std::uint32_t kMaxFlacSampleRate = 96000;

// The most threads a FLAC stream is encoded on.
inline constexpr std::uint32_t kMaxFlacThreads = 12;

// The threads encode_flac codes a stream's blocks on: one per processor, at
// most kMaxFlacThreads (and never more than the stream has blocks).
std::uint32_t flac_encoder_threads();

// Makes every later encode_flac in this process run on `threads` threads (at
// most kMaxFlacThreads; 0 restores the default), so that benchmarks and tests
// can compare thread counts through the store. Not for use while encoding.
void set_flac_encoder_threads(std::uint32_t threads);

// A coded FLAC stream.
using FlacBytes = base::BulkVector<std::uint8_t>;

// One 16-bit FLAC stream of the samples (each converted by
// base::Pcm16Rule::Clip: 32767 times the sample clipped to [-1, 1], ties to
// even), padded with silence to at least 16 frames, in fixed blocks of 4096
// frames, MD5 signature included. On more than one of
// flac_encoder_threads() threads, runs of blocks are coded side by side
// while the caller computes the MD5. The bytes depend only on the samples,
// rate and channel count (and the FLAC library), not on the number of
// threads. Failures are `Invalid` "FLAC config: ...", "FLAC encode: ..." or
// "FLAC write: ...".
std::expected<FlacBytes, StoreError> encode_flac(std::span<const float> samples,
                                                 std::uint32_t sample_rate, std::uint16_t channels);

struct DecodedFlac {
    std::vector<float> samples;  // interleaved; at most keep_frames frames
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;  // frames in the whole stream, kept or not
    bool operator==(const DecodedFlac&) const = default;
};

// Decodes a whole FLAC stream held in memory (STREAMINFO required, 1 or 2
// channels, 1 to 32 bits; MD5 not compared), each value v as v / 2^(bits-1).
// Every frame is decoded and checked, but only the first `keep_frames` frames
// are kept, so a small stream cannot make the caller hold more than it
// expects. A long stream of fixed-size blocks (as encode_flac writes) is
// decoded in runs of frames side by side, taken only when every run decoded
// cleanly and they join up sample for sample; otherwise one decoder decodes
// it. A failure is the decoder's description.
std::expected<DecodedFlac, std::string> decode_flac(
    std::span<const std::uint8_t> flac,
    std::uint64_t keep_frames = std::numeric_limits<std::uint64_t>::max());

// The constant-power pan law: (gain * cos t, gain * sin t) with
// t = (clamp(pan, -1, 1) + 1) * pi/4, in 32-bit floats. A NaN pan stays NaN.
std::pair<float, float> pan_gains(float gain, float pan);

// Writes the interleaved samples as a 16-bit PCM WAV file at 48000 Hz, each
// converted as encode_flac converts it (base::write_wav). The
// file is written to a temporary sibling whose name is new to the folder
// ("<target>.<16 hex digits>.tmp", created exclusively), synced and renamed
// over `path`; on every failure the target is untouched and the sibling is
// removed. A target that names no file, or exists and is not a regular file,
// is refused with `Io` before anything is created; a rename failure is `Io`;
// every other failure is `Invalid`.
std::expected<void, StoreError> write_pcm_wav(const std::filesystem::path& path,
                                              std::span<const float> samples,
                                              std::uint16_t channels);
std::expected<void, StoreError> export_mono_wav(const std::filesystem::path& path,
                                                std::span<const float> samples);

// A WAV file's samples as 32-bit floats (integer PCM scaled by 2^(bits-1),
// 8-bit centred first; 32-bit IEEE float unchanged), with its rate and
// channel count as declared. Header failures read "WAV decode: ...";
// failures while reading samples carry the reader's text alone.
// Audio files read from outside the project (references, WAV files decoded
// by path) larger than this are refused; a stream is read no further.
inline constexpr std::uintmax_t kMaxAudioFileBytes = std::uintmax_t{1} << 30;

struct DecodedWav {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    bool operator==(const DecodedWav&) const = default;
};
std::expected<DecodedWav, StoreError> decode_wav(const std::filesystem::path& path);
std::expected<DecodedWav, StoreError> decode_wav_bytes(std::string_view bytes);

// One track's contribution to the mix; borrowed for the call.
struct MixInput {
    std::string_view track_id;
    std::span<const float> samples;  // interleaved
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    float gain = 1.0f;
    float pan = 0.0f;
    std::int64_t offset_frames = 0;  // where the input starts, in 48 kHz frames
    bool mute = false;
    bool solo = false;
};

struct StereoMix {
    std::vector<float> samples;  // interleaved stereo at 48 kHz
    float peak = 0.0f;           // largest absolute value, NaN ignored
    bool exceeds_full_scale = false;
    bool operator==(const StereoMix&) const = default;
};

// The sample rate of every mix.
inline constexpr std::uint32_t kMixSampleRate = 48000;

// Mixes the taking-part inputs (unmuted, and soloed when some unmuted input
// is soloed), each validated and linearly resampled to 48 kHz stereo, with
// its gain, pan and offset; then applies the master gain. Nothing is clipped.
std::expected<StereoMix, StoreError> mix_stereo(std::span<const MixInput> inputs,
                                                float master_gain);

// Writes interleaved stereo samples as a 2-channel WAV file through
// write_pcm_wav; an odd count fails before anything is touched. A destination
// that is the project file `project` (the same file, or the same path once
// resolved) or one of its "-wal", "-shm" and "-journal" files is refused with
// `Io`, leaving everything untouched.
std::expected<void, StoreError> export_stereo_wav(const std::filesystem::path& path,
                                                  std::span<const float> samples,
                                                  const std::filesystem::path& project);

}  // namespace velmora::store
