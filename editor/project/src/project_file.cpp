#include "velmora/project/project_file.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "store_failure.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/project/staging.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::project {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScoreTrackId = "__score__";
constexpr std::string_view kVoicePrefix = "voice-";
constexpr std::string_view kLegacyProjectSuffix = ".velmora.ron";

std::optional<std::string> score_text(const std::optional<store::ProjectSnapshot>& snapshot) {
    if (!snapshot) {
        return std::nullopt;
    }
    for (const store::TrackDefinition& track : snapshot->tracks) {
        if (track.track_id == kScoreTrackId) {
            return track.ron;
        }
    }
    return std::nullopt;
}

// The first voice definition that reads but is not current asks for a save.
bool needs_migration(const std::vector<store::TrackDefinition>& definitions) {
    for (const store::TrackDefinition& stored : definitions) {
        if (!stored.track_id.starts_with(kVoicePrefix)) {
            continue;
        }
        const ron::Result<track::VocalTrackDefinition> definition =
            track::VocalTrackDefinition::from_ron_str(stored.ron);
        if (!definition) {
            continue;
        }
        if (definition->schema != track::kTrackDefinitionSchema || !definition->engine_score) {
            return true;
        }
    }
    return false;
}

// The document of a store that holds nothing yet.
score::ScoreDocument new_document(const fs::path& path) {
    score::ScoreDocument doc;
    const std::string stem = path.stem().string();
    if (base::is_valid_utf8(stem) && !base::is_blank(stem)) {
        doc.name = stem;
    }
    return doc;
}

std::expected<OpenedProject, ProjectError> open_project(const fs::path& path) {
    score::ScoreDocument doc;
    bool migrate = false;
    {
        VELMORA_TRY(const store::ProjectStore store,
                    store_failure(store::ProjectStore::open(path)));
        VELMORA_TRY(const std::optional<store::ProjectSnapshot> committed,
                    store_failure(store.committed_snapshot()));
        VELMORA_TRY(const std::optional<store::ProjectSnapshot> recoverable,
                    store_failure(store.recoverable_snapshot()));

        std::optional<std::string> text = score_text(committed);
        if (!text) {
            text = score_text(recoverable);
        }
        if (!text) {
            store::StoreResult<store::TrackDefinition> stored =
                store.track_definition(kScoreTrackId);
            if (stored) {
                text = std::move(stored->ron);
            } else if (stored.error().is<store::StoreError::NotFound>() && !committed &&
                       !recoverable) {
                VELMORA_TRY(const std::vector<store::TrackDefinition> definitions,
                            store_failure(store.track_definitions()));
                VELMORA_TRY(const std::uint64_t revision, store_failure(store.revision()));
                if (!definitions.empty() || revision != 0) {
                    return std::unexpected(ProjectError::Store{std::move(stored.error())});
                }
                doc = new_document(path);
            } else {
                return std::unexpected(ProjectError::Store{std::move(stored.error())});
            }
        }
        if (text) {
            ron::Result<score::ScoreDocument> read = score::ScoreDocument::deserialize(*text);
            if (!read) {
                return std::unexpected(ProjectError::Ron{read.error().to_string()});
            }
            doc = std::move(*read);
            doc.normalize_loaded();
        }

        VELMORA_TRY(const std::vector<store::TrackDefinition> definitions,
                    store_failure(store.track_definitions()));
        migrate = needs_migration(definitions);
    }
    if (migrate) {
        VELMORA_TRY(const std::uint64_t saved, save(path, doc, track::default_workers()));
        (void)saved;
    }
    return OpenedProject{path, std::move(doc)};
}

// The project file a legacy document becomes.
fs::path converted_path(const fs::path& legacy) {
    const std::string name = legacy.filename().string();
    if (base::is_valid_utf8(name) && name.size() >= kLegacyProjectSuffix.size() &&
        name.ends_with(kLegacyProjectSuffix)) {
        return legacy.parent_path() /
               (name.substr(0, name.size() - kLegacyProjectSuffix.size()) + ".velmora");
    }
    fs::path target = legacy;
    target.replace_extension("velmora");
    return target;
}

