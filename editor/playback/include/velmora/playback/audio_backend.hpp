#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::playback {

// The sample formats an output device may ask for. The player renders
// F32, I16 and U16; the others exist so that a device asking for them is
// refused by name.
enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// The short name: "i8", "i16", …, "f32", "f64".
std::string_view sample_format_name(SampleFormat format);

// An audio host: one audio system of the platform. An empty name is the
// platform's default host; any other name is one the backend offers, in the
// backend's own spelling.
struct AudioHost {
    std::string name;

    friend bool operator==(const AudioHost&, const AudioHost&) = default;
};

// One device of a host, as the backend lists it.
struct AudioDevice {
    std::optional<std::string> name;  // empty when the name cannot be read
    bool supports_output = false;
    // The host's default output device as such: opened without naming a
    // device, so it follows what the platform calls its default.
    bool is_default = false;

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// A device's default output configuration, which the stream is opened with.
struct StreamConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    SampleFormat format = SampleFormat::F32;

    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// Why a device could not give its configuration or start its stream.
struct DeviceFailure {
    enum class Kind : std::uint8_t {
        Vanished,     // the device is gone, for example unplugged
        Unsupported,  // the device cannot output (configuration only)
        Backend,      // anything else; `text` is the audio library's description
    };
    Kind kind = Kind::Backend;
    std::string text;

    friend bool operator==(const DeviceFailure&, const DeviceFailure&) = default;
};

// What a stream calls on the audio platform's thread for every buffer: one of
// the three sample formats, interleaved, channels × frames samples. It must
// not lock, allocate, wait or throw. (The signatures leave out `noexcept`:
// the standard library's noexcept move_only_function does not build with
// every compiler the project uses.)
using RenderCallback = std::variant<std::move_only_function<void(std::span<float>)>,
                                    std::move_only_function<void(std::span<std::int16_t>)>,
                                    std::move_only_function<void(std::span<std::uint16_t>)>>;

// An open output stream. Destroying it stops output: when the destructor
// returns, the callback is not running and is never called again.
class AudioStream {
  public:
    virtual ~AudioStream() = default;

    // Starts calling the render callback.
    [[nodiscard]] virtual std::expected<void, DeviceFailure> start() = 0;

    // True once the device has gone away under a started stream; the callback
    // is then no longer called.
    [[nodiscard]] virtual bool device_lost() const = 0;
};

// The audio library the player plays through. Calls may come from the UI
// thread (the settings lists) and the playback thread (opening) at once.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    // The names of the hosts offered for output, in the backend's order.
    [[nodiscard]] virtual std::vector<std::string> hosts() const = 0;

    // Makes the host the one the following calls work with, where the
    // backend runs a single host at a time (called by the player while it
    // opens, before it asks for devices). The default host's failure means
    // the platform has no audio output.
    [[nodiscard]] virtual std::expected<void, std::string> activate(const AudioHost& host) = 0;

    // The host's devices in enumeration order, or the library's description
    // of why they cannot be listed.
    [[nodiscard]] virtual std::expected<std::vector<AudioDevice>, std::string> devices(
        const AudioHost& host) const = 0;

    // The host's default output device, if it has one.
    [[nodiscard]] virtual std::optional<AudioDevice> default_device(
        const AudioHost& host) const = 0;

    [[nodiscard]] virtual std::expected<StreamConfig, DeviceFailure> default_config(
        const AudioDevice& device) const = 0;

    // Builds a stream on the device with the configuration's channel count
    // and rate, rendering in the callback's sample format; not yet started.
    // The error is the library's description.
    [[nodiscard]] virtual std::expected<std::unique_ptr<AudioStream>, std::string> open(
        const AudioDevice& device, const StreamConfig& config, RenderCallback render) = 0;
};

}  // namespace velmora::playback
