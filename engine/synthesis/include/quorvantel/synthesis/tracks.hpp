#pragma once

// The complete tracks of a render: mel values and waveform samples over the
// whole timed score, frame-major, one 10 ms frame at a time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include "quorvantel/error/error.hpp"
#include "velmora/base/bulk_vector.hpp"

namespace quorvantel::synthesis {

// The values of a complete track. Growth leaves new values uninitialised:
// the phrase loops write every frame of a track once, and zeroing hundreds
// of megabytes first would cost as much again.
using TrackValues = velmora::base::BulkVector<float>;

inline constexpr std::size_t kMelBins = 100;
inline constexpr std::size_t kSamplesPerFrame = 480;  // 48 kHz
// A mel value that no sung phrase covers, and the lower limit of every value.
inline constexpr float kMelFloor = -7.0F;
inline constexpr float kMelCeiling = 1.0F;

// Success when a model's output length is the expected one; otherwise
// OutputShape for the model ("melspec", "vocoder") with both lengths.
std::expected<void, error::Error> require_length(std::string_view model, std::size_t actual,
                                                 std::size_t expected);

// A complete mel track: the value of bin b in frame f is at f * 100 + b.
class MelTrack {
  public:
    // The track when `values` holds exactly frames * 100 values.
    static std::expected<MelTrack, error::Error> create(TrackValues values, std::uint64_t frames);

    std::span<const float> values() const { return values_; }
    std::uint64_t frames() const { return frames_; }
    TrackValues take_values() && { return std::move(values_); }

    bool operator==(const MelTrack&) const = default;

  private:
    MelTrack(TrackValues values, std::uint64_t frames)
        : values_(std::move(values)), frames_(frames) {}

    TrackValues values_;
    std::uint64_t frames_ = 0;
};

// A complete mono waveform at 48 kHz: 480 samples per frame.
class WaveformTrack {
  public:
    // The track when `samples` holds exactly frames * 480 samples.
    static std::expected<WaveformTrack, error::Error> create(TrackValues samples,
                                                             std::uint64_t frames);

    std::span<const float> samples() const { return samples_; }
    std::uint64_t frames() const { return frames_; }
    TrackValues take_samples() && { return std::move(samples_); }

    bool operator==(const WaveformTrack&) const = default;

  private:
    WaveformTrack(TrackValues samples, std::uint64_t frames)
        : samples_(std::move(samples)), frames_(frames) {}

    TrackValues samples_;
    std::uint64_t frames_ = 0;
};

}  // namespace quorvantel::synthesis
