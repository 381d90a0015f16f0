/*
 * Connects the playback interfaces to SDL2. The backend's public calls take the mutex in a shared
 * SdlAudio, which tracks the activated host, and then talk to SDL; a host has to be activated
 * before devices or configurations can be had. Opening a device yields a stream that owns the
 * render callback and a share of SdlAudio, so SDL's audio shuts down only after the backend and
 * its streams are gone. Sound itself flows the other way: SDL's thread calls feed, which passes
 * the buffer to the callback without the mutex.
 */
#include "velmora/playback_sdl/sdl_backend.hpp"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <string_view>

namespace velmora::playback_sdl {

using playback::AudioDevice;
using playback::AudioHost;
using playback::DeviceFailure;
using playback::RenderCallback;
using playback::SampleFormat;
using playback::StreamConfig;

namespace {

// Drivers never offered as hosts: they write files or play nothing.
bool is_hidden_driver(std::string_view name) {
    return name == "disk" || name == "dummy";
}

// The configuration used when SDL cannot tell.
constexpr std::uint16_t kFallbackChannels = 2;
constexpr std::uint32_t kFallbackRate = 48000;

// Falls back as a pair: a spec with 6 channels but a frequency of 0 gives 2 channels at 48000, not
// a mixture. The format is F32 whatever the spec says.
StreamConfig f32_config(const SDL_AudioSpec* spec) {
    StreamConfig config{kFallbackChannels, kFallbackRate, SampleFormat::F32};
    if (spec != nullptr && spec->channels > 0 && spec->freq > 0) {
        config.channels = spec->channels;
        config.sample_rate = static_cast<std::uint32_t>(spec->freq);
    }
    return config;
}

// Copied into a string at once, because SDL owns the buffer and a later error may overwrite it.
std::string sdl_error() {
    return SDL_GetError();
}

// SDL's audio thread: one buffer of `len` bytes in the callback's format.
void SDLCALL feed(void* user, Uint8* bytes, int len) {
    // Must not take the SdlAudio mutex: a closing stream holds it while SDL waits for this
    // callback to return, so locking here would deadlock.
    auto& render = *static_cast<RenderCallback*>(user);
    // The callback gets a count of samples, not bytes or frames: 2048 bytes of float are 512
    // samples, or 256 stereo frames.
    const auto size = static_cast<std::size_t>(len);
    if (auto* f32 = std::get_if<0>(&render)) {
        (*f32)(std::span(reinterpret_cast<float*>(bytes), size / sizeof(float)));
    } else if (auto* i16 = std::get_if<1>(&render)) {
        (*i16)(std::span(reinterpret_cast<std::int16_t*>(bytes), size / sizeof(std::int16_t)));
    } else if (auto* u16 = std::get_if<2>(&render)) {
        (*u16)(std::span(reinterpret_cast<std::uint16_t*>(bytes), size / sizeof(std::uint16_t)));
    }
}

// The indexes must match those feed tests for, or SDL would deliver one sample type and feed would
// read it as another.
SDL_AudioFormat sdl_format(const RenderCallback& render) {
    switch (render.index()) {
        case 1:
            return AUDIO_S16SYS;
        case 2:
            return AUDIO_U16SYS;
        default:
            return AUDIO_F32SYS;
    }
}

}  // namespace

class SdlAudio {
  public:
    // Keeps SDL from taking over SIGINT and SIGTERM. It is set here so that it is in place before
    // activate first starts SDL.
    SdlAudio() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
    // Needs no lock: it runs when the last shared owner lets go, so no other call can be using the
    // mutex.
    ~SdlAudio() {
        if (active_) {
            SDL_AudioQuit();
        }
    }

    // Held around every SDL audio call but the render callback's; the
    // members below expect it held.
    std::mutex mutex;

    std::vector<std::string> offered() const {
        std::vector<std::string> names;
        const int count = SDL_GetNumAudioDrivers();
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDriver(i);
            if (name != nullptr && !is_hidden_driver(name)) {
                names.emplace_back(name);
            }
        }
        return names;
    }

    std::expected<void, std::string> activate(const AudioHost& host) {
        // Only a name SDL itself offers reaches it, and only as SDL spells it.
        if (!host.name.empty()) {
            // Checked before the running driver is stopped, so an unknown name fails and leaves
            // the current audio untouched.
            const std::vector<std::string> names = offered();
            if (std::find(names.begin(), names.end(), host.name) == names.end()) {
                return std::unexpected("no audio driver named " + host.name);
            }
        }
        // The old driver has to go first, as SDL runs one at a time. If the new one then fails to
        // start, active_ stays empty: no host counts as current and the destructor has nothing to
        // quit.
        if (active_) {
            SDL_AudioQuit();
            active_.reset();
        }
        if (SDL_AudioInit(host.name.empty() ? nullptr : host.name.c_str()) != 0) {
            return std::unexpected(sdl_error());
        }
        active_ = host;
        return {};
    }

    // The host is the running driver: the one activated, or the driver it
    // resolved to.
    bool is_current(const AudioHost& host) const {
        if (!active_) {
            return false;
        }
        const char* driver = SDL_GetCurrentAudioDriver();
        // If an empty host name was activated and SDL chose "alsa", both that host and one named
        // "alsa" are current.
        return host == *active_ || (!host.name.empty() && driver != nullptr && host.name == driver);
    }

    bool active() const { return active_.has_value(); }

  private:
    // Set only after SDL_AudioInit succeeds, so a value here means exactly one SDL_AudioQuit is
    // still owed.
    std::optional<AudioHost> active_;
};

