#pragma once

#include <cstdint>
#include <optional>

#include "velmora/workers/types/job_data.hpp"

namespace velmora::app {

// A running drag of the action bar's tempo field. Every frame of it remaps
// from `origin`, the document the drag began with, so that rounding never
// accumulates; `written` is the document it last made, and any other
// document (an undo, say) becomes the new origin.
struct TempoFieldDrag {
    workers::DocumentSnapshot origin;
    workers::DocumentSnapshot written;
    std::uint32_t anchor = 0;
};

// What the action bar keeps between frames beyond ImGui's widget state.
struct ActionBarFields {
    std::optional<TempoFieldDrag> tempo_drag;
    // The popups were open when the press on their own button began, so that
    // the press that closes them does not open them again.
    bool tool_popup_open_at_press = false;
    bool more_open_at_press = false;
};

}  // namespace velmora::app