std::expected<OpenedProject, ProjectError> convert_legacy(const fs::path& path) {
    std::expected<score::ScoreDocument, score::LoadError> loaded = score::ScoreDocument::load(path);
    if (!loaded) {
        return std::unexpected(ProjectError::Legacy{loaded.error().display()});
    }
    fs::path target = converted_path(path);
    VELMORA_TRY(
        const std::uint64_t saved,
        save_with_settings(target, *loaded, VocalRenderSettings::cpu(track::default_workers())));
    (void)saved;
    return OpenedProject{std::move(target), std::move(*loaded)};
}

// Deletes the snapshots the commit superseded; a failure only warns, as
// the save itself is done.
void prune_superseded_snapshots(const store::ProjectStore& store) {
    if (auto pruned = store.prune_snapshots(); !pruned) {
        base::log_event(base::LogLevel::Warn, kLogTarget,
                        "could not delete the superseded project snapshots",
                        {{"error", pruned.error().display()}});
    }
}

// Undoes a save that failed after staging `staged`, so that the file holds
// what it held before: a commit that went through is replaced by the
// snapshot it superseded, and the staged snapshot is deleted. Best effort:
// a step that fails leaves the rest as it is.
void undo_failed_save(const store::ProjectStore& store, const store::ProjectSnapshot& staged) {
    auto head = store.head_snapshot_id("committed_snapshot_id");
    if (head && *head == staged.snapshot_id) {
        if (!staged.parent_id || !store.commit_snapshot(*staged.parent_id)) {
            return;
        }
    }
    (void)store.discard_snapshot(staged.snapshot_id);
}

// Commits the staged snapshot, deletes what it superseded and truncates
// the write-ahead log; the committed revision.
std::expected<std::uint64_t, ProjectError> commit_staged(const store::ProjectStore& store,
                                                         const store::ProjectSnapshot& staged) {
    VELMORA_TRY(const store::ProjectSnapshot committed,
                store_failure(store.commit_snapshot(staged.snapshot_id)));
    prune_superseded_snapshots(store);
    VELMORA_TRY_VOID(store_failure(store.checkpoint()));
    return committed.edit_revision;
}

// One store for the whole save, closed when this returns.
std::expected<std::uint64_t, ProjectError> save_in_store(const fs::path& path,
                                                         const score::ScoreDocument& doc,
                                                         const VocalRenderSettings& settings,
                                                         const StagingOptions& options) {
    VELMORA_TRY(const store::ProjectStore store, store_failure(store::ProjectStore::open(path)));
    VELMORA_TRY(const store::ProjectSnapshot staged,
                stage_with_store(store, doc, settings, options));
    std::expected<std::uint64_t, ProjectError> saved = commit_staged(store, staged);
    if (!saved) {
        undo_failed_save(store, staged);
    }
    return saved;
}

void remove_new_project(const fs::path& path) {
    std::error_code ignored;
    fs::remove(fs::path(path.string() + "-wal"), ignored);
    fs::remove(fs::path(path.string() + "-shm"), ignored);
    fs::remove(path, ignored);
}

}  // namespace

bool is_project_path(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string::npos || dot == 0) {
        return false;
    }
    return base::equals_ignore_ascii_case(std::string_view(name).substr(dot + 1), "velmora");
}

std::expected<OpenedProject, ProjectError> open(const fs::path& path) {
    if (is_project_path(path)) {
        return open_project(path);
    }
    return convert_legacy(path);
}

std::expected<std::uint64_t, ProjectError> save(const fs::path& path,
                                                const score::ScoreDocument& doc,
                                                std::size_t threads) {
    return save_with_settings(path, doc, VocalRenderSettings::cpu(threads));
}

std::expected<std::uint64_t, ProjectError> save_with_settings(const fs::path& path,
                                                              const score::ScoreDocument& doc,
                                                              const VocalRenderSettings& settings) {
    return save_with_settings(path, doc, settings, StagingOptions{});
}

std::expected<std::uint64_t, ProjectError> save_with_settings(const fs::path& path,
                                                              const score::ScoreDocument& doc,
                                                              const VocalRenderSettings& settings,
                                                              const StagingOptions& options) {
    std::error_code ec;
    const bool existed = fs::is_regular_file(path, ec);
    std::expected<std::uint64_t, ProjectError> saved = save_in_store(path, doc, settings, options);
    if (!saved && !existed) {
        remove_new_project(path);
    }
    return saved;
}

}  // namespace velmora::project
