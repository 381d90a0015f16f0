#pragma once

#include <cstdint>

namespace velmora::app_state {

// The application's numbered actions: what `run_action` carries out and what
// waits in the pending action for the unsaved-changes question.
enum class ShellAction : std::uint8_t {
    ImportReference = 0,
    CompactCache = 1,
    NewDocument = 2,
    Open = 3,
    Quit = 4,
};

}  // namespace velmora::app_state
