// Engine previews, stem bakes and stem exports: each is applied only to the
// generation or the document it was computed for.

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "result_rows.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/workers/reference_casts.hpp"

namespace velmora::app {
namespace {

void log_engine_lines(settings::RenderProgress& progress,
                      const std::vector<diagnostics::ParsedLogLine>& lines,
                      std::chrono::steady_clock::time_point now) {
    for (const diagnostics::ParsedLogLine& line : lines) {
        progress.push_target(settings::map_log_level(static_cast<std::uint8_t>(line.level)),
                             line.target, line.message, now);
    }
}

// A result without engine info leaves the info shown before in place; otherwise its strings are
// moved out of the result.
void take_engine_info(settings::RenderProgress& progress, std::optional<engine::EngineInfo>& info) {
    if (info) {
        progress.set_engine_info(std::move(info->engine_version), std::move(info->capabilities));
    }
}

// A voice cast as a recording that the bake found none of is named in the
// save-warning row and the render log; a bake that found them all leaves
// the row to the saves.
void warn_missing_recordings(VelmoraApp& app, std::span<const std::uint8_t> channels) {
    if (channels.empty()) {
        return;
    }
    std::string text;
    for (const std::string& missing : workers::missing_recording_texts(channels)) {
        // The separator goes only between entries: two texts A and B become "A · B".
        text += (text.empty() ? "" : " · ") + missing;
    }
    // Logged before the text is moved into the warning row.
    app.render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt, text,
                                    app.services().platform.clock.steady_now());
    app.save_warning = std::move(text);
}

}  // namespace

// A preview comes in two passes under one generation. The timing pass stores its timing and
// schedules the pitch pass; the pitch pass stores its timing too, then publishes the F0 curve if
// it brought one.
void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::PreviewReady result,
                                   const Origin& /*origin*/) {
    const auto now = app.services_.platform.clock.steady_now();
    take_engine_info(app.render_progress, result.engine_info);
    log_engine_lines(app.render_progress, result.diagnostics, now);
    // The log, the engine info and the in-flight state are brought up to date even for an outdated
    // preview; only what follows depends on the generation.
    app.recompute_preview_in_flight();
    // If a new document has raised the generation from 7 to 8 meanwhile, a result of 7 ends here.
    if (result.generation != app.previews.preview_generation) {
        return;
    }
    app.previews.engine_timing = std::move(result.timing);
    // Copied, because the pitch pass still moves the id into the curve below.
    app.previews.engine_timing_track = result.track_id;
    if (result.pitch) {
        // A pitch pass without a curve leaves the old curve and the status as they are.
        if (result.f0) {
            app.publish_f0_vis_buf(std::move(result.track_id), std::move(*result.f0));
            app.render_progress.finish("Visualizing selected F0", now);
            app.status = "Pitch FX ready";
        }
        return;
    }
    // The same generation is handed on, so a later request outdates the pitch pass as well.
    app.schedule_engine_pitch(result.generation);
    app.render_progress.finish("t.bin timing ready", now);
    app.status = "Engine timing ready";
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::StemsBaked result,
                                   const Origin& /*origin*/) {
    // Compared by value too, so an edit that has been undone exactly does not cost the bake.
    if (!same_document(result.document, app.document)) {
        app.status = "Discarded stale stem result from an older document revision";
        return;
    }
    const auto now = app.services_.platform.clock.steady_now();
    take_engine_info(app.render_progress, result.engine_info);
    log_engine_lines(app.render_progress, result.diagnostics, now);
    // Must come before the status, which counts the audition tracks this fills in.
    take_stems(app, result);
    app.edit.sound_stale = false;
    app.status = fmt::format("{} audition stem(s) ready", app.transport.audition_tracks.size());
    warn_missing_recordings(app, result.missing_references);
    if (app.edit.unsaved) {
        app.status += " · unsaved";
    }
    app.render_progress.finish(
        app.edit.unsaved ? "voice stems ready (unsaved)" : "voice stems ready", now);
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::StemsExported result,
                                   const Origin& /*origin*/) {
    const std::string folder = base::path_text(result.folder);
    // The files are written whatever the document has become, so earlier export failures are
    // cleared before the stale check.
    app.failures.clear(main_window::FailureTopic::Export);
    // An edit made during the export only keeps the stems out of the audition; the status still
    // names the folder.
    if (!same_document(result.document, app.document)) {
        app.status = "Export completed at " + folder + " · audition result was stale";
        return;
    }
    take_stems(app, result.rendered);
    warn_missing_recordings(app, result.rendered.missing_references);
    app.edit.sound_stale = false;
    app.status = fmt::format("Exported {} mono voice stem(s) → {}", result.written.size(), folder);
    app.render_progress.finish(fmt::format("{} mono WAV(s) · no mix", result.written.size()),
                               app.services_.platform.clock.steady_now());
}

}  // namespace velmora::app
