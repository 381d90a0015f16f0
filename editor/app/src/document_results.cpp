// Projects opened and saved, scores imported, reference voices added and
// removed, the cache compacted and the exports written.

#include <algorithm>
#include <expected>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "result_rows.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/score/fresh_ids.hpp"
#include "velmora/workers/reference_casts.hpp"

namespace velmora::app {
namespace {

// The refusal of a result whose notes would need more fresh ids than the
// document has left (score::fresh_ids_left): two notes with one id.
constexpr std::string_view kNoFreshIds = "the project has no fresh note ids left";

// The channel's cast and notes of `from` put into `doc`, the other channels
// left as they are; a note whose id `doc` already uses gets a fresh one.
// False, with `doc` unchanged, when a fresh id would be one already used.
[[nodiscard]] bool take_channel(score::ScoreDocument& doc, const score::ScoreDocument& from,
                                score::MidiChannel channel) {
    std::set<std::uint64_t> taken;
    for (const score::Note& n : doc.notes) {
        if (n.channel != channel) {
            taken.insert(n.id.value);
        }
    }
    std::uint64_t next_id = doc.next_id;
    std::vector<score::Note> returned;
    for (const score::Note& source : from.notes) {
        if (source.channel != channel) {
            continue;
        }
        score::Note note = source;
        if (taken.contains(note.id.value)) {
            note.id = score::NoteId{next_id};
        }
        // At the top of the range next_id stays where it is and comes round again.
        if (!taken.insert(note.id.value).second) {
            return false;
        }
        if (note.id.value >= next_id &&
            note.id.value != std::numeric_limits<std::uint64_t>::max()) {
            next_id = note.id.value + 1;
        }
        returned.push_back(std::move(note));
    }
    if (channel.value < from.casts.size()) {
        doc.cast_mut(channel) = from.casts[channel.value];
    }
    std::erase_if(doc.notes, [&](const score::Note& n) { return n.channel == channel; });
    doc.notes.insert(doc.notes.end(), std::make_move_iterator(returned.begin()),
                     std::make_move_iterator(returned.end()));
    doc.next_id = next_id;
    doc.sort_notes();
    return true;
}

// The reference job's document, or the current one with only that channel
// taken from it when the user edited while the job ran. True when replaced,
// false when the channel was taken; the refusal's text when it could not be.
[[nodiscard]] std::expected<bool, std::string_view> apply_reference_document(
    VelmoraApp& app, workers::TaskId task, const workers::DocumentSnapshot& returned,
    std::uint8_t channel) {
    const auto submitted = app.jobs.documents.find(task);
    if (submitted == app.jobs.documents.end() || same_document(submitted->second, app.document)) {
        app.document = returned;
        return true;
    }
    score::ScoreDocument taken = *app.document;
    if (!take_channel(taken, *returned, score::MidiChannel{channel})) {
        return std::unexpected(kNoFreshIds);
    }
    app.document = std::make_shared<score::ScoreDocument>(std::move(taken));
    return false;
}

std::string mib(std::uint64_t bytes) {
    return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / 1048576.0);
}

// "Saved {path}; Voice 5, Voice 9 have no render source: {first error}" when
// the save left voices without one.
std::optional<std::string> unplanned_text(std::string_view path,
                                          const workers::ProjectSaved& saved) {
    if (saved.unplanned_channels.empty()) {
        return std::nullopt;
    }
    std::string voices;
    for (const std::uint8_t channel : saved.unplanned_channels) {
        voices += fmt::format("{}Voice {}", voices.empty() ? "" : ", ", channel + 1);
    }
    return fmt::format("Saved {}; {} {} no render source: {}", path, voices,
                       saved.unplanned_channels.size() == 1 ? "has" : "have",
                       saved.unplanned_error);
}

// The save-warning row of a save: the voices left without a render source,
// then each voice cast as a recording the file lacks, then what the save
// could not tidy, one after another; none when the save has them all.
std::optional<std::string> save_warning_text(std::string_view path,
                                             const workers::ProjectSaved& saved) {
    std::optional<std::string> text = unplanned_text(path, saved);
    std::vector<std::string> more = workers::missing_recording_texts(saved.missing_references);
    more.insert(more.end(), saved.warnings.begin(), saved.warnings.end());
    for (const std::string& warning : more) {
        text = text ? *text + " · " + warning : fmt::format("Saved {}; {}", path, warning);
    }
    return text;
}

// The status of a result with the warnings it carries: each one after the
// text, and each one in the render log, so that what a job could not do is
// seen where its result is.
std::string with_warnings(VelmoraApp& app, std::string text,
                          const std::vector<std::string>& warnings) {
    const auto now = app.services().platform.clock.steady_now();
    for (const std::string& warning : warnings) {
        app.render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt, warning, now);
        text += " · " + warning;
    }
    return text;
}

}  // namespace

