/*
 * Decides whether a window close must wait for the user's answer, and supplies the texts for
 * asking. Holding a close back replaces any other pending action with Quit.
 */
#include "velmora/shell/close_guard.hpp"

#include <fmt/format.h>

namespace velmora::shell {

using app_state::ShellAction;

CloseDecision close_decision(const CloseInputs& in) {
    CloseDecision out{.cancel_close = false, .pending = in.pending};
    // One of these is enough to leave things as they are. With Quit already pending, for instance,
    // a repeated close request is not cancelled again.
    if (!in.close_requested || !in.unsaved || in.quit_latched || in.pending == ShellAction::Quit) {
        return out;
    }
    out.cancel_close = true;
    out.pending = ShellAction::Quit;
    return out;
}

namespace {

std::string needs_file(const char* purpose) {
    return fmt::format(
        "Velmora reads from the project file on disk to {}. Save the current state first.",
        purpose);
}

}  // namespace

GuardTexts guard_texts(ShellAction action) {
    switch (action) {
        case ShellAction::ImportReference:
            // No discard text: the work needs the project file on disk, so dropping changes would
            // not help.
            return {"Project not saved yet", needs_file("import a reference track"), std::nullopt};
        case ShellAction::CompactCache:
            return {"Project not saved yet", needs_file("compact the project"), std::nullopt};
        case ShellAction::NewDocument:
            return {"Unsaved changes", "Starting a new project will discard the current one.",
                    "Discard & start new"};
        case ShellAction::Open:
            return {"Unsaved changes", "Opening another project will discard the current one.",
                    "Discard & open"};
        case ShellAction::Quit:
            return {"Unsaved changes", "Quitting will discard the current project.",
                    "Discard & quit"};
    }
    // An action without a case gets empty texts.
    return {};
}

}  // namespace velmora::shell
