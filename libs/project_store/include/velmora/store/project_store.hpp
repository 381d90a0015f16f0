#pragma once

// The project store: the SQLite project container both programs open at once (this header:
// snapshots, committed track definitions), the render cache (render_cache.hpp), stored audio
// (audio.hpp: FLAC streams coded on up to 12 threads, libFLAC 1.5 built from the dependency cache)
// and fingerprints (a voice folder's files hashed on a small pool of threads).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/store/audio.hpp"
#include "velmora/store/detail/sqlite.hpp"
#include "velmora/store/error.hpp"
#include "velmora/store/render_cache.hpp"

namespace velmora::store {

template <class T>
using StoreResult = std::expected<T, StoreError>;

// The schema version this build writes and the newest it opens.
inline constexpr std::uint32_t kSchemaVersion = 3;

// The path of the in-memory container.
inline constexpr std::string_view kInMemoryPath = ":memory:";

// Whether `path` is the project file `project` (the same file, or the same
// path once resolved) or one of its "-wal", "-shm" and "-journal" files,
// which no export may replace. Never for an empty `project` or the
// in-memory container.
[[nodiscard]] bool is_project_file(const std::filesystem::path& path,
                                   const std::filesystem::path& project);

// One committed definition row.
struct TrackDefinition {
    std::string track_id;
    std::uint64_t revision = 0;
    std::string definition_hash;  // lower-case hex BLAKE3 of `ron` alone
    std::string ron;
    bool operator==(const TrackDefinition&) const = default;
};

// A committed definition row's id and digest, its text left unread.
struct TrackDefinitionHash {
    std::string track_id;
    std::string definition_hash;
    bool operator==(const TrackDefinitionHash&) const = default;
};

// A committed definition row's id, revision and digest, its text left unread.
struct TrackDefinitionHead {
    std::string track_id;
    std::uint64_t revision = 0;
    std::string definition_hash;
    bool operator==(const TrackDefinitionHead&) const = default;
};

class SnapshotKind {
  public:
    enum Value : std::uint8_t { Autosave, Manual };

    constexpr SnapshotKind() = default;
    constexpr SnapshotKind(Value value) : value_(value) {}  // NOLINT: implicit by design
    constexpr Value value() const { return value_; }

    // "autosave" or "manual", compared exactly.
    static StoreResult<SnapshotKind> parse(std::string_view text);
    std::string_view text() const;

    constexpr bool operator==(const SnapshotKind&) const = default;

  private:
    Value value_ = Manual;
};

using MetadataPairs = std::vector<std::pair<std::string, std::string>>;

// What a caller hands to staging.
struct SnapshotDraft {
    SnapshotKind kind = SnapshotKind::Manual;
    std::uint64_t edit_revision = 0;
    MetadataPairs metadata;               // keys distinct
    std::vector<TrackDefinition> tracks;  // at least one; ids distinct
    bool operator==(const SnapshotDraft&) const = default;
};

// A stored, complete snapshot as read back.
struct ProjectSnapshot {
    std::int64_t snapshot_id = 0;
    std::optional<std::int64_t> parent_id;
    SnapshotKind kind = SnapshotKind::Manual;
    std::uint64_t edit_revision = 0;
    std::string content_hash;
    std::int64_t created_at_ms = 0;
    MetadataPairs metadata;               // ordered by key
    std::vector<TrackDefinition> tracks;  // ordered by track id
    bool operator==(const ProjectSnapshot&) const = default;
};

// The committed head a commit must still find: `committed_snapshot_id` of
// the project head, absent for NULL.
struct ExpectedHead {
    std::optional<std::int64_t> committed_snapshot_id;
    bool operator==(const ExpectedHead&) const = default;
};

// What a commit did: the snapshot it made the committed state (absent when
// its expected head was not found and nothing was written) and the head
// it found, which it replaced when it committed (absent when nothing was
// committed before).
struct SnapshotCommit {
    std::optional<ProjectSnapshot> committed;
    std::optional<std::int64_t> replaced;
    bool operator==(const SnapshotCommit&) const = default;
};

// The content hash of a draft: its metadata pairs and its tracks' ids,
// revisions and definition hashes, in sorted order. Kind, edit revision,
// time and RON texts do not enter it.
std::string snapshot_content_hash(const SnapshotDraft& draft);

// The lower-case hex BLAKE3 digest of a definition's RON text.
std::string definition_hash(std::string_view ron);

// An open project container: one SQLite connection, used by one thread at a
// time. Every opening operation returns a store at schema version 3.
class ProjectStore {
  public:
    ProjectStore(const ProjectStore&) = delete;
    ProjectStore& operator=(const ProjectStore&) = delete;
    ProjectStore(ProjectStore&&) noexcept = default;
    ProjectStore& operator=(ProjectStore&&) noexcept = default;
    ~ProjectStore() = default;