void VelmoraApp::clear_project_notices() {
    failures.clear_project();
    save_warning.reset();
    exchange_warnings.clear();
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::ProjectOpened result,
                                   const Origin& origin) {
    workers::IoResult held{std::move(result)};
    if (defer_while_engine_busy(app, held, origin,
                                "Waiting for active engine work before opening project…")) {
        return;
    }
    workers::ProjectOpened& opened = std::get<workers::ProjectOpened>(held);
    std::vector<std::string> track_ids = audition_track_ids_for(*opened.document);
    const workers::ChannelSet recordings = workers::reference_cast_channels(*opened.document);
    app.lyrics_text = opened.document->meta.batch_lyrics;
    app.document = std::move(opened.document);
    ++app.previews.preview_generation;
    app.project_path = opened.path;
    app.project_identity = std::make_shared<project::KnownIdentity>(std::move(opened.identity));
    app.clear_project_notices();
    app.clear_f0_vis_buf();
    PreviewFields& p = app.previews;
    p.engine_timing.reset();
    p.engine_timing_track.reset();
    p.timing_deadline.reset();
    p.pitch_deadline.reset();
    p.preview_in_flight = app.jobs.io.has_preview_tasks();
    p.bake_status.reset();
    stop_transport(app);
    if (app.transport.player) {
        app.transport.player->stop();
    }
    app.clear_audition_tracks();
    app.transport.reference_mixes.clear();
    app.edit.unsaved = false;
    app.edit.sound_stale = true;
    app.selection.clear();
    app.undo.clear();
    app.gestures.reset();
    app.edit.plan_preview_stale = true;
    app.edit.phone_rows_stale = true;
    const bool loading =
        app.queue_job(workers::LoadSoundCache{opened.path, std::move(track_ids), recordings},
                      app.repaint_)
            .has_value();
    app.status = loading ? "Opened project · loading sound cache…"
                         : "Opened project · sound cache unavailable";
    if (opened.read_only) {
        // Every later save there fails: the note stays in sight until one
        // succeeds elsewhere.
        const std::string note = project::read_only_note(opened.path);
        app.status += " · " + note;
        app.failures.fail(main_window::FailureTopic::Project,
                          "Opened " + base::path_text(opened.path) + " · " + note);
    }
    (void)app.queue_job(workers::ModelKeepalive{app.workspace_project_path}, {});
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::SoundCacheLoaded result,
                                   const Origin& /*origin*/) {
    app.transport.reference_mixes = std::move(result.mixes);
    app.transport.audition_tracks = std::move(result.tracks);
    app.transport.held_stems = std::move(result.held);
    app.send_audition_tracks();
    app.publish_audition_mix_params();
    app.edit.sound_stale = !result.stems_current;
    app.status =
        fmt::format("Loaded {} cached audition stem(s)", app.transport.audition_tracks.size());
    if (!result.stems_current) {
        app.status += " · sound stale";
    }
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::ScoreImported result,
                                   const Origin& origin) {
    workers::IoResult held{std::move(result)};
    if (defer_while_engine_busy(app, held, origin,
                                "Waiting for active engine work before importing score…")) {
        return;
    }
    workers::ScoreImported& imported = std::get<workers::ScoreImported>(held);
    const score::MidiChannel target{imported.target_channel};
    if (imported.replace_channel && imported.document &&
        !score::fresh_ids_left(app.document->next_id,
                               static_cast<std::uint64_t>(std::ranges::count(
                                   imported.document->notes, target, &score::Note::channel)))) {
        app.status = fmt::format("Could not import {} into Voice {}: {}",
                                 base::path_text(imported.path), target.value + 1, kNoFreshIds);
        return;
    }
    const Checkpoint step = app.checkpoint();
    workers::DocumentSnapshot doc = imported.document;
    if (app.default_f0fx_preset && doc) {
        const f0fxp::F0FxCatalog catalog = f0fx_catalog(app.plugin_attributes);
        std::set<score::MidiChannel> channels;
        for (const score::Note& note : doc->notes) {
            channels.insert(note.channel);
        }
        if (!channels.empty()) {
            auto copy = std::make_shared<score::ScoreDocument>(*doc);
            for (const score::MidiChannel channel : channels) {
                app.default_f0fx_preset->apply_to_cast(copy->cast_mut(channel), catalog);
            }
            doc = std::move(copy);
        }
    }
    if (imported.lyric_text) {
        app.lyrics_text = std::move(*imported.lyric_text);
    }
    if (imported.replace_channel) {
        (void)app.replace_imported_channel(target, doc);
    } else {
        app.document = std::move(doc);
    }
    ++app.previews.preview_generation;
    app.warnings = std::move(imported.warnings);
    app.exchange_warnings.imported(app.warnings);
    stop_transport(app);
    if (app.transport.player) {
        app.transport.player->stop();
    }
    app.selection.clear();
    app.gestures.reset();
    app.edit.plan_preview_stale = true;
    app.edit.phone_rows_stale = true;
    app.status = with_warnings(
        app,
        fmt::format("Imported {} — {} notes, {} lyrics", base::path_text(imported.path),
                    imported.note_count, imported.lyric_count),
        app.warnings);
    (void)app.queue_job(workers::ModelKeepalive{app.workspace_project_path}, {});
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::ScoreChosen result,
                                   const Origin& /*origin*/) {
    const bool musicxml = std::holds_alternative<im_export::FormatHint::MusicXml>(result.hint);
    const score::MidiChannel active = app.document->active_channel;
    app_state::ImportDialogState dialog{
        .path = std::move(result.path),
        .bytes = std::move(result.bytes),
        .format = std::move(result.hint),
        .pitched_channels = std::move(result.channels),
        .source_channel = std::nullopt,
        .destination_channel = active,
        .cast_id = active.value < app.document->casts.size()
                       ? app.document->casts[active.value].cast_id
                       : std::string(),
        .auto_slur = true,
        .filter_unvoiced = musicxml,
        .unroll_lyrics = musicxml,
    };
    if (!dialog.pitched_channels.empty()) {
        dialog.source_channel = dialog.pitched_channels.front();
    }
    app.panels.import_dialog = std::move(dialog);
    app.status = "Configure score import";
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, const workers::ReferenceImported& result,
                                   const Origin& origin) {
    const std::uint8_t channel = result.channel;
    std::string name =
        channel < result.document->casts.size() ? result.document->casts[channel].name : "";
    std::expected<bool, std::string_view> applied;
    {
        // An undo step of its own, taken on either road: Undo takes the
        // voice away. (A deletion's step was the voice rail's.)
        const Checkpoint step = app.checkpoint();
        applied = apply_reference_document(app, origin.task, result.document, channel);
    }
    if (!applied) {
        app.status = fmt::format("Could not add reference voice {} on Voice {}: {}", name,
                                 channel + 1, applied.error());
        return;
    }
    if (*applied) {
        app.edit.unsaved = false;
    }
    stop_transport(app);
    if (app.transport.player) {
        app.transport.player->stop();
    }
    app.clear_audition_tracks();
    app.transport.reference_mixes.clear();
    // The workspace's stems, and the recordings of the project the import
    // stored its clip in.
    (void)app.queue_job(
        workers::LoadSoundCache{app.workspace_project_path, audition_track_ids_for(*app.document),
                                workers::reference_cast_channels(*app.document), app.project_path},
        app.repaint_);
    app.edit.sound_stale = true;
    app.status = fmt::format("Imported reference voice {} on Voice {}", name, channel + 1);
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, const workers::ReferenceDeleted& result,
                                   const Origin& origin) {
    const std::uint8_t channel = result.channel;
    const auto applied = apply_reference_document(app, origin.task, result.document, channel);
    if (!applied) {
        app.status =
            fmt::format("Could not delete reference Voice {}: {}", channel + 1, applied.error());
        return;
    }
    if (*applied) {
        app.edit.unsaved = false;
    }
    const score::MidiChannel dropped{channel};
    app.invalidate_audition_channels(std::span(&dropped, 1));
    app.publish_audition_mix_params();
    app.edit.sound_stale = false;
    app.status = fmt::format("Deleted reference Voice {}", channel + 1);
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::ProjectCompacted result,
                                   const Origin& /*origin*/) {
    app.status = fmt::format("Compacted project: removed {} cache row(s), {} → {}",
                             result.rows_removed, mib(result.size_before), mib(result.size_after));
    if (result.workspace) {
        app.status += fmt::format(
            "; workspace: removed {} cache row(s), {} → {}", result.workspace->rows_evicted,
            mib(result.workspace->size_before), mib(result.workspace->size_after));
    }
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, const workers::ProjectSaved& result,
                                   const Origin& /*origin*/) {
    app.project_path = result.path;
    app.failures.clear_project();
    const std::string path = base::path_text(result.path);
    app.save_warning = save_warning_text(path, result);
    const bool current = same_document(result.document, app.document);
    if (current) {
        app.edit.unsaved = false;
        app.status = "Saved " + path;
    } else {
        if (app.run_pending_after_save) {
            // The action waits for a save of what the user sees now.
            (void)app.save_project(false);
        }
        app.status = "Saved " + path + " · newer edits remain unsaved";
    }
    // The run on the strip ends with the save's own result, not with its
    // last planning step.
    const auto now = app.services_.platform.clock.steady_now();
    app.render_progress.finish(app.status, now);
    if (app.save_warning) {
        app.render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt,
                                        *app.save_warning, now);
    }
    if (current && app.run_pending_after_save) {
        app.run_pending_after_save = false;
        if (const auto action = std::exchange(app.pending_action, std::nullopt)) {
            app.run_action(*action);
        }
    }
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::LabelsExported result,
                                   const Origin& /*origin*/) {
    app.warnings = std::move(result.messages);
    app.failures.clear(main_window::FailureTopic::Export);
    app.status = with_warnings(
        app,
        fmt::format("Exported {} via {} ({} phones, voice {})", base::path_text(result.path),
                    result.produced_by, result.rows, result.voice_number),
        app.warnings);
    app.render_progress.finish(fmt::format("export {}: {} phones", result.produced_by, result.rows),
                               app.services_.platform.clock.steady_now());
}

void VelmoraApp::ResultRows::apply(VelmoraApp& app, workers::PluginFormatExported result,
                                   const Origin& /*origin*/) {
    app.failures.clear(main_window::FailureTopic::Export);
    app.status = with_warnings(
        app, fmt::format("Exported {} → {}", result.label, base::path_text(result.path)),
        result.warnings);
    app.exchange_warnings.exported(std::move(result.warnings));
}

}  // namespace velmora::app
