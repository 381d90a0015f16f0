#pragma once

#include <optional>

#include "velmora/app/tempo_field_drag.hpp"

namespace velmora::app {

// What the action bar keeps between frames beyond ImGui's widget state.
struct ActionBarFields {
    std::optional<TempoFieldDrag> tempo_drag;
    // The popups were open when the press on their own button began, so that
    // the press that closes them does not open them again.
    bool tool_popup_open_at_press = false;
    bool more_open_at_press = false;
};

}  // namespace velmora::app
