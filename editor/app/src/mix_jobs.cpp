/*
 * Builds the jobs that bake voice stems, either for playback in the editor or for export to files.
 * Each job is handed the current document, the render settings and the stems the transport already
 * holds. submit_stem_export is the way into an export: it checks the channels and the file names
 * first, and submits only when there are channels and every name could be built.
 */
#include <string>
#include <utility>
#include <vector>

#include "velmora/app/track_ids.hpp"
#include "velmora/app/velmora_app.hpp"
#include "voice_channels.hpp"

namespace velmora::app {
namespace {

std::vector<std::string> track_ids_of(std::span<const score::MidiChannel> channels) {
    std::vector<std::string> ids;
    ids.reserve(channels.size());
    for (const score::MidiChannel channel : channels) {
        ids.push_back(voice_track_id(channel));
    }
    return ids;
}

}  // namespace

void VelmoraApp::render_mix() {
    const std::string active = voice_track_id(document->active_channel);
    render_data::BakeStatus queued;
    queued.track_id = active;
    previews.bake_status = std::move(queued);
    workers::BakeStems job{workspace_project_path,
                           track_ids_of(voice_channels(*document, false)),
                           active,
                           vocal_render_settings(),
                           active_runtime_library(),
                           document,
                           transport.held_stems,
                           transport.named_rows,
                           project_path};
    if (!submit_io(std::move(job), "Syncing workspace · baking voice stems…")) {
        // A bake that never queued leaves no banner waiting for it.
        previews.bake_status.reset();
    }
}

void VelmoraApp::export_all_stems() {
    // Kept in a named local because submit_stem_export takes only a view of the channels.
    const std::vector<score::MidiChannel> channels = voice_channels(*document, false);
    (void)submit_stem_export(channels, false, "Baking and exporting mono voice stems…");
}

// Returns the task id, or empty when there are no channels, the file names cannot be built, or the
// submit is refused. The first two cases leave their reason in status.
std::optional<workers::TaskId> VelmoraApp::submit_stem_export(
    std::span<const score::MidiChannel> channels, bool single, std::string_view label) {
    if (channels.empty()) {
        status = "Project has no voice channels with notes";
        return std::nullopt;
    }
    auto names = stem_file_names(channels);
    if (!names) {
        // The template must change first: the refusal stays in sight.
        status = names.error().display();
        failures.fail(main_window::FailureTopic::Export, status);
        return std::nullopt;
    }
    std::vector<workers::StemTarget> targets;
    targets.reserve(names->size());
    // The names are moved out, so the list is spent after this loop.
    for (stem_export::StemName& name : *names) {
        targets.push_back({std::move(name.track_id), std::move(name.file_name)});
    }
    return submit_io(
        workers::PrepareStemExport{workspace_project_path, vocal_render_settings(),
                                   track_ids_of(channels), std::move(targets),
                                   active_runtime_library(), document, single, transport.held_stems,
                                   transport.named_rows, project_path},
        label);
}

}  // namespace velmora::app