    // Opens or creates the project file and brings it to schema version 3,
    // after backing up a file of version 1 or 2. A new file gets 16 KiB
    // pages, for the large values a project holds. When SQLite cannot open
    // or write the file and its folder cannot be written (a read-only
    // volume, no permission), the failure is Io "the folder {} is
    // read-only". Any SQLite failure whose cause is ENOSPC under an I/O
    // error ends its text with ": the disk is full".
    static StoreResult<ProjectStore> open(const std::filesystem::path& path);
    // Opens an existing project file of schema version 3 for reading, with
    // the same path form and connection settings as open, but creates no file
    // or folder, leaves the journal mode as it is, and neither backs up nor
    // migrates: a missing file is Io (ENOENT), a newer schema
    // UnsupportedSchema, an older or missing one Invalid ("project schema v{}
    // must be migrated before it is read"). A file in a folder that cannot
    // be written is read as one nothing changes (SQLite's immutable mode,
    // without its shared-memory file) when SQLite cannot open it otherwise;
    // one that cannot be read so fails as open does there. Operations that write
    // anyway (the fingerprint's digest cache) still may.
    static StoreResult<ProjectStore> open_existing(const std::filesystem::path& path);
    // A private in-memory container, migrated like a new file.
    static StoreResult<ProjectStore> open_in_memory();

    // "<file name>.pre-v<version>.bak" beside `path`.
    static std::filesystem::path migration_backup_path(const std::filesystem::path& path,
                                                       std::uint32_t version);

    // The path passed to the opening operation (":memory:" in memory).
    const std::filesystem::path& path() const { return path_; }

    // Copies the WAL journal into the database file and truncates it.
    StoreResult<void> checkpoint() const;

    StoreResult<std::optional<std::string>> metadata(std::string_view key) const;
    StoreResult<void> set_metadata(std::string_view key, std::string_view value) const;
    // The value under `project_revision`; 0 when absent.
    StoreResult<std::uint64_t> revision() const;

