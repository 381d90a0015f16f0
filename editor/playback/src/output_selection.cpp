/*
 * Turns the configured host and device names into a device and its default stream configuration,
 * and lists the names that can be chosen. Both paths resolve the host through host_for_name, so a
 * listing and an open agree on what a name means. choose_output then activates the host, picks the
 * device and asks for its configuration, stopping at the first failure with a PlaybackError.
 */
#include "velmora/playback/output_selection.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "velmora/base/text.hpp"
#include "velmora/base/try.hpp"

namespace velmora::playback {

namespace {

std::string config_detail(const DeviceFailure& failure) {
    switch (failure.kind) {
        case DeviceFailure::Kind::Vanished:
            return "The requested device is no longer available. For example, it has been "
                   "unplugged.";
        case DeviceFailure::Kind::Unsupported:
            return "The requested stream type is not supported by the device.";
        case DeviceFailure::Kind::Backend:
            break;
    }
    return backend_specific(failure.text);
}

}  // namespace

std::string backend_specific(std::string_view description) {
    return fmt::format("A backend-specific error has occurred: {}", description);
}

std::expected<AudioHost, PlaybackError> host_for_name(const AudioBackend& backend,
                                                      std::string_view name) {
    // A blank name, "default" and "wasapi" in any case give the default-constructed host without
    // asking the backend for its list.
    if (base::is_blank(name) || base::equals_ignore_ascii_case(name, "default") ||
        base::equals_ignore_ascii_case(name, "wasapi")) {
        return AudioHost{};
    }
    for (std::string& offered : backend.hosts()) {
        if (base::equals_ignore_ascii_case(offered, name)) {
            // The result carries the backend's spelling, not the caller's: "alsa" finds an offered
            // "ALSA" and returns "ALSA".
            return AudioHost{std::move(offered)};
        }
    }
    return std::unexpected(PlaybackError::HostUnavailable{std::string(name)});
}

std::vector<std::string> available_output_hosts(const AudioBackend& backend) {
    std::vector<std::string> names{"default"};
    for (std::string& offered : backend.hosts()) {
        // Hosts that differ only in case count as one, as in host_for_name, and the first spelling
        // stays. An offered "Default" is dropped because "default" already heads the list.
        if (std::none_of(names.begin(), names.end(), [&](const std::string& listed) {
                return base::equals_ignore_ascii_case(listed, offered);
            })) {
            names.push_back(std::move(offered));
        }
    }
    return names;
}

// An unknown host and a failed device query both give an empty list, so the caller cannot tell
// them from a host without named outputs.
std::vector<std::string> available_output_devices(const AudioBackend& backend,
                                                  std::string_view host_name) {
    const auto host = host_for_name(backend, host_name);
    if (!host) {
        return {};
    }
    auto devices = backend.devices(*host);
    if (!devices) {
        return {};
    }
    std::vector<std::string> names;
    for (AudioDevice& device : *devices) {
        if (device.supports_output && device.name) {
            names.push_back(std::move(*device.name));
        }
    }
    return names;
}

std::expected<OutputChoice, PlaybackError> choose_output(AudioBackend& backend,
                                                         const AudioOutputConfig& config) {
    VELMORA_TRY(AudioHost host, host_for_name(backend, config.host));
    const auto activated = backend.activate(host);
    const bool default_device = base::is_blank(config.device);
    // Activation comes before any device query. Its failure is reported in terms of what was asked
    // for: without a device name as a missing default device, with one as a configuration error
    // that keeps the backend's text.
    if (!activated) {
        if (default_device) {
            return std::unexpected(PlaybackError::NoDefaultDevice{});
        }
        return std::unexpected(PlaybackError::DeviceConfig{backend_specific(activated.error())});
    }

    std::optional<AudioDevice> chosen;
    if (default_device) {
        chosen = backend.default_device(host);
        if (!chosen) {
            return std::unexpected(PlaybackError::NoDefaultDevice{});
        }
    } else {
        auto devices = backend.devices(host);
        if (!devices) {
            return std::unexpected(PlaybackError::DeviceConfig{backend_specific(devices.error())});
        }
        const auto match =
            std::find_if(devices->begin(), devices->end(), [&](const AudioDevice& d) {
                // Device names must match exactly, case included, unlike host names. If several
                // outputs share the name, the first listed is taken.
                return d.supports_output && d.name && *d.name == config.device;
            });
        if (match == devices->end()) {
            return std::unexpected(PlaybackError::DeviceNotFound{config.device});
        }
        chosen = std::move(*match);
    }

    auto stream_config = backend.default_config(*chosen);
    if (!stream_config) {
        return std::unexpected(PlaybackError::DeviceConfig{config_detail(stream_config.error())});
    }
    return OutputChoice{std::move(host), std::move(*chosen), *stream_config};
}

}  // namespace velmora::playback
