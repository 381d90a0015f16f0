/*
 * Builds the message text for each kind of playback failure. Kinds that carry a detail, such as a
 * host name or a backend's text, append it after a fixed prefix, so an unknown host "jack" reads
 * "audio host unavailable: jack"; the others are fixed sentences.
 */
#include "velmora/playback/playback_error.hpp"

#include <fmt/format.h>

namespace velmora::playback::playback_error {

std::string HostUnavailable::display() const {
    return fmt::format("audio host unavailable: {}", host);
}

std::string NoDefaultDevice::display() const {
    return "no default audio output device";
}

std::string DeviceNotFound::display() const {
    return fmt::format("audio output device not found: {}", device);
}

std::string DeviceConfig::display() const {
    return fmt::format("audio device configuration failed: {}", detail);
}

std::string Stream::display() const {
    return fmt::format("audio stream failed: {}", detail);
}

std::string ThreadFailed::display() const {
    return fmt::format("playback thread failed: {}", text);
}

std::string ThreadExited::display() const {
    return "playback thread exited during startup";
}

}  // namespace velmora::playback::playback_error
