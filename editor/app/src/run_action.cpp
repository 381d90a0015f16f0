/*
 * Carries out the shell's actions, and settles one that was held back over unsaved edits. Work on
 * files is queued as jobs, while a new document and quitting take effect at once. run_action
 * itself does not ask about unsaved edits for these two or for opening; answer_pending_action
 * handles the user's answer and then calls it.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/app/velmora_app.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/models/model_folder.hpp"

namespace velmora::app {
namespace {

using app_state::ShellAction;

// The new document, with the default voice model on its active channel.
score::ScoreDocument new_document(const settings::AppSettings& settings) {
    score::ScoreDocument doc;
    const std::string& model = settings.default_model_path;
    // A blank default model leaves the document without a cast set up here.
    if (!base::trim(model).empty()) {
        score::VocalCast& cast = doc.cast_mut(doc.active_channel);
        cast.model_path = model;
        models::align_cast_with_catalog(cast, model, settings.model_name_mode);
    }
    return doc;
}

}  // namespace

void VelmoraApp::run_action(ShellAction action) {
    switch (action) {
        case ShellAction::ImportReference:
            import_reference();
            return;
        case ShellAction::CompactCache:
            if (const auto path = require_saved_project(ShellAction::CompactCache)) {
                workers::CompactProject job{*path};
                job.known = project_identity;
                job.workspace = workspace_project_path;
                job.named_rows = transport.named_rows;
                // Names the channels whose recordings an undo, a redo or a running import may
                // still need.
                job.kept_references = kept_reference_channels();
                submit_io(std::move(job), "Compacting project cache…");
            }
            return;
        // Resets all that belonged to the old document: selection, project file, audio, previews,
        // undo history and gestures.
        case ShellAction::NewDocument: {
            document = std::make_shared<score::ScoreDocument>(new_document(settings));
            apply_default_f0fxp(document->active_channel);
            selection.clear();
            project_path.reset();
            // A fresh object rather than a cleared one, since jobs already queued may share the
            // old identity.
            project_identity = std::make_shared<project::KnownIdentity>();
            clear_project_notices();
            stop_and_rewind();
            clear_audition_tracks();
            transport.reference_mixes.clear();
            PreviewFields& p = previews;
            // Empty, not null, as the deadline check reads the list directly.
            p.phone_events = std::make_shared<const std::vector<sinsy::PhoneEvent>>();
            p.phone_rows.clear();
            p.engine_timing.reset();
            p.engine_timing_track.reset();
            p.f0_vis.reset();
            p.f0_vis_track.reset();
            p.pitch_vis_stale = false;
            p.bake_status.reset();
            edit.sound_stale = true;
            // Makes previews still running for the old document fail the generation check when
            // they arrive.
            ++p.preview_generation;
            p.timing_deadline.reset();
            p.pitch_deadline.reset();
            edit.unsaved = false;
            undo.clear();
            gestures.reset();
            edit.plan_preview_stale = true;
            edit.phone_rows_stale = true;
            status = "New project — File → Import score, or draw notes (B)";
            return;
        }
        case ShellAction::Open:
            submit_io(workers::OpenProject{}, "Opening…");
            return;
        case ShellAction::Quit:
            // Both flags are set before the close request, so whatever that call runs at once
            // already sees them.
            edit.unsaved = false;
            quit_latched = true;
            services_.platform.window.close();
            return;
    }
}

// Saving first keeps the action pending until the save is done; any other answer takes it out,
// whether or not it then runs.
void VelmoraApp::answer_pending_action(app_state::UnsavedAnswer answer) {
    using app_state::UnsavedAnswer;
    if (answer == UnsavedAnswer::SaveFirst) {
        // The save runs the action when it is done; a refused save never will.
        const bool accepted = save_project(false);
        // When the save is refused this stays false, while the action itself remains pending.
        run_pending_after_save = accepted && pending_action.has_value();
        return;
    }
    // Emptied before the action runs, so the same answer cannot start it twice.
    const std::optional<ShellAction> action = std::exchange(pending_action, std::nullopt);
    run_pending_after_save = false;
    if (answer == UnsavedAnswer::Cancel || !action) {
        return;
    }
    switch (*action) {
        case ShellAction::ImportReference:
        case ShellAction::CompactCache:
            // Both need the edits saved: discarding cannot give them that.
            return;
        case ShellAction::Open:
            // The edits stay marked until a project is actually opened.
            run_action(*action);
            return;
        case ShellAction::NewDocument:
        case ShellAction::Quit:
            // Here the edits are given up at once, unlike for Open, where the user may still back
            // out of choosing a project.
            edit.unsaved = false;
            run_action(*action);
            return;
    }
}

}  // namespace velmora::app
