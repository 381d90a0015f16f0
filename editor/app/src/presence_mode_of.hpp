/*
 * Converts the settings' presence mode into the Discord worker's by its number, while compile-time
 * checks hold Silent and On to the same values on both sides.
 */
#pragma once

#include <cstdint>

#include "velmora/discord_presence/presence_mode.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::app {

// Shifting either value in one enum alone stops the build here.
static_assert(static_cast<int>(settings::PresenceMode::Silent) ==
              static_cast<int>(discord_presence::PresenceMode::Silent));
static_assert(static_cast<int>(settings::PresenceMode::On) ==
              static_cast<int>(discord_presence::PresenceMode::On));

// The worker's mode for the setting's.
inline discord_presence::PresenceMode presence_mode_of(settings::PresenceMode mode) {
    return static_cast<discord_presence::PresenceMode>(static_cast<std::uint8_t>(mode));
}

}  // namespace velmora::app
