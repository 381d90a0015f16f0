// The Filesystem lane's jobs that write the project or files made from the
// document: compacting the project (superseded snapshots and stems, the
// recordings of voices no longer cast, the render cache's oldest rows,
// VACUUM; then the workspace's render cache to what its definitions name,
// VACUUM), saving (and then deleting the project's recordings of voices
// neither the document nor the undo history casts), and
// exporting labels and plugin formats. Label and plugin files replace the
// chosen file crash-safely (a ".part" sibling, synced and renamed), so a
// full disk or a crash leaves the old file whole, and never replace the open
// project's file; the failure texts carry the cause ("No space left on
// device").

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "jobs/cache_eviction.hpp"
#include "jobs/kind_handlers.hpp"
#include "jobs/reference_clips.hpp"
#include "jobs/stem_pruning.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/try.hpp"
#include "velmora/im_export/plugin_io_registry.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/score/note.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/surface/label_export.hpp"
#include "velmora/workers/dialog_pick.hpp"
#include "velmora/workers/reference_casts.hpp"

namespace velmora::workers::jobs {

namespace {

constexpr std::string_view kNoDialogs = "no file dialogs in this process";

DocumentSnapshot document_or_empty(DocumentSnapshot snapshot) {
    return snapshot ? std::move(snapshot) : std::make_shared<const score::ScoreDocument>();
}

// Writes an export over `target` crash-safely; the open project's file (or
// one of SQLite's files beside it) is refused before anything is written.
// The failure's text names the file and the cause.
std::expected<void, std::string> write_export(const std::filesystem::path& target,
                                              std::string_view bytes,
                                              const std::optional<std::filesystem::path>& project) {
    if (project && store::is_project_file(target, *project)) {
        return std::unexpected(
            fmt::format("{} is the open project's own file", base::path_text(target)));
    }
    if (auto written = base::write_file_crash_safe(target, bytes); !written) {
        return std::unexpected(written.error().display());
    }
    return {};
}

// Deletes the voice channels' reference clips outside `kept` from the open
// file; the failure's text.
std::optional<std::string> tidy_references(const store::ProjectStore& store, ChannelSet kept) {
    auto removed = remove_uncast_references(store, kept);
    if (!removed) {
        return removed.error().display();
    }
    if (*removed != 0) {
        (void)store.checkpoint();
    }
    return std::nullopt;
}

std::string tidy_warning(const std::filesystem::path& path, std::string_view error) {
    return fmt::format("Could not delete unused reference recordings from {}: {}",
                       base::path_text(path), error);
}

// "Voice 2's recording stayed in …/A.velmora: {error}": a clip of `track`
// that a save elsewhere could not carry from `source`, which still holds it.
std::string stayed_warning(std::string_view track, const std::filesystem::path& source,
                           std::string_view error) {
    const std::optional<std::uint8_t> channel = voice_track_channel(track);
    const std::string owner = channel ? fmt::format("Voice {}", *channel + 1) : std::string(track);
    return fmt::format("{}'s recording stayed in {}: {}", owner, base::path_text(source), error);
}

// What a save elsewhere carried into its file: the voice channels whose
// recording stayed behind, and the warnings.
struct Carried {
    ChannelSet stayed;
    std::vector<std::string> warnings;
};

// A save to another file than the one the window was editing (`source`;
// none for a document never saved, and a missing file holds nothing): the
// target's reference clips become exactly the source's that `kept` casts
// (and those bound to no voice channel), copied row by row and replacing the
// target's own, in one transaction. A clip that cannot be read, or a copy
// that cannot be written, is named with the source; the target then loses
// its own clips all the same, so that no other project's take is sung as
// one of this document's voices.
Carried carry_references(const std::optional<std::filesystem::path>& source,
                         const store::ProjectStore& target, ChannelSet kept, ChannelSet cast) {
    Carried carried;
    std::vector<store::StoredClip> clips;
    const auto stay = [&](std::string_view track, std::string_view error) {
        if (const std::optional<std::uint8_t> channel = voice_track_channel(track)) {
            carried.stayed.set(*channel);
        }
        carried.warnings.push_back(stayed_warning(track, *source, error));
    };
    const auto stay_cast = [&](std::string_view error) {
        for (std::uint8_t c = 0; c < 16; ++c) {
            if (cast.test(c)) {
                stay(score::voice_track_id(score::MidiChannel{c}), error);
            }
        }
    };
    if (source) {
        auto from = store::ProjectStore::open_existing(*source);
        if (!from && !from.error().missing_file()) {
            stay_cast(from.error().display());
        } else if (from) {
            auto entries = from->audio_entries_by_role(store::AudioRole::Reference);
            if (!entries) {
                stay_cast(entries.error().display());
            }
            for (const store::AudioEntry& entry :
                 entries.value_or(std::vector<store::AudioEntry>{})) {
                const std::optional<std::uint8_t> channel = voice_track_channel(entry.track_id);
                if (channel && !kept.test(*channel)) {
                    continue;
                }
                auto clip = from->stored_clip(entry.audio_id);
                if (!clip) {
                    stay(entry.track_id, clip.error().display());
                    continue;
                }
                clips.push_back(std::move(*clip));
            }
        }
    }
    auto replaced = target.replace_clips_of_role(store::AudioRole::Reference, clips);
    if (!replaced) {
        for (const store::StoredClip& clip : clips) {
            stay(clip.track_id, replaced.error().display());
        }
        if (auto cleared = target.replace_clips_of_role(store::AudioRole::Reference, {});
            !cleared) {
            carried.warnings.push_back(tidy_warning(target.path(), cleared.error().display()));
        }
    }
    (void)target.checkpoint();
    return carried;
}

// After a save: the saved file (while it still holds that save) loses the
// voice channels' reference clips that neither the saved document nor the
// undo history casts, a failure only warning. A save to another file than
// the one the window was editing (`current_path`) carries those recordings
// into it instead (carry_references). The voices the document casts as
// recordings that the saved file lacks are named. The workspace holds no
// recordings: every reader takes them from the project.
void settle_references(const SaveProject& job, const std::filesystem::path& target,
                       const project::ProjectIdentity& saved, const score::ScoreDocument& document,
                       ProjectSaved& result) {
    const std::optional<std::filesystem::path>& edited = job.current_path;
    const ChannelSet cast = reference_cast_channels(document);
    const ChannelSet kept = cast | job.kept_references;
    const bool elsewhere = !edited || !store::is_project_file(target, *edited);
    auto store = project::open_project_to_write(target, saved);
    if (!store) {
        result.warnings.push_back(tidy_warning(target, store.error().display()));
        return;
    }
    ChannelSet stayed;
    if (elsewhere) {
        Carried carried = carry_references(edited, *store, kept, cast);
        stayed = carried.stayed;
        std::ranges::move(carried.warnings, std::back_inserter(result.warnings));
    } else if (auto failed = tidy_references(*store, kept)) {
        result.warnings.push_back(tidy_warning(target, *failed));
    }
    if (auto missing = channels_without_recording(*store, cast & ~stayed)) {
        result.missing_references = std::move(*missing);
    }
}

// The workspace's compaction: the reference clips an older editor copied
// there (nothing reads them now: every project's are its own file's)
// deleted, its render cache evicted to the rows the committed definitions
// and the last bake's name, then VACUUM. A workspace not made yet has
// nothing to compact.
std::expected<std::optional<store::CacheCompaction>, std::string> compact_workspace(
    const CompactProject& job) {
    if (!job.workspace) {
        return std::nullopt;
    }
    std::error_code ec;
    const std::uintmax_t size_before = std::filesystem::file_size(*job.workspace, ec);
    if (ec) {
        return std::nullopt;
    }
    auto store = store::ProjectStore::open_existing(*job.workspace);
    if (!store) {
        return std::unexpected(store.error().display());
    }
    if (auto removed = store->replace_clips_of_role(store::AudioRole::Reference, {}); !removed) {
        return std::unexpected(removed.error().display());
    }
    VELMORA_TRY(const CacheEviction evicted, evict_superseded_cache(*store, job.named_rows));
    auto vacuumed = store->compact_cache(std::numeric_limits<std::uint64_t>::max());
    if (!vacuumed) {
        return std::unexpected(vacuumed.error().display());
    }
    return store::CacheCompaction{evicted.rows_evicted, size_before, vacuumed->size_after};
}

}  // namespace

IoResult compact_project(const CompactProject& job, const JobRun& run) {
    if (run.cancel_requested()) {
        return Cancelled{};
    }
    auto store = project::open_project_to_write(job.project_path,
                                                job.known ? job.known->get() : std::nullopt);
    if (!store) {
        return Failed{fmt::format("Compact project: {}", store.error().display())};
    }
    // Files written before saves and bakes pruned keep every snapshot and
    // stem: those go first (the stem keys worked out before any eviction),
    // and only the render cache's rows are counted. No commit hands over
    // what it replaced here: the head's parent stands for it.
    if (auto pruned = store->prune_snapshots(std::nullopt); !pruned) {
        return Failed{fmt::format("Compact project: {}", pruned.error().display())};
    }
    if (auto pruned = prune_superseded_stems(*store, {}); !pruned) {
        return Failed{fmt::format("Compact project: {}", pruned.error())};
    }
    // Recordings of voices deleted since, which no undo step brings back.
    if (job.kept_references) {
        if (auto removed = remove_uncast_references(*store, *job.kept_references); !removed) {
            return Failed{fmt::format("Compact project: {}", removed.error().display())};
        }
    }
    auto compacted = store->compact_cache(job.keep_rows);
    if (!compacted) {
        return Failed{fmt::format("Compact project: {}", compacted.error().display())};
    }
    auto workspace = compact_workspace(job);
    if (!workspace) {
        return Failed{fmt::format("Compact workspace: {}", workspace.error())};
    }
    return ProjectCompacted{compacted->rows_evicted, compacted->size_before, compacted->size_after,
                            *workspace};
}

IoResult save_project(SaveProject job, const JobRun& run) {
    std::filesystem::path target;
    const bool checked = job.current_path && !job.save_as;
    if (checked) {
        target = *job.current_path;
    } else {
        WorkerHost* host = run.services().host.get();
        if (host == nullptr) {
            return Failed{fmt::format("Save project: {}", kNoDialogs)};
        }
        auto chosen = host->save_file(DialogPick::fixed(FixedDialog::SaveProject), job.file_name);
        if (!chosen) {
            return Cancelled{};
        }
        target = std::move(*chosen);
    }
    if (run.cancel_requested()) {
        return Cancelled{};
    }
    DocumentSnapshot document = document_or_empty(std::move(job.document));
    // The file the user chose in the dialog is theirs to replace; the open
    // one must still be the project this editor read or last wrote.
    const std::optional<project::ProjectIdentity> expected =
        checked && job.known ? job.known->get() : std::nullopt;
    ProjectSaved result;
    project::StagingOptions options = save_progress(run, 1.0F);
    options.on_unplanned = [&result](score::MidiChannel channel, const std::string& error) {
        if (result.unplanned_channels.empty()) {
            result.unplanned_error = error;
        }
        result.unplanned_channels.push_back(channel.value);
    };
    auto saved = project::save_project_file(target, *document, job.settings, expected, options);
    if (!saved) {
        return Failed{fmt::format("Save failed: {}", saved.error().display())};
    }
    settle_references(job, target, saved->identity, *document, result);
    if (job.known) {
        job.known->set(std::move(saved->identity));
    }
    result.path = std::move(target);
    result.document = std::move(document);
    return result;
}

IoResult export_labels(ExportLabels job, const JobRun& run) {
    if (run.cancel_requested()) {
        return Cancelled{};
    }
    const DocumentSnapshot document = document_or_empty(std::move(job.document));
    auto labels = surface::plan_active_voice(*document);
    if (!labels) {
        return Failed{fmt::format("Plan engine failed: {}", labels.error().display())};
    }
    WorkerHost* host = run.services().host.get();
    if (host == nullptr) {
        return Failed{fmt::format("Export labels: {}", kNoDialogs)};
    }
    const auto chosen = host->save_file(
        DialogPick::fixed(FixedDialog::ExportLabels),
        fmt::format("{}.ch{}.lab", job.name, static_cast<unsigned>(job.voice_number)));
    if (!chosen || run.cancel_requested()) {
        return Cancelled{};
    }
    if (auto written = write_export(*chosen, labels->full_context_labels, job.project_path);
        !written) {
        return Failed{fmt::format("Export failed: {}", written.error())};
    }
    // The phone names beside it are a convenience: their failure is ignored.
    std::filesystem::path mono = *chosen;
    mono.replace_extension("mono.lab");
    (void)write_export(mono, labels->monophone_labels, job.project_path);
    return LabelsExported{*chosen, "language plugin", std::move(labels->diagnostic_messages),
                          labels->row_count, job.voice_number};
}

IoResult export_plugin_format(ExportPluginFormat job, const JobRun& run) {
    const std::string extension = job.extensions.empty() ? "txt" : job.extensions.front();
    const std::string proposed = job.file_name.contains('.')
                                     ? job.file_name
                                     : fmt::format("{}.{}", job.file_name, extension);
    // Every failure begins with the task's name, a plugin format's with the
    // format's label too: "Export MIDI: …", "Export plugin format (JSON
    // score): …".
    const std::string_view task = export_task_name(job);
    const std::string failing =
        task != kind_info(JobKind::ExportPluginFormat).label || job.label.empty()
            ? std::string(task)
            : fmt::format("{} ({})", task, job.label);
    const auto failed = [&failing](std::string_view cause) {
        return Failed{fmt::format("{}: {}", failing, cause)};
    };
    WorkerHost* host = run.services().host.get();
    if (host == nullptr) {
        return failed(kNoDialogs);
    }
    const auto chosen = host->save_file(
        DialogPick::plugin_format(PluginDialog::Export, job.label, job.extensions), proposed);
    if (!chosen || run.cancel_requested()) {
        return Cancelled{};
    }
    const DocumentSnapshot document = document_or_empty(std::move(job.document));
    auto exported = im_export::registry_with_plugins(job.formats).export_score(*document, job.hint);
    if (!exported) {
        return failed(exported.error().display());
    }
    const std::string_view bytes(reinterpret_cast<const char*>(exported->bytes.data()),
                                 exported->bytes.size());
    if (auto written = write_export(*chosen, bytes, job.project_path); !written) {
        return failed(written.error());
    }
    std::vector<std::string> warnings;
    warnings.reserve(exported->warnings.size());
    for (im_export::IoWarning& warning : exported->warnings) {
        warnings.push_back(std::move(warning.message));
    }
    return PluginFormatExported{*chosen, std::move(job.label), std::move(warnings)};
}

}  // namespace velmora::workers::jobs