namespace {

class SdlStream final : public playback::AudioStream {
  public:
    SdlStream(std::shared_ptr<SdlAudio> audio, SDL_AudioDeviceID id,
              std::unique_ptr<RenderCallback> render)
        : audio_(std::move(audio)), id_(id), render_(std::move(render)) {}
    SdlStream(const SdlStream&) = delete;
    SdlStream& operator=(const SdlStream&) = delete;

    // SDL waits for a running callback before it closes the device.
    ~SdlStream() override {
        // The lock is released when this body ends, before the members go. Then render_ is freed,
        // with the device already closed, and audio_ last, which may destroy the mutex itself.
        std::lock_guard lock(audio_->mutex);
        SDL_CloseAudioDevice(id_);
    }

    std::expected<void, DeviceFailure> start() override {
        std::lock_guard lock(audio_->mutex);
        // SDL opens devices paused, so this is what sets the callback going. The call returns
        // nothing, hence the status check that follows.
        SDL_PauseAudioDevice(id_, 0);
        if (SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED) {
            return std::unexpected(DeviceFailure{DeviceFailure::Kind::Vanished, sdl_error()});
        }
        return {};
    }

    bool device_lost() const override {
        std::lock_guard lock(audio_->mutex);
        // A stream that is open but not yet started reports paused, not stopped, so it does not
        // count as lost.
        return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED;
    }

  private:
    // Keeps the mutex and SDL's audio alive even if the backend is destroyed before this stream.
    std::shared_ptr<SdlAudio> audio_;
    SDL_AudioDeviceID id_;
    std::unique_ptr<RenderCallback> render_;  // SDL's user data until the device closes
};

}  // namespace

SdlBackend::SdlBackend() : audio_(std::make_shared<SdlAudio>()) {}

SdlBackend::~SdlBackend() = default;

std::vector<std::string> SdlBackend::hosts() const {
    std::lock_guard lock(audio_->mutex);
    return audio_->offered();
}

std::expected<void, std::string> SdlBackend::activate(const AudioHost& host) {
    std::lock_guard lock(audio_->mutex);
    return audio_->activate(host);
}

std::expected<std::vector<AudioDevice>, std::string> SdlBackend::devices(
    const AudioHost& host) const {
    std::lock_guard lock(audio_->mutex);
    // A host that is not running is no error: the caller gets a successful, empty list.
    if (!audio_->is_current(host)) {
        return {};
    }
    const int count = SDL_GetNumAudioDevices(0);
    if (count < 0) {
        return std::unexpected(sdl_error());
    }
    std::vector<AudioDevice> devices;
    for (int i = 0; i < count; ++i) {
        // An entry SDL cannot name is still listed, without a name.
        const char* name = SDL_GetAudioDeviceName(i, 0);
        devices.push_back(
            {name != nullptr ? std::optional<std::string>(name) : std::nullopt, true, false});
    }
    return devices;
}

std::optional<AudioDevice> SdlBackend::default_device(const AudioHost& host) const {
    std::lock_guard lock(audio_->mutex);
    // A driver that lists no device at all has none to open; one that cannot
    // list its devices (-1) may still open its default.
    if (!audio_->is_current(host) || SDL_GetNumAudioDevices(0) == 0) {
        return std::nullopt;
    }
    return AudioDevice{std::nullopt, true, true};
}

std::expected<StreamConfig, DeviceFailure> SdlBackend::default_config(
    const AudioDevice& device) const {
    std::lock_guard lock(audio_->mutex);
    if (!audio_->active()) {
        return std::unexpected(DeviceFailure{DeviceFailure::Kind::Backend, "audio is not running"});
    }
    SDL_AudioSpec spec{};
    if (device.is_default) {
        char* name = nullptr;
        const bool known = SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0;
        // SDL allocates the name for the caller to free. It starts as null, which SDL_free
        // accepts, so this line serves the failed call too.
        SDL_free(name);
        return f32_config(known ? &spec : nullptr);
    }
    // Devices are matched by name because SDL's indexes may change when the list is refreshed.
    // With duplicate names the first match is used. A count of -1 skips the loop and ends as
    // Vanished.
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name != nullptr && device.name && *device.name == name) {
            return f32_config(SDL_GetAudioDeviceSpec(i, 0, &spec) == 0 ? &spec : nullptr);
        }
    }
    return std::unexpected(DeviceFailure{DeviceFailure::Kind::Vanished, {}});
}

std::expected<std::unique_ptr<playback::AudioStream>, std::string> SdlBackend::open(
    const AudioDevice& device, const StreamConfig& config, RenderCallback render) {
    // Guards the name that is dereferenced below when the device is not the default.
    if (!device.is_default && !device.name) {
        return std::unexpected("the device has no name to open it by");
    }
    // On the heap so that the address given to SDL as user data stays the same when ownership
    // moves into the stream.
    auto callback = std::make_unique<RenderCallback>(std::move(render));
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.sample_rate);
    want.format = sdl_format(*callback);
    // Capped before narrowing to 8 bits: 256 would otherwise wrap to 0 channels.
    want.channels = static_cast<Uint8>(std::min<std::uint16_t>(config.channels, 255));
    want.samples = 0;  // SDL's default buffer size
    want.callback = feed;
    want.userdata = callback.get();
    SDL_AudioSpec have{};

    std::lock_guard lock(audio_->mutex);
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(device.is_default ? nullptr : device.name->c_str(), 0, &want, &have, 0);
    // SDL's device ids start above 0, so 0 means failure; the callback is then freed on return, as
    // no device refers to it.
    if (id == 0) {
        return std::unexpected(sdl_error());
    }
    return std::make_unique<SdlStream>(audio_, id, std::move(callback));
}

}  // namespace velmora::playback_sdl
