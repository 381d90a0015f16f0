#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/playback/audio_backend.hpp"

namespace velmora::playback::testing {

// What the fake backend answers. Every host the backend offers lists the
// same devices.
struct FakeScript {
    std::vector<std::string> hosts;
    std::vector<AudioDevice> devices;
    // The index into `devices` of the default output device.
    std::optional<std::size_t> default_device;
    std::optional<std::string> activate_error;
    std::optional<std::string> devices_error;
    std::optional<DeviceFailure> config_error;
    StreamConfig config;
    std::optional<std::string> open_error;
    std::optional<DeviceFailure> start_error;
    // activate throws std::runtime_error.
    bool activate_throws = false;
};

// The stream the player opened, as the test drives it. Pumping plays the
// audio platform's thread.
class FakeStream {
  public:
    // Renders one buffer of `frames` frames in the stream's format and channel
    // count, and returns its samples as their plain values (an i16 sample
    // 32767 as 32767.0). Empty when no started stream is open.
    std::vector<double> pump(std::size_t frames);

    bool open() const;
    bool started() const;
    // Set the moment the player destroyed the stream.
    bool stopped() const;
    const StreamConfig& config() const { return config_; }

    void lose_device() { lost_.store(true); }
    // The player's next look at the device throws std::runtime_error.
    void break_device_check() { check_throws_.store(true); }

  private:
    friend class FakeBackend;
    friend class FakeAudioStream;

    mutable std::mutex mutex_;
    std::optional<RenderCallback> render_;
    StreamConfig config_;
    bool started_ = false;
    bool stopped_ = false;
    std::atomic<bool> lost_{false};
    std::atomic<bool> check_throws_{false};
};

class FakeBackend : public AudioBackend {
  public:
    explicit FakeBackend(FakeScript script) : script_(std::move(script)) {}

    std::vector<std::string> hosts() const override;
    std::expected<void, std::string> activate(const AudioHost& host) override;
    std::expected<std::vector<AudioDevice>, std::string> devices(
        const AudioHost& host) const override;
    std::optional<AudioDevice> default_device(const AudioHost& host) const override;
    std::expected<StreamConfig, DeviceFailure> default_config(
        const AudioDevice& device) const override;
    std::expected<std::unique_ptr<AudioStream>, std::string> open(const AudioDevice& device,
                                                                  const StreamConfig& config,
                                                                  RenderCallback render) override;

    // The last stream opened; null before the first.
    std::shared_ptr<FakeStream> stream() const;
    // The host last activated.
    std::optional<AudioHost> active_host() const;
    // The name of the thread that activated it.
    std::string activating_thread() const;

  private:
    FakeScript script_;
    mutable std::mutex mutex_;
    std::optional<AudioHost> active_;
    std::string activating_thread_;
    std::shared_ptr<FakeStream> stream_;
};

}  // namespace velmora::playback::testing
