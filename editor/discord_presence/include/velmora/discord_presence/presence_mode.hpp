#pragma once

#include <cstdint>

namespace velmora::discord_presence {

// Whether the editor shows its activity in the Discord desktop program. The
// settings record's own enumeration has the same values; the application
// converts between the two where it hands the setting to the worker.
enum class PresenceMode : std::uint8_t {
    Silent = 0,  // no activity, disconnected
    On = 1,      // the activity is shown
};

}  // namespace velmora::discord_presence
