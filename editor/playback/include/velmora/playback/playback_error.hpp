#pragma once

#include <string>

#include "velmora/base/error.hpp"

namespace velmora::playback {

namespace playback_error {

struct HostUnavailable {
    std::string host;             // the settings value, untrimmed
    std::string display() const;  // "audio host unavailable: {host}"
    bool operator==(const HostUnavailable&) const = default;
};

struct NoDefaultDevice {
    std::string display() const;  // "no default audio output device"
    bool operator==(const NoDefaultDevice&) const = default;
};

struct DeviceNotFound {
    std::string device;           // the settings value, untrimmed
    std::string display() const;  // "audio output device not found: {device}"
    bool operator==(const DeviceNotFound&) const = default;
};

struct DeviceConfig {
    std::string detail;
    std::string display() const;  // "audio device configuration failed: {detail}"
    bool operator==(const DeviceConfig&) const = default;
};

struct Stream {
    std::string detail;
    std::string display() const;  // "audio stream failed: {detail}"
    bool operator==(const Stream&) const = default;
};

struct ThreadFailed {
    std::string text;             // the system's error text
    std::string display() const;  // "playback thread failed: {text}"
    bool operator==(const ThreadFailed&) const = default;
};

struct ThreadExited {
    std::string display() const;  // "playback thread exited during startup"
    bool operator==(const ThreadExited&) const = default;
};

}  // namespace playback_error

// Why the audition player could not be opened.
class PlaybackError
    : public base::ErrorVariant<playback_error::HostUnavailable, playback_error::NoDefaultDevice,
                                playback_error::DeviceNotFound, playback_error::DeviceConfig,
                                playback_error::Stream, playback_error::ThreadFailed,
                                playback_error::ThreadExited> {
  public:
    using ErrorVariant::ErrorVariant;

    using HostUnavailable = playback_error::HostUnavailable;
    using NoDefaultDevice = playback_error::NoDefaultDevice;
    using DeviceNotFound = playback_error::DeviceNotFound;
    using DeviceConfig = playback_error::DeviceConfig;
    using Stream = playback_error::Stream;
    using ThreadFailed = playback_error::ThreadFailed;
    using ThreadExited = playback_error::ThreadExited;
};

}  // namespace velmora::playback
