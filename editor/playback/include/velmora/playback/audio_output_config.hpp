#pragma once

#include <string>

namespace velmora::playback {

// The audio output chosen in the settings.
struct AudioOutputConfig {
    std::string host = "default";  // `audio_host`
    std::string device;            // `audio_device`; empty: the host's default output device

    friend bool operator==(const AudioOutputConfig&, const AudioOutputConfig&) = default;
};

}  // namespace velmora::playback