    // Snapshots and committed definitions. Staging returns the snapshot as
    // `snapshot` would read it back, built from the draft without reading
    // the texts again (unless the database keeps text in another encoding
    // than UTF-8, which could change bytes on the way). Committing leaves
    // `track_def` holding exactly the snapshot's rows, but writes only the
    // rows that differ (same track id, revision, hash and text stay), so a
    // save that changed one voice rewrites one definition.
    StoreResult<ProjectSnapshot> stage_snapshot(const SnapshotDraft& draft) const;
    // Stages `draft` and commits it in one transaction, as stage_snapshot
    // and then commit_snapshot with `expected` would (nothing is written and
    // `committed` is absent when the head moved), and deletes in the same
    // transaction the snapshots that commit supersedes: the complete ones
    // older than the head it replaces, other than the autosave one (what
    // prune_snapshots deletes after it). The newest of them hands its
    // definition rows to the new snapshot where their track ids meet,
    // rewritten with the draft's values; SQLite leaves the pages of a value
    // rewritten with the same bytes alone, so an unchanged definition is not
    // written again. The committed snapshot is read back before the
    // transaction ends: any failure leaves the file as it was.
    StoreResult<SnapshotCommit> save_snapshot(const SnapshotDraft& draft,
                                              const std::optional<ExpectedHead>& expected) const;
    StoreResult<ProjectSnapshot> commit_snapshot(std::int64_t snapshot_id) const;
    // The same, and with `expected` only when the committed head is still
    // that one: the head is read in the commit's own transaction, which
    // holds SQLite's write lock from its start, so no other connection's
    // commit comes between the check and the write. When the head moved,
    // nothing is written and `committed` is absent. Answers the head found.
    StoreResult<SnapshotCommit> commit_snapshot(std::int64_t snapshot_id,
                                                const std::optional<ExpectedHead>& expected) const;
    StoreResult<ProjectSnapshot> snapshot(std::int64_t snapshot_id) const;
    // Deletes, in one transaction, the complete snapshots that no save can
    // still need, with their metadata pairs and definitions; a snapshot
    // whose parent goes keeps no parent. Kept are the committed one, the
    // autosave one, `replaced` (the snapshot the last commit replaced, kept
    // for recovery; when absent, the committed one's parent stands for it)
    // and every snapshot newer than `replaced`: a save stages and commits in
    // two transactions, so a newer one may be another connection's staging
    // that waits for its commit. Without a committed snapshot, or when
    // neither `replaced` nor a parent is known, nothing is deleted. Returns
    // how many went.
    StoreResult<std::uint64_t> prune_snapshots(std::optional<std::int64_t> replaced) const;
    // Deletes a snapshot that no head names (a staging whose save failed):
    // NotFound "snapshot `{}`" when there is none, Invalid "snapshot `{}` is
    // named by the project head" when the head names it.
    StoreResult<void> discard_snapshot(std::int64_t snapshot_id) const;
    StoreResult<std::optional<ProjectSnapshot>> committed_snapshot() const;
    StoreResult<std::optional<ProjectSnapshot>> recoverable_snapshot() const;
    // "committed_snapshot_id" or "autosave_snapshot_id"; any other name fails.
    StoreResult<std::optional<std::int64_t>> head_snapshot_id(std::string_view column) const;
    StoreResult<TrackDefinition> track_definition(std::string_view track_id) const;
    // The committed row's `definition_hash` alone, its text left unread; a
    // missing row fails as track_definition does.
    StoreResult<std::string> track_definition_hash(std::string_view track_id) const;
    StoreResult<std::vector<TrackDefinition>> track_definitions() const;
    // Every row's id and `definition_hash`, in the order of
    // track_definitions.
    StoreResult<std::vector<TrackDefinitionHash>> track_definition_hashes() const;
    // The committed row's id, revision and `definition_hash`, its text left
    // unread; a missing row, and one track_definition would refuse, fail as
    // track_definition does.
    StoreResult<TrackDefinitionHead> track_definition_head(std::string_view track_id) const;
    StoreResult<TrackDefinition> put_track_definition(std::string_view track_id,
                                                      std::uint64_t revision,
                                                      std::string_view ron) const;

    // The fingerprint of a voice-model folder: BLAKE3 over every file's
    // relative path (components joined by `separator`) and content hash, in
    // path order. Content hashes are cached in `singer_file_hash` by full
    // path, size and modification time.
    StoreResult<std::string> fingerprint_singer_bundle(const std::filesystem::path& folder,
                                                       std::string_view separator = "/") const;

    // The render cache. Each operation is one autocommit statement or a
    // few, never a transaction.
    StoreResult<CacheArtifact> put_cache(const NewCacheArtifact& artifact) const;
    StoreResult<std::optional<CacheArtifact>> find_cache(std::string_view track_id,
                                                         std::string_view stage,
                                                         std::string_view cache_key) const;
    // The artifact id of the row find_cache answers, without reading its
    // payload; a row that find_cache would refuse is refused alike.
    StoreResult<std::optional<std::string>> find_cache_id(std::string_view track_id,
                                                          std::string_view stage,
                                                          std::string_view cache_key) const;
    // The row find_cache answers without its payload: every other column and
    // the payload's size; a row that find_cache would refuse is refused alike.
    StoreResult<std::optional<CacheArtifactHead>> find_cache_head(std::string_view track_id,
                                                                  std::string_view stage,
                                                                  std::string_view cache_key) const;
    StoreResult<CacheArtifact> cache_by_id(std::string_view artifact_id) const;
    StoreResult<CacheArtifact> put_f32_cache(std::string_view track_id, std::string_view stage,
                                             std::string_view cache_key, std::string_view origin,
                                             bool pinned, std::string_view details_ron,
                                             std::span<const std::uint64_t> shape,
                                             std::span<const float> values) const;
    StoreResult<std::vector<float>> decode_f32_cache(
        std::string_view artifact_id, std::size_t max_bytes = kMaxDecodedArrayBytes) const;
    StoreResult<std::uint64_t> evict_unpinned(std::uint64_t keep) const;
    // Deletes, in one transaction, every unpinned row whose place `kept`
    // refuses; the number deleted.
    StoreResult<std::uint64_t> evict_unpinned_unless(
        const std::function<bool(const CacheRowKey&)>& kept) const;
    // Gives the file's free pages back to the file system and truncates the
    // write-ahead log, so that the file's size follows what it holds: a file
    // made without incremental auto-vacuum is switched to it once (a VACUUM),
    // after that each call runs an incremental vacuum. A busy checkpoint is
    // not a failure.
    StoreResult<void> give_back_free_pages() const;
    StoreResult<CacheCompaction> compact_cache(std::uint64_t keep) const;

