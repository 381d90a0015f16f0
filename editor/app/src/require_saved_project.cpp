/*
 * Lets an action go on only when the project has a file and no unsaved edits, and then gives its
 * path. Otherwise the obstacle goes to the status and the render log, and the action is left
 * pending for answer_pending_action to settle.
 */
#include <string>
#include <string_view>

#include "velmora/app/velmora_app.hpp"

namespace velmora::app {
namespace {

// Every action other than CompactCache is worded as a reference import.
std::string_view purpose_text(app_state::ShellAction purpose) {
    return purpose == app_state::ShellAction::CompactCache ? "compact the project"
                                                           : "import a reference track";
}

}  // namespace

std::optional<std::filesystem::path> VelmoraApp::require_saved_project(
    app_state::ShellAction purpose) {
    const std::string_view what = purpose_text(purpose);
    std::string warning;
    if (!project_path) {
        status = "Save the project first to " + std::string(what);
        warning = "blocked: no project file on disk — cannot " + std::string(what);
    } else if (edit.unsaved) {
        status = "Unsaved edits — save first to " + std::string(what);
        warning = "blocked: unsaved edits — cannot " + std::string(what);
    } else {
        return project_path;
    }
    render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt, warning,
                                services_.platform.clock.steady_now());
    pending_action = purpose;
    return std::nullopt;
}

}  // namespace velmora::app
