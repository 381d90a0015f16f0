#pragma once

#include <cstdint>

namespace velmora::app_state {

// The user's answer to the unsaved-changes question about the pending action.
enum class UnsavedAnswer : std::uint8_t {
    SaveFirst,  // save, then run the action once the save is done
    Discard,    // run the action without saving
    Cancel,     // forget the action
};

}  // namespace velmora::app_state
