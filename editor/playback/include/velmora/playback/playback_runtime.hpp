#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "velmora/playback/audio_backend.hpp"
#include "velmora/playback/audio_output_config.hpp"
#include "velmora/playback/playback_error.hpp"
#include "velmora/playback/playback_shared.hpp"

namespace velmora::playback {

// The output side of the player: one started stream on the chosen device,
// rendering the shared state through a StreamState. Lives on the playback
// thread; destroying it stops the stream.
class PlaybackRuntime {
  public:
    // Chooses the host and device (choose_output) and reads the device's
    // default configuration; publishes an empty track set with no mix entries
    // and fresh meters; builds the stream for f32, i16 or u16 (any other
    // format is DeviceConfig "unsupported output sample format {name}", a
    // build failure Stream with the library's text); and starts it (Stream:
    // "the device associated with the stream is no longer available" or "A
    // backend-specific error has occurred: {description}"). On failure
    // nothing is left running.
    [[nodiscard]] static std::expected<PlaybackRuntime, PlaybackError> open(
        AudioBackend& backend, const AudioOutputConfig& config,
        const std::shared_ptr<PlaybackShared>& shared);

    PlaybackRuntime(PlaybackRuntime&&) noexcept = default;
    PlaybackRuntime& operator=(PlaybackRuntime&&) noexcept = default;

    std::uint32_t sample_rate() const { return sample_rate_; }

    // Once the device is lost, prints "audio stream error: the device
    // associated with the stream is no longer available" and a line end to
    // standard error, the first time only.
    void report_device_lost();

  private:
    PlaybackRuntime(std::unique_ptr<AudioStream> stream, std::uint32_t sample_rate)
        : stream_(std::move(stream)), sample_rate_(sample_rate) {}

    std::unique_ptr<AudioStream> stream_;
    std::uint32_t sample_rate_ = 0;
    bool lost_reported_ = false;
};

}  // namespace velmora::playback
