/*
 * Queues the import and deletion of reference recordings and works out which channels must keep
 * theirs. An import needs a saved project and a free channel; once accepted, its task is stored
 * with its document and channel. That stored channel counts as kept from then on, so a second
 * import started meanwhile picks another.
 */
#include <cstdint>
#include <utility>

#include "velmora/app/velmora_app.hpp"
#include "velmora/app_state/channel_in_use.hpp"
#include "velmora/workers/reference_casts.hpp"

namespace velmora::app {

void VelmoraApp::import_reference() {
    // On refusal the status and the pending action are already set, so there is nothing to add
    // here.
    const auto project = require_saved_project(app_state::ShellAction::ImportReference);
    if (!project) {
        return;
    }
    // A channel an undo step casts as a recording still has that
    // recording, for the undo to sing.
    const workers::ChannelSet kept = kept_reference_channels();
    // Takes the lowest free channel: with 0 and 1 in use and 2 kept for undo, it gives 3.
    std::optional<std::uint8_t> free;
    for (std::uint8_t c = 0; c < 16 && !free; ++c) {
        if (!kept.test(c) && !app_state::channel_in_use(*document, score::MidiChannel{c})) {
            free = c;
        }
    }
    if (!free) {
        status = "All 16 voice channels are in use";
        return;
    }
    // The recording is chosen in the job's own dialog; only the paths the
    // application owns and the channel go with it.
    workers::ImportReference job;
    job.project = *project;
    job.known = project_identity;
    job.workspace = workspace_project_path;
    job.settings = vocal_render_settings();
    job.document = document;
    job.channel = *free;
    if (const auto task = submit_io(std::move(job), "Importing reference audio…")) {
        remember_job_document(*task, document);
        jobs.reference_imports.insert_or_assign(*task, *free);
    }
}

// A union over the current document, both undo stacks, the pending snapshot and the running
// imports.
workers::ChannelSet VelmoraApp::kept_reference_channels() const {
    workers::ChannelSet kept = workers::reference_cast_channels(*document);
    for (const auto* list : {&undo.undo_snapshots(), &undo.redo_snapshots()}) {
        for (const undo::Snapshot& snapshot : *list) {
            if (snapshot) {
                kept |= workers::reference_cast_channels(*snapshot);
            }
        }
    }
    if (const undo::Snapshot& pending = undo.pending_snapshot()) {
        kept |= workers::reference_cast_channels(*pending);
    }
    // The document need not show a running import's channel yet, so it is read from the job table.
    for (const auto& [task, channel] : jobs.reference_imports) {
        kept.set(channel);
    }
    return kept;
}

// Works on the snapshot the caller passes, which need not be the current document.
std::optional<workers::TaskId> VelmoraApp::submit_reference_deletion(
    score::MidiChannel channel, workers::DocumentSnapshot doc) {
    if (!project_path) {
        status = "Reference voice has no project storage";
        return std::nullopt;
    }
    workers::DeleteReferenceVoice job;
    job.project = *project_path;
    job.known = project_identity;
    job.workspace = workspace_project_path;
    job.settings = vocal_render_settings();
    // Copied, not moved, because the same snapshot is remembered for the task below.
    job.document = doc;
    job.channel = channel.value;
    const auto task = submit_io(std::move(job), "Deleting reference voice…");
    if (task) {
        remember_job_document(*task, std::move(doc));
    }
    return task;
}

void VelmoraApp::remember_job_document(workers::TaskId task, workers::DocumentSnapshot doc) {
    jobs.documents.insert_or_assign(task, std::move(doc));
}

}  // namespace velmora::app
