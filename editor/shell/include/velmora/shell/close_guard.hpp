#pragma once

// The unsaved-changes guard's decisions: what a close request of the window
// does (`close_decision`) and the question's texts for each pending action
// (`guard_texts`). Pure.

#include <optional>
#include <string>

#include "velmora/app_state/shell_action.hpp"

namespace velmora::shell {

struct CloseInputs {
    bool close_requested = false;
    bool unsaved = false;
    std::optional<app_state::ShellAction> pending;
    // Set once the program's own Quit ran: it discarded already.
    bool quit_latched = false;
};

struct CloseDecision {
    bool cancel_close = false;
    std::optional<app_state::ShellAction> pending;
};

// A close request with unsaved edits is held back and becomes the Quit
// question, replacing a pending New or Open (whose question did not ask
// about quitting); a close while Quit itself is pending, after the
// program's own Quit, or with nothing unsaved passes.
[[nodiscard]] CloseDecision close_decision(const CloseInputs& in);

// The unsaved-changes question about one action.
struct GuardTexts {
    std::string title;
    std::string message;
    // The discard button's label; none for the actions that need the
    // project saved (importing a reference track, compacting the cache).
    std::optional<std::string> discard;
};
[[nodiscard]] GuardTexts guard_texts(app_state::ShellAction action);

inline constexpr const char* kGuardSave = "Save";
inline constexpr const char* kGuardCancel = "Cancel";
inline constexpr const char* kGuardSaving = "Saving\u2026";

}  // namespace velmora::shell