    // Stored audio clips. `put_audio` validates, encodes and inserts the clip
    // unless one with its id exists (in the caller's transaction when one is
    // open) and returns the id either way.
    StoreResult<std::string> put_audio(std::string_view track_id, AudioRole role,
                                       std::uint32_t sample_rate, std::uint16_t channels,
                                       std::string_view metadata_ron,
                                       std::span<const float> samples) const;
    StoreResult<AudioTrack> audio(std::string_view audio_id) const;
    // Every clip of the role, oldest first; one failing clip fails the list.
    StoreResult<std::vector<AudioTrack>> audio_by_role(AudioRole role) const;
    // The ids, tracks and metadata texts of every clip of the role, oldest
    // first, read from the rows alone: no clip is decoded, so a caller can
    // load only those it keeps.
    StoreResult<std::vector<AudioEntry>> audio_entries_by_role(AudioRole role) const;
    // Deletes every clip of the track and role; returns how many there were.
    StoreResult<std::uint64_t> remove_audio_for_track(std::string_view track_id,
                                                      AudioRole role) const;
    // Deletes the clip with this id, whatever its role; returns 1, or 0 when
    // there is none.
    StoreResult<std::uint64_t> remove_audio(std::string_view audio_id) const;
    // The clip's row as stored, its FLAC stream not decoded; NotFound
    // "audio `{}`" when there is none.
    StoreResult<StoredClip> stored_clip(std::string_view audio_id) const;
    // Makes `clips` (rows read from another project file) the file's only
    // clips of `role`, in one transaction: every other clip of the role
    // deleted, each of `clips` inserted under its own id unless one with
    // that id is there. A clip of another role, or whose id is not the
    // digest of its track, role, metadata and FLAC bytes, is refused
    // (Invalid) and nothing changes. Answers how many clips were deleted.
    StoreResult<std::uint64_t> replace_clips_of_role(AudioRole role,
                                                     std::span<const StoredClip> clips) const;
    // The id of the newest clip with exactly this track, role and metadata.
    StoreResult<std::optional<std::string>> find_audio(std::string_view track_id, AudioRole role,
                                                       std::string_view metadata_ron) const;
    // Stores a WAV or FLAC file (chosen by extension) as a reference clip.
    StoreResult<std::string> import_reference(std::string_view track_id,
                                              const std::filesystem::path& path,
                                              std::string_view metadata_ron) const;

    // The connection, for the store's own operations.
    const detail::Connection& connection() const { return connection_; }

  private:
    ProjectStore(std::filesystem::path path, detail::Connection connection)
        : path_(std::move(path)), connection_(std::move(connection)) {}
    StoreResult<void> migrate() const;
    // put_cache's row, answered without its payload: the caller fills it.
    StoreResult<CacheArtifact> write_cache_row(const NewCacheArtifact& artifact) const;

    std::filesystem::path path_;
    detail::Connection connection_;
};

// The schema version of an open database: 0 without the `metadata` table or
// without a `schema_version` row.
StoreResult<std::uint32_t> read_schema_version(const detail::Connection& connection);

// Copies the open database to `ProjectStore::migration_backup_path(path,
// version)` unless a regular file of that name exists.
StoreResult<void> backup_before_migration(const detail::Connection& connection,
                                          const std::filesystem::path& path, std::uint32_t version);

// Appends the path, relative to `root`, of every regular file under `folder`
// (links followed), descending into subfolders.
StoreResult<void> collect_files(const std::filesystem::path& root,
                                const std::filesystem::path& folder,
                                std::vector<std::filesystem::path>& files);

// Sorts relative paths component by component, each name compared byte-wise,
// a path whose components lead the other's first.
void sort_bundle_paths(std::vector<std::filesystem::path>& paths);

namespace detail {
// How many files fingerprinting has read and hashed in this process.
std::uint64_t fingerprint_file_reads();
// Called after each file fingerprinting hashed, on the thread that hashed it
// and one call at a time; tests use it to interleave another connection's
// writes. Not thread-safe to change while in use.
using FingerprintHook = void (*)(void* context);
void set_fingerprint_hook(FingerprintHook hook, void* context);
}  // namespace detail

}  // namespace velmora::store
