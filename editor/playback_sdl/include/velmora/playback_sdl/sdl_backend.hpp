#pragma once

// The audio backend over SDL2: its drivers as hosts (never "disk" or "dummy"), one driver per
// process behind one mutex, float streams that SDL converts to the device's format.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/playback/audio_backend.hpp"

namespace velmora::playback_sdl {

// SDL's audio subsystem as this process runs it; shared with the streams.
class SdlAudio;

// The audio backend over SDL2's audio subsystem.
//
// Hosts are SDL's audio drivers, except "disk" and "dummy" (the disk driver
// writes an endless raw file into the working folder, or to a path given as
// the device); they are reached only as the default host, through
// SDL_AUDIODRIVER. SDL runs one driver per process: activate quits the
// running driver and starts the host's, and a host that is not the running
// driver lists no devices. The default device is opened without a name, and
// carries none. Its configuration is SDL's default device format (2 channels
// at 48000 Hz when SDL cannot tell); a named device's is its own. Streams are
// always 32-bit float requests with no changes allowed, so SDL converts to
// the device's format itself, in SDL's default buffer size.
//
// One mutex guards every SDL audio call but the render callback's, so the
// settings page (UI thread) and the player (playback thread) may call at
// once. Make one backend per process; its destructor shuts SDL's audio down
// once every stream it opened is gone.
class SdlBackend final : public playback::AudioBackend {
  public:
    SdlBackend();
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    std::vector<std::string> hosts() const override;
    std::expected<void, std::string> activate(const playback::AudioHost& host) override;
    std::expected<std::vector<playback::AudioDevice>, std::string> devices(
        const playback::AudioHost& host) const override;
    std::optional<playback::AudioDevice> default_device(
        const playback::AudioHost& host) const override;
    std::expected<playback::StreamConfig, playback::DeviceFailure> default_config(
        const playback::AudioDevice& device) const override;
    std::expected<std::unique_ptr<playback::AudioStream>, std::string> open(
        const playback::AudioDevice& device, const playback::StreamConfig& config,
        playback::RenderCallback render) override;

  private:
    std::shared_ptr<SdlAudio> audio_;
};

}  // namespace velmora::playback_sdl
