#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/playback/audio_backend.hpp"
#include "velmora/playback/audio_output_config.hpp"
#include "velmora/playback/playback_error.hpp"

namespace velmora::playback {

// The host a settings value names. Blank (empty or only white space), or
// "default" or "wasapi" with ASCII case ignored and nothing trimmed (a name
// written on Windows keeps working): the default host. Else a host the
// backend offers, ASCII case ignored, in the backend's spelling. Anything
// else is HostUnavailable with the value as it is.
[[nodiscard]] std::expected<AudioHost, PlaybackError> host_for_name(const AudioBackend& backend,
                                                                    std::string_view name);

// The hosts the settings page offers: "default", then every host the backend
// offers unless one equal to it ignoring ASCII case is already listed.
[[nodiscard]] std::vector<std::string> available_output_hosts(const AudioBackend& backend);

// The names of the host's output devices in enumeration order, duplicates
// kept, unreadable names skipped. Never fails: a rejected host or a device
// list that cannot be read gives an empty list. The default device is not
// marked or added.
[[nodiscard]] std::vector<std::string> available_output_devices(const AudioBackend& backend,
                                                                std::string_view host_name);

// The device a choice names and its default output configuration.
struct OutputChoice {
    AudioHost host;
    AudioDevice device;
    StreamConfig config;

    friend bool operator==(const OutputChoice&, const OutputChoice&) = default;
};

// Resolves the settings choice, in this order (the player's thread calls it
// while it opens, as it activates the host on the backend):
// - the host (host_for_name); when it cannot be activated, a blank device
//   is NoDefaultDevice and a named one the enumeration failure below;
// - a blank device: the host's default output device, else NoDefaultDevice;
// - a named device: the first output device whose name equals it exactly
//   (case-sensitive, untrimmed), unreadable names passed over; none is
//   DeviceNotFound with the value; a list that cannot be read is
//   DeviceConfig "A backend-specific error has occurred: {description}";
// - the device's default configuration; its failure is DeviceConfig with
//   "The requested device is no longer available. For example, it has been
//   unplugged.", "The requested stream type is not supported by the
//   device." or "A backend-specific error has occurred: {description}".
[[nodiscard]] std::expected<OutputChoice, PlaybackError> choose_output(
    AudioBackend& backend, const AudioOutputConfig& config);

// "A backend-specific error has occurred: {description}".
std::string backend_specific(std::string_view description);

}  // namespace velmora::playback
