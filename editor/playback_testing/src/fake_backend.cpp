/*
 * Answers audio backend calls from a fixed script and lets a test render buffers by hand instead
 * of a platform thread. Opening a stream creates one shared state: the player's FakeAudioStream
 * starts and ends it, while the test reaches the same state through the backend's stream().
 * Pumping yields samples only after start and before the stream is destroyed or its device lost.
 * The stream's mutex covers its callback and flags; the backend's covers the records of the last
 * activation and the last stream.
 */
#include "velmora/playback/testing/fake_backend.hpp"

#include <stdexcept>

#include "velmora/base/thread.hpp"

namespace velmora::playback::testing {

class FakeAudioStream : public AudioStream {
  public:
    explicit FakeAudioStream(std::shared_ptr<FakeStream> state, std::optional<DeviceFailure> fail)
        : state_(std::move(state)), start_error_(std::move(fail)) {}

    ~FakeAudioStream() override {
        std::lock_guard lock(state_->mutex_);  // waits for a pump under way
        // Releases what the callback captured even if a test still holds the state, and makes
        // later pumps return empty.
        state_->render_.reset();
        state_->stopped_ = true;
    }

    // A scripted failure returns before started_ is set, so the state stays visible to the test
    // but cannot be pumped.
    std::expected<void, DeviceFailure> start() override {
        if (start_error_) {
            return std::unexpected(*start_error_);
        }
        std::lock_guard lock(state_->mutex_);
        state_->started_ = true;
        return {};
    }

    bool device_lost() const override {
        if (state_->check_throws_.load()) {
            throw std::runtime_error("fake device check throws");
        }
        return state_->lost_.load();
    }

  private:
    std::shared_ptr<FakeStream> state_;
    std::optional<DeviceFailure> start_error_;
};

namespace {

template <class Sample>
std::vector<double> render_buffer(std::move_only_function<void(std::span<Sample>)>& render,
                                  std::size_t count) {
    // Value-initialised, so samples the callback leaves unwritten read as zero.
    std::vector<Sample> buffer(count);
    render(buffer);
    return {buffer.begin(), buffer.end()};
}

}  // namespace

std::vector<double> FakeStream::pump(std::size_t frames) {
    // Held through the callback, which therefore must not call open(), started() or stopped() or
    // destroy the stream: the mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (!render_ || !started_ || lost_.load()) {
        return {};
    }
    // Samples across all channels: 480 frames of 2 channels give 960.
    const std::size_t count = frames * config_.channels;
    return std::visit([&](auto& render) { return render_buffer(render, count); }, *render_);
}

bool FakeStream::open() const {
    std::lock_guard lock(mutex_);
    return render_.has_value();
}

bool FakeStream::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool FakeStream::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::vector<std::string> FakeBackend::hosts() const {
    return script_.hosts;
}

std::expected<void, std::string> FakeBackend::activate(const AudioHost& host) {
    if (script_.activate_throws) {
        throw std::runtime_error("fake activate throws");
    }
    if (script_.activate_error) {
        return std::unexpected(*script_.activate_error);
    }
    // Reached only on success, so a scripted failure keeps the previous host and thread name.
    std::lock_guard lock(mutex_);
    active_ = host;
    activating_thread_ = base::current_thread_name();
    return {};
}

std::expected<std::vector<AudioDevice>, std::string> FakeBackend::devices(const AudioHost&) const {
    if (script_.devices_error) {
        return std::unexpected(*script_.devices_error);
    }
    return script_.devices;
}

std::optional<AudioDevice> FakeBackend::default_device(const AudioHost&) const {
    // An index past the list counts as no default: with 2 devices, index 2 gives nullopt.
    if (!script_.default_device || *script_.default_device >= script_.devices.size()) {
        return std::nullopt;
    }
    AudioDevice device = script_.devices[*script_.default_device];
    // Set on the copy only; devices() still returns the script's own flags.
    device.is_default = true;
    return device;
}

std::expected<StreamConfig, DeviceFailure> FakeBackend::default_config(const AudioDevice&) const {
    if (script_.config_error) {
        return std::unexpected(*script_.config_error);
    }
    return script_.config;
}

std::expected<std::unique_ptr<AudioStream>, std::string> FakeBackend::open(
    const AudioDevice&, const StreamConfig& config, RenderCallback render) {
    if (script_.open_error) {
        return std::unexpected(*script_.open_error);
    }
    // Filled before it is published under the lock, so stream() never hands out a state without
    // its callback and config.
    auto state = std::make_shared<FakeStream>();
    state->render_ = std::move(render);
    state->config_ = config;
    {
        std::lock_guard lock(mutex_);
        stream_ = state;
    }
    return std::make_unique<FakeAudioStream>(std::move(state), script_.start_error);
}

std::shared_ptr<FakeStream> FakeBackend::stream() const {
    std::lock_guard lock(mutex_);
    return stream_;
}

std::string FakeBackend::activating_thread() const {
    std::lock_guard lock(mutex_);
    return activating_thread_;
}

std::optional<AudioHost> FakeBackend::active_host() const {
    std::lock_guard lock(mutex_);
    return active_;
}

}  // namespace velmora::playback::testing
