#include "velmora/project/project_file.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "snapshot_draft.hpp"
#include "store_failure.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/project/staging.hpp"
#include "velmora/score/note.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::project {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVoicePrefix = "voice-";
constexpr std::string_view kLegacyProjectSuffix = ".velmora.ron";
constexpr std::string_view kProjectIdKey = "project_id";
constexpr std::string_view kCommittedHead = "committed_snapshot_id";

std::optional<std::string> score_text(const std::optional<store::ProjectSnapshot>& snapshot) {
    if (!snapshot) {
        return std::nullopt;
    }
    for (const store::TrackDefinition& track : snapshot->tracks) {
        if (track.track_id == score::kScoreTrackId) {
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

// A score every later step can time: a ppq above 0 and tempo points of a
// positive, finite bpm, or without points a positive, finite `tempo_bpm`
// (which then stands for the map). The stored fields are kept as read, so
// a score that breaks this is refused rather than repaired.
std::expected<void, ProjectError> check_timebase(const score::ScoreDocument& doc) {
    if (doc.ppq == 0) {
        return std::unexpected(ProjectError::InvalidScore{"ppq is 0"});
    }
    if (doc.tempo_map.empty() && (!std::isfinite(doc.tempo_bpm) || doc.tempo_bpm <= 0.0)) {
        return std::unexpected(
            ProjectError::InvalidScore{fmt::format("tempo_bpm is {}", doc.tempo_bpm)});
    }
    for (const language::TempoPoint& point : doc.tempo_map) {
        if (!std::isfinite(point.bpm) || point.bpm <= 0.0) {
            return std::unexpected(ProjectError::InvalidScore{
                fmt::format("tempo_map point at tick {}: bpm is {}", point.tick, point.bpm)});
        }
    }
    return {};
}

std::expected<ProjectIdentity, ProjectError> identity_of(const store::ProjectStore& store) {
    VELMORA_TRY(std::optional<std::string> project_id,
                store_failure(store.metadata(kProjectIdKey)));
    VELMORA_TRY(const std::optional<std::int64_t> head,
                store_failure(store.head_snapshot_id(kCommittedHead)));
    return ProjectIdentity{std::move(project_id).value_or(std::string()), head};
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

// The store an open reads: opened (made when missing, migrated) where the
// folder can be written; in one that cannot, an existing file is opened
// without writing and `read_only` is set.
std::expected<store::ProjectStore, ProjectError> store_to_read(const fs::path& path,
                                                               bool& read_only) {
    store::StoreResult<store::ProjectStore> opened = store::ProjectStore::open(path);
    if (opened || !opened.error().read_only_folder()) {
        return store_failure(std::move(opened));
    }
    store::StoreResult<store::ProjectStore> existing = store::ProjectStore::open_existing(path);
    if (!existing) {
        return std::unexpected(ProjectError::Store{std::move(opened.error())});
    }
    read_only = true;
    return std::move(*existing);
}

std::expected<OpenedProject, ProjectError> open_project(const fs::path& path) {
    score::ScoreDocument doc;
    ProjectIdentity identity;
    bool migrate = false;
    bool read_only = false;
    {
        VELMORA_TRY(const store::ProjectStore store, store_to_read(path, read_only));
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
                store.track_definition(score::kScoreTrackId);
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
            VELMORA_TRY_VOID(check_timebase(doc));
        }

        VELMORA_TRY(const std::vector<store::TrackDefinition> definitions,
                    store_failure(store.track_definitions()));
        migrate = needs_migration(definitions);
        VELMORA_TRY(identity, identity_of(store));
    }
    if (migrate && !read_only) {
        VELMORA_TRY(SavedProject saved,
                    save_project_file(path, doc, VocalRenderSettings::cpu(track::default_workers()),
                                      std::nullopt));
        identity = std::move(saved.identity);
    }
    return OpenedProject{path, std::move(doc), std::move(identity), read_only};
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
    VELMORA_TRY_VOID(check_timebase(*loaded));
    fs::path target = converted_path(path);
    VELMORA_TRY(
        SavedProject saved,
        save_project_file(target, *loaded, VocalRenderSettings::cpu(track::default_workers()),
                          std::nullopt));
    return OpenedProject{std::move(target), std::move(*loaded), std::move(saved.identity), false};
}

// Deletes the snapshots the commit superseded (it replaced `replaced`); a
// failure only warns, as the save itself is done.
void prune_superseded_snapshots(const store::ProjectStore& store,
                                std::optional<std::int64_t> replaced) {
    if (auto pruned = store.prune_snapshots(replaced); !pruned) {
        base::log_event(base::LogLevel::Warn, kLogTarget,
                        "could not delete the superseded project snapshots",
                        {{"error", pruned.error().display()}});
    }
}

// Undoes a save whose commit of `committed` went through but whose
// checkpoint failed, so that the file holds what it held before: the
// snapshot it replaced committed again, and its own deleted. Best effort: a
// step that fails leaves the rest as it is.
void undo_committed_save(const store::ProjectStore& store,
                         const store::ProjectSnapshot& committed) {
    if (!committed.parent_id || !store.commit_snapshot(*committed.parent_id)) {
        return;
    }
    (void)store.discard_snapshot(committed.snapshot_id);
}

// One store for the whole save, closed when this returns.
std::expected<SavedProject, ProjectError> save_in_store(
    const fs::path& path, const score::ScoreDocument& doc, const VocalRenderSettings& settings,
    const StagingOptions& options, const std::optional<store::ExpectedHead>& head) {
    VELMORA_TRY(const store::ProjectStore store, store_failure(store::ProjectStore::open(path)));
    VELMORA_TRY(std::optional<std::string> project_id,
                store_failure(store.metadata(kProjectIdKey)));
    // Staged and committed in one transaction, which also deletes what the
    // commit supersedes: a failure there leaves the file as it was.
    VELMORA_TRY(const store::SnapshotDraft draft, snapshot_draft(store, doc, settings, options));
    VELMORA_TRY(store::SnapshotCommit commit, store_failure(store.save_snapshot(draft, head)));
    if (!commit.committed) {
        return std::unexpected(ProjectError::SavedElsewhere{base::path_text(path)});
    }
    const store::ProjectSnapshot& committed = *commit.committed;
    prune_superseded_snapshots(store, commit.replaced);
    if (std::expected<void, ProjectError> checkpointed = store_failure(store.checkpoint());
        !checkpointed) {
        undo_committed_save(store, committed);
        return std::unexpected(std::move(checkpointed.error()));
    }
    return SavedProject{committed.edit_revision,
                        {std::move(project_id).value_or(std::string()), committed.snapshot_id}};
}

void remove_new_project(const fs::path& path) {
    std::error_code ignored;
    fs::remove(fs::path(path.string() + "-wal"), ignored);
    fs::remove(fs::path(path.string() + "-shm"), ignored);
    fs::remove(path, ignored);
}

}  // namespace

std::string read_only_note(const fs::path& project) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(project, ec);
    return fmt::format("the folder {} is read-only: edits cannot be saved there",
                       base::path_text((ec ? project : absolute).lexically_normal().parent_path()));
}

std::string open_failure_text(const fs::path& path, const ProjectError& error) {
    return fmt::format("Open {} failed: {}", base::path_text(path), error.display());
}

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

std::expected<OpenedProject, ProjectError> open_existing(const fs::path& path) {
    std::error_code ec;
    if (fs::status(path, ec).type() == fs::file_type::not_found) {
        return std::unexpected(ProjectError::Store{
            store::StoreError::io(std::make_error_code(std::errc::no_such_file_or_directory))});
    }
    return open(path);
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
    VELMORA_TRY(const SavedProject saved,
                save_project_file(path, doc, settings, std::nullopt, options));
    return saved.revision;
}

namespace {

// The identity check on an open store: another project id is Replaced, the
// same project at another head SavedElsewhere.
std::expected<void, ProjectError> check_identity(const store::ProjectStore& store,
                                                 const fs::path& path,
                                                 const ProjectIdentity& expected) {
    VELMORA_TRY(const ProjectIdentity found, identity_of(store));
    if (found.project_id != expected.project_id) {
        return std::unexpected(ProjectError::Replaced{base::path_text(path)});
    }
    if (found != expected) {
        return std::unexpected(ProjectError::SavedElsewhere{base::path_text(path)});
    }
    return {};
}

// The existing file at `path` opened for the identity check: a missing one
// is `missing`; one of an older or newer schema, or without the store's
// schema, is another project's (this editor's files are migrated when
// opened).
std::expected<store::ProjectStore, ProjectError> open_to_check(const fs::path& path,
                                                               ProjectError missing) {
    store::StoreResult<store::ProjectStore> store = store::ProjectStore::open_existing(path);
    if (!store) {
        if (store.error().missing_file()) {
            return std::unexpected(std::move(missing));
        }
        if (store.error().is<store::StoreError::Invalid>() ||
            store.error().is<store::StoreError::UnsupportedSchema>()) {
            return std::unexpected(ProjectError::Replaced{base::path_text(path)});
        }
        return std::unexpected(ProjectError::Store{std::move(store.error())});
    }
    return std::move(*store);
}

}  // namespace

// A file that vanished passes: the save makes it again.
std::expected<void, ProjectError> check_project_file(const fs::path& path,
                                                     const ProjectIdentity& expected) {
    std::expected<store::ProjectStore, ProjectError> store =
        open_to_check(path, ProjectError::Missing{base::path_text(path)});
    if (!store) {
        if (store.error().is<ProjectError::Missing>()) {
            return {};
        }
        return std::unexpected(std::move(store.error()));
    }
    return check_identity(*store, path, expected);
}

std::expected<store::ProjectStore, ProjectError> open_project_to_write(
    const fs::path& path, const std::optional<ProjectIdentity>& expected) {
    if (!expected) {
        return store_failure(store::ProjectStore::open(path));
    }
    VELMORA_TRY(store::ProjectStore store,
                open_to_check(path, ProjectError::Missing{base::path_text(path)}));
    VELMORA_TRY_VOID(check_identity(store, path, *expected));
    return store;
}

std::expected<SavedProject, ProjectError> save_project_file(
    const fs::path& path, const score::ScoreDocument& doc, const VocalRenderSettings& settings,
    const std::optional<ProjectIdentity>& expected, const StagingOptions& options) {
    std::error_code ec;
    const bool existed = fs::is_regular_file(path, ec);
    // Whatever stands at the path (a FIFO, a folder, a link, dangling or
    // not) is no file this save made, so a failure leaves it there.
    const bool occupied = fs::exists(fs::symlink_status(path, ec));
    // Checked before the staging, which takes seconds for a big song, and
    // again by the commit: another editor's save may come between.
    std::optional<store::ExpectedHead> head;
    if (existed && expected) {
        VELMORA_TRY_VOID(check_project_file(path, *expected));
        head = store::ExpectedHead{expected->committed_snapshot_id};
    }
    std::expected<SavedProject, ProjectError> saved =
        save_in_store(path, doc, settings, options, head);
    if (!saved && !occupied) {
        remove_new_project(path);
    }
    return saved;
}

std::expected<std::uint64_t, ProjectError> save_known_project_file(
    const fs::path& path, const score::ScoreDocument& doc, const VocalRenderSettings& settings,
    KnownIdentity& known, const StagingOptions& options) {
    VELMORA_TRY(SavedProject saved, save_project_file(path, doc, settings, known.get(), options));
    known.set(std::move(saved.identity));
    return saved.revision;
}

}  // namespace velmora::project
