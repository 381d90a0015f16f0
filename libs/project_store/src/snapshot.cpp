#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "store_internal.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::store {

namespace {

using detail::Connection;
using detail::Statement;
using detail::Transaction;

constexpr std::string_view kContentHashTag = "velmora.snapshot/v1";
constexpr std::string_view kEmptyDraft =
    "project snapshot must contain at least one track definition";

constexpr std::string_view kSnapshotTracksSql =
    "SELECT track_id, revision, definition_hash, ron FROM snapshot_track_def "
    "WHERE snapshot_id = ?1 ORDER BY track_id";

std::int64_t now_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Reads (track_id, revision, definition_hash, ron) from the current row.
StoreResult<TrackDefinition> read_definition(const Statement& row) {
    VELMORA_TRY(std::string track_id, row.column_text(0));
    VELMORA_TRY(const std::uint64_t revision, row.column_u64(1));
    VELMORA_TRY(std::string hash, row.column_text(2));
    VELMORA_TRY(std::string ron, row.column_text(3));
    return TrackDefinition{std::move(track_id), revision, std::move(hash), std::move(ron)};
}

StoreResult<std::vector<TrackDefinition>> read_definitions(Statement& query) {
    std::vector<TrackDefinition> definitions;
    while (true) {
        VELMORA_TRY(const bool row, query.step());
        if (!row) {
            return definitions;
        }
        VELMORA_TRY(TrackDefinition definition, read_definition(query));
        definitions.push_back(std::move(definition));
    }
}

// Whether the database keeps its text as UTF-8: then a text bound as UTF-8
// is stored byte for byte and reads back as the same bytes, so a value built
// from what was written equals the one read back. Another encoding converts
// on the way in and out, which may change text that is not valid UTF-8.
StoreResult<bool> stores_utf8(const Connection& connection) {
    VELMORA_TRY(auto query, connection.prepare("PRAGMA encoding"));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return false;
    }
    VELMORA_TRY(const std::string encoding, query.column_text(0));
    return encoding == "UTF-8";
}

// A stored snapshot: its row, its metadata pairs ordered by key and, unless
// the caller already holds them as the query below would give them, its
// definitions ordered by track id. Fails as ProjectStore::snapshot does.
StoreResult<ProjectSnapshot> read_snapshot(const Connection& connection, std::int64_t snapshot_id,
                                           std::optional<std::vector<TrackDefinition>> known) {
    VELMORA_TRY(auto query,
                connection.prepare("SELECT parent_id, kind, edit_revision, content_hash, "
                                   "created_at_ms FROM project_snapshot "
                                   "WHERE snapshot_id = ?1 AND complete = 1"));
    VELMORA_TRY_VOID(query.bind_i64(1, snapshot_id));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::unexpected(StoreError::not_found(fmt::format("snapshot `{}`", snapshot_id)));
    }
    ProjectSnapshot result;
    result.snapshot_id = snapshot_id;
    VELMORA_TRY(result.parent_id, query.column_optional_i64(0));
    VELMORA_TRY(const std::string kind_text, query.column_text(1));
    VELMORA_TRY(result.edit_revision, query.column_u64(2));
    VELMORA_TRY(result.content_hash, query.column_text(3));
    VELMORA_TRY(result.created_at_ms, query.column_i64(4));
    query.reset();

    VELMORA_TRY(auto pairs, connection.prepare("SELECT key, value FROM snapshot_metadata "
                                               "WHERE snapshot_id = ?1 ORDER BY key"));
    VELMORA_TRY_VOID(pairs.bind_i64(1, snapshot_id));
    while (true) {
        VELMORA_TRY(const bool row, pairs.step());
        if (!row) {
            break;
        }
        VELMORA_TRY(std::string key, pairs.column_text(0));
        VELMORA_TRY(std::string value, pairs.column_text(1));
        result.metadata.emplace_back(std::move(key), std::move(value));
    }

    if (known) {
        result.tracks = std::move(*known);
    } else {
        VELMORA_TRY(auto tracks, connection.prepare(kSnapshotTracksSql));
        VELMORA_TRY_VOID(tracks.bind_i64(1, snapshot_id));
        VELMORA_TRY(result.tracks, read_definitions(tracks));
    }

    VELMORA_TRY(result.kind, SnapshotKind::parse(kind_text));
    return result;
}

// What staging just wrote, in the orders a read gives: pairs by key and
// definitions by track id (SQLite's default text order is byte-wise, a
// prefix first, as std::string compares). Keys and ids are distinct, or the
// inserts would have failed.
ProjectSnapshot staged_snapshot(const SnapshotDraft& draft, std::int64_t snapshot_id,
                                std::optional<std::int64_t> parent_id, std::string content_hash,
                                std::int64_t created_at_ms) {
    ProjectSnapshot result;
    result.snapshot_id = snapshot_id;
    result.parent_id = parent_id;
    result.kind = draft.kind;
    result.edit_revision = draft.edit_revision;
    result.content_hash = std::move(content_hash);
    result.created_at_ms = created_at_ms;
    result.metadata = draft.metadata;
    std::sort(result.metadata.begin(), result.metadata.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    result.tracks = draft.tracks;
    std::sort(result.tracks.begin(), result.tracks.end(),
              [](const auto& a, const auto& b) { return a.track_id < b.track_id; });
    return result;
}

// Makes `track_def` hold exactly the snapshot's rows, which the caller read
// as `rows`, by writing only what differs: rows of track ids the snapshot
// lacks are deleted, and a snapshot row is copied over unless `track_def`
// already holds the same id with an equal revision, definition hash and RON
// text. The comparison is SQL's `=`, true only for values of one storage
// class that are equal (texts byte for byte), so what stays is what the copy
// would write. The end state is the one deleting every row and copying the
// snapshot's rows back leaves, at the cost of reading the unchanged texts
// instead of rewriting them.
StoreResult<void> update_committed_rows(const Connection& connection, std::int64_t snapshot_id,
                                        const std::vector<TrackDefinition>& rows) {
    VELMORA_TRY(auto drop_missing,
                connection.prepare("DELETE FROM track_def WHERE NOT EXISTS (SELECT 1 FROM "
                                   "snapshot_track_def AS s WHERE s.snapshot_id = ?1 AND "
                                   "s.track_id = track_def.track_id)"));
    VELMORA_TRY_VOID(drop_missing.bind_i64(1, snapshot_id));
    VELMORA_TRY_VOID(drop_missing.run());

    // Revision and hash are compared first, so a changed row's text is not read.
    VELMORA_TRY(auto same,
                connection.prepare("SELECT 1 FROM track_def WHERE track_id = ?1 AND "
                                   "revision = ?2 AND definition_hash = ?3 AND ron = ?4"));
    VELMORA_TRY(auto copy,
                connection.prepare("INSERT INTO track_def(track_id, revision, definition_hash, "
                                   "ron) SELECT track_id, revision, definition_hash, ron FROM "
                                   "snapshot_track_def WHERE snapshot_id = ?1 AND track_id = ?2 "
                                   "ON CONFLICT(track_id) DO UPDATE SET revision = "
                                   "excluded.revision, definition_hash = "
                                   "excluded.definition_hash, ron = excluded.ron"));
    VELMORA_TRY_VOID(copy.bind_i64(1, snapshot_id));
    for (const TrackDefinition& row : rows) {
        same.reset();
        VELMORA_TRY_VOID(same.bind_text_in_place(1, row.track_id));
        VELMORA_TRY_VOID(same.bind_u64(2, row.revision));
        VELMORA_TRY_VOID(same.bind_text_in_place(3, row.definition_hash));
        VELMORA_TRY_VOID(same.bind_text_in_place(4, row.ron));
        VELMORA_TRY(const bool unchanged, same.step());
        if (unchanged) {
            continue;
        }
        copy.reset();
        VELMORA_TRY_VOID(copy.bind_text_in_place(2, row.track_id));
        VELMORA_TRY_VOID(copy.run());
    }
    return {};
}

// Deletes the snapshots `ids` with their metadata pairs and definitions;
// a snapshot whose parent is among them keeps no parent (the schema's
// cascade and SET NULL, written out so that they hold on a connection
// without foreign keys too). Runs in the caller's transaction.
StoreResult<void> delete_snapshots(const Connection& connection,
                                   std::span<const std::int64_t> ids) {
    constexpr std::array<std::string_view, 4> kStatements{
        "DELETE FROM snapshot_metadata WHERE snapshot_id = ?1",
        "DELETE FROM snapshot_track_def WHERE snapshot_id = ?1",
        "UPDATE project_snapshot SET parent_id = NULL WHERE parent_id = ?1",
        "DELETE FROM project_snapshot WHERE snapshot_id = ?1",
    };
    for (const std::string_view sql : kStatements) {
        VELMORA_TRY(auto statement, connection.prepare(sql));
        for (const std::int64_t id : ids) {
            statement.reset();
            VELMORA_TRY_VOID(statement.bind_i64(1, id));
            VELMORA_TRY_VOID(statement.run());
        }
    }
    return {};
}

// The complete snapshots older than `older_than` other than `autosave`, in
// ascending order: those a commit that replaces `older_than` supersedes.
StoreResult<std::vector<std::int64_t>> superseded_snapshots(const Connection& connection,
                                                            std::int64_t older_than,
                                                            std::optional<std::int64_t> autosave) {
    VELMORA_TRY(auto query,
                connection.prepare("SELECT snapshot_id FROM project_snapshot WHERE "
                                   "snapshot_id < ?1 AND complete = 1 AND snapshot_id IS NOT ?2 "
                                   "ORDER BY snapshot_id"));
    VELMORA_TRY_VOID(query.bind_i64(1, older_than));
    VELMORA_TRY_VOID(query.bind_optional_i64(2, autosave));
    std::vector<std::int64_t> ids;
    while (true) {
        VELMORA_TRY(const bool row, query.step());
        if (!row) {
            return ids;
        }
        VELMORA_TRY(const std::int64_t id, query.column_i64(0));
        ids.push_back(id);
    }
}

// Inserts the draft's definitions as the rows of `snapshot_id`, in the
// draft's order. A row of the newest of `superseded` (ascending) with the
// same track id is taken over instead: its snapshot id and every value set
// to the draft's, which leaves the pages of an unchanged text as they were.
// A track id twice in the draft fails on the primary key either way.
StoreResult<void> insert_definitions(const Connection& connection, std::int64_t snapshot_id,
                                     std::span<const TrackDefinition> tracks,
                                     std::span<const std::int64_t> superseded) {
    VELMORA_TRY(auto insert_track,
                connection.prepare("INSERT INTO snapshot_track_def(snapshot_id, track_id, "
                                   "revision, definition_hash, ron) VALUES (?1, ?2, ?3, ?4, ?5)"));
    VELMORA_TRY_VOID(insert_track.bind_i64(1, snapshot_id));
    std::optional<Statement> take_over;
    if (!superseded.empty()) {
        VELMORA_TRY(take_over, connection.prepare("UPDATE snapshot_track_def SET snapshot_id = ?1, "
                                                  "revision = ?3, definition_hash = ?4, ron = ?5 "
                                                  "WHERE snapshot_id = ?6 AND track_id = ?2"));
        VELMORA_TRY_VOID(take_over->bind_i64(1, snapshot_id));
        VELMORA_TRY_VOID(take_over->bind_i64(6, superseded.back()));
    }
    const auto write = [](Statement& statement, const TrackDefinition& track) -> StoreResult<void> {
        statement.reset();
        VELMORA_TRY_VOID(statement.bind_text(2, track.track_id));
        VELMORA_TRY_VOID(statement.bind_u64(3, track.revision));
        VELMORA_TRY_VOID(statement.bind_text(4, track.definition_hash));
        VELMORA_TRY_VOID(statement.bind_text_in_place(5, track.ron));
        return statement.run();
    };
    for (const auto& track : tracks) {
        if (take_over) {
            VELMORA_TRY_VOID(write(*take_over, track));
            if (connection.changes() == 1) {
                continue;
            }
        }
        VELMORA_TRY_VOID(write(insert_track, track));
    }
    return {};
}

// The `project_head` row's two columns.
struct Head {
    std::optional<std::int64_t> committed;
    std::optional<std::int64_t> autosave;
};

StoreResult<Head> read_head(const Connection& connection) {
    VELMORA_TRY(auto query, connection.prepare("SELECT committed_snapshot_id, "
                                               "autosave_snapshot_id FROM project_head "
                                               "WHERE singleton = 1"));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::unexpected(detail::sql_error(detail::kSqlError, "project head row is missing"));
    }
    Head head;
    VELMORA_TRY(head.committed, query.column_optional_i64(0));
    VELMORA_TRY(head.autosave, query.column_optional_i64(1));
    return head;
}

// Staging's writes in the caller's transaction: the snapshot row, its pairs
// and definitions (taking over the rows of the newest of `superseded`),
// the superseded snapshots deleted, the row marked complete and, for an
// autosave, named by the head. Answers the new snapshot's id.
StoreResult<std::int64_t> insert_snapshot(const Connection& connection, const SnapshotDraft& draft,
                                          std::optional<std::int64_t> parent_id,
                                          std::string_view content_hash, std::int64_t created_at_ms,
                                          std::span<const std::int64_t> superseded) {
    VELMORA_TRY(auto insert_row,
                connection.prepare("INSERT INTO project_snapshot(parent_id, kind, edit_revision, "
                                   "content_hash, complete, created_at_ms) "
                                   "VALUES (?1, ?2, ?3, ?4, 0, ?5)"));
    VELMORA_TRY_VOID(insert_row.bind_optional_i64(1, parent_id));
    VELMORA_TRY_VOID(insert_row.bind_text(2, draft.kind.text()));
    VELMORA_TRY_VOID(insert_row.bind_u64(3, draft.edit_revision));
    VELMORA_TRY_VOID(insert_row.bind_text(4, content_hash));
    VELMORA_TRY_VOID(insert_row.bind_i64(5, created_at_ms));
    VELMORA_TRY_VOID(insert_row.run());
    const std::int64_t snapshot_id = connection.last_insert_rowid();

    VELMORA_TRY(auto insert_pair, connection.prepare("INSERT INTO snapshot_metadata(snapshot_id, "
                                                     "key, value) VALUES (?1, ?2, ?3)"));
    VELMORA_TRY_VOID(insert_pair.bind_i64(1, snapshot_id));
    for (const auto& [key, value] : draft.metadata) {
        insert_pair.reset();
        VELMORA_TRY_VOID(insert_pair.bind_text(2, key));
        VELMORA_TRY_VOID(insert_pair.bind_text(3, value));
        VELMORA_TRY_VOID(insert_pair.run());
    }

    VELMORA_TRY_VOID(insert_definitions(connection, snapshot_id, draft.tracks, superseded));
    // The rows the new snapshot did not take over go with their snapshots.
    VELMORA_TRY_VOID(delete_snapshots(connection, superseded));

    VELMORA_TRY(auto mark_complete, connection.prepare("UPDATE project_snapshot SET complete = 1 "
                                                       "WHERE snapshot_id = ?1"));
    VELMORA_TRY_VOID(mark_complete.bind_i64(1, snapshot_id));
    VELMORA_TRY_VOID(mark_complete.run());

    if (draft.kind == SnapshotKind::Autosave) {
        VELMORA_TRY(auto set_head, connection.prepare("UPDATE project_head SET "
                                                      "autosave_snapshot_id = ?1 "
                                                      "WHERE singleton = 1"));
        VELMORA_TRY_VOID(set_head.bind_i64(1, snapshot_id));
        VELMORA_TRY_VOID(set_head.run());
    }
    return snapshot_id;
}

// Committing's writes in the caller's transaction: `track_def` made to hold
// the snapshot's rows (`rows`, when known as read), its pairs copied into
// `metadata`, the project revision set and the head naming it.
StoreResult<void> write_commit(const Connection& connection, std::int64_t snapshot_id,
                               std::uint64_t edit_revision,
                               const std::optional<std::vector<TrackDefinition>>& rows) {
    if (rows) {
        VELMORA_TRY_VOID(update_committed_rows(connection, snapshot_id, *rows));
    } else {
        VELMORA_TRY_VOID(connection.execute("DELETE FROM track_def"));
        VELMORA_TRY(auto copy_tracks,
                    connection.prepare("INSERT INTO track_def(track_id, revision, "
                                       "definition_hash, ron) SELECT track_id, revision, "
                                       "definition_hash, ron FROM snapshot_track_def WHERE "
                                       "snapshot_id = ?1"));
        VELMORA_TRY_VOID(copy_tracks.bind_i64(1, snapshot_id));
        VELMORA_TRY_VOID(copy_tracks.run());
    }

    VELMORA_TRY(auto copy_metadata,
                connection.prepare("INSERT OR REPLACE INTO metadata(key, value) SELECT key, "
                                   "value FROM snapshot_metadata WHERE snapshot_id = ?1"));
    VELMORA_TRY_VOID(copy_metadata.bind_i64(1, snapshot_id));
    VELMORA_TRY_VOID(copy_metadata.run());

    VELMORA_TRY(auto set_revision,
                connection.prepare("INSERT INTO metadata(key, value) VALUES "
                                   "('project_revision', ?1) "
                                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    VELMORA_TRY_VOID(set_revision.bind_text(1, fmt::format("{}", edit_revision)));
    VELMORA_TRY_VOID(set_revision.run());

    VELMORA_TRY(auto set_head, connection.prepare("UPDATE project_head SET "
                                                  "committed_snapshot_id = ?1, "
                                                  "autosave_snapshot_id = NULL "
                                                  "WHERE singleton = 1"));
    VELMORA_TRY_VOID(set_head.bind_i64(1, snapshot_id));
    return set_head.run();
}

}  // namespace

StoreResult<SnapshotKind> SnapshotKind::parse(std::string_view text) {
    if (text == "autosave") {
        return SnapshotKind(Autosave);
    }
    if (text == "manual") {
        return SnapshotKind(Manual);
    }
    return std::unexpected(StoreError::invalid(fmt::format("unknown snapshot kind `{}`", text)));
}

std::string_view SnapshotKind::text() const {
    return value_ == Autosave ? "autosave" : "manual";
}

std::string definition_hash(std::string_view ron) {
    return base::blake3_hex(ron);
}

std::string snapshot_content_hash(const SnapshotDraft& draft) {
    base::Blake3Hasher hasher;
    hasher.update_nul_terminated(kContentHashTag);

    std::vector<const std::pair<std::string, std::string>*> pairs;
    pairs.reserve(draft.metadata.size());
    for (const auto& pair : draft.metadata) {
        pairs.push_back(&pair);
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto* a, const auto* b) { return *a < *b; });
    for (const auto* pair : pairs) {
        hasher.update_nul_terminated(pair->first);
        hasher.update_nul_terminated(pair->second);
    }

    std::vector<const TrackDefinition*> tracks;
    tracks.reserve(draft.tracks.size());
    for (const auto& track : draft.tracks) {
        tracks.push_back(&track);
    }
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const auto* a, const auto* b) { return a->track_id < b->track_id; });
    for (const auto* track : tracks) {
        hasher.update_nul_terminated(track->track_id);
        std::array<std::byte, 8> revision{};
        for (std::size_t i = 0; i < revision.size(); ++i) {
            revision[i] = static_cast<std::byte>((track->revision >> (8 * i)) & 0xff);
        }
        hasher.update(std::span<const std::byte>(revision));
        hasher.update_nul_terminated(track->definition_hash);
    }
    return hasher.finish_hex();
}

StoreResult<ProjectSnapshot> ProjectStore::stage_snapshot(const SnapshotDraft& draft) const {
    if (draft.tracks.empty()) {
        return std::unexpected(StoreError::invalid(std::string(kEmptyDraft)));
    }
    const std::string content_hash = snapshot_content_hash(draft);
    const std::int64_t created_at_ms = now_ms();

    VELMORA_TRY(Transaction transaction, Transaction::begin(connection_));
    VELMORA_TRY(const auto parent_id, head_snapshot_id("committed_snapshot_id"));
    VELMORA_TRY(const std::int64_t snapshot_id,
                insert_snapshot(connection_, draft, parent_id, content_hash, created_at_ms, {}));
    VELMORA_TRY(const bool utf8, stores_utf8(connection_));
    VELMORA_TRY_VOID(transaction.commit());
    if (!utf8) {
        return snapshot(snapshot_id);
    }
    // The snapshot as it would be read back, without reading its texts again.
    return staged_snapshot(draft, snapshot_id, parent_id, content_hash, created_at_ms);
}

StoreResult<SnapshotCommit> ProjectStore::save_snapshot(
    const SnapshotDraft& draft, const std::optional<ExpectedHead>& expected) const {
    if (draft.tracks.empty()) {
        return std::unexpected(StoreError::invalid(std::string(kEmptyDraft)));
    }
    const std::string content_hash = snapshot_content_hash(draft);
    const std::int64_t created_at_ms = now_ms();

    // BEGIN IMMEDIATE: the head read here stays the head until the commit.
    VELMORA_TRY(Transaction transaction, Transaction::begin(connection_));
    VELMORA_TRY(const Head head, read_head(connection_));
    SnapshotCommit result;
    result.replaced = head.committed;
    if (expected && expected->committed_snapshot_id != head.committed) {
        return result;
    }
    std::vector<std::int64_t> superseded;
    if (head.committed) {
        VELMORA_TRY(superseded, superseded_snapshots(connection_, *head.committed, head.autosave));
    }
    VELMORA_TRY(const std::int64_t snapshot_id,
                insert_snapshot(connection_, draft, head.committed, content_hash, created_at_ms,
                                superseded));
    VELMORA_TRY(const bool utf8, stores_utf8(connection_));
    std::optional<std::vector<TrackDefinition>> rows;
    if (utf8) {
        rows =
            staged_snapshot(draft, snapshot_id, head.committed, content_hash, created_at_ms).tracks;
    }
    VELMORA_TRY_VOID(write_commit(connection_, snapshot_id, draft.edit_revision, rows));
    // Read back before the transaction ends, so that a snapshot that does
    // not read leaves nothing behind.
    VELMORA_TRY(result.committed, read_snapshot(connection_, snapshot_id, std::move(rows)));
    VELMORA_TRY_VOID(transaction.commit());
    return result;
}

StoreResult<ProjectSnapshot> ProjectStore::commit_snapshot(std::int64_t snapshot_id) const {
    VELMORA_TRY(SnapshotCommit commit, commit_snapshot(snapshot_id, std::nullopt));
    // A commit without a head condition always commits; said as a value all
    // the same, so that no path reads an empty optional.
    if (!commit.committed.has_value()) {
        return std::unexpected(StoreError::not_found(fmt::format("snapshot `{}`", snapshot_id)));
    }
    return std::move(*commit.committed);
}

StoreResult<SnapshotCommit> ProjectStore::commit_snapshot(
    std::int64_t snapshot_id, const std::optional<ExpectedHead>& expected) const {
    // BEGIN IMMEDIATE: the head read here stays the head until the commit.
    VELMORA_TRY(Transaction transaction, Transaction::begin(connection_));
    SnapshotCommit result;
    VELMORA_TRY(result.replaced, head_snapshot_id("committed_snapshot_id"));
    if (expected && expected->committed_snapshot_id != result.replaced) {
        return result;
    }

    VELMORA_TRY(auto query, connection_.prepare("SELECT complete, edit_revision FROM "
                                                "project_snapshot WHERE snapshot_id = ?1"));
    VELMORA_TRY_VOID(query.bind_i64(1, snapshot_id));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::unexpected(StoreError::not_found(fmt::format("snapshot `{}`", snapshot_id)));
    }
    VELMORA_TRY(const std::int64_t complete, query.column_i64(0));
    VELMORA_TRY(const std::uint64_t edit_revision, query.column_u64(1));
    query.reset();
    if (complete == 0) {
        return std::unexpected(
            StoreError::invalid(fmt::format("snapshot `{}` is incomplete", snapshot_id)));
    }

    // The snapshot's rows as the read-back gives them, when they read (a
    // row that does not fails the read-back after the commit, as it would
    // have without this).
    std::optional<std::vector<TrackDefinition>> rows;
    VELMORA_TRY(const bool utf8, stores_utf8(connection_));
    if (utf8) {
        VELMORA_TRY(auto tracks, connection_.prepare(kSnapshotTracksSql));
        VELMORA_TRY_VOID(tracks.bind_i64(1, snapshot_id));
        if (auto read = read_definitions(tracks)) {
            rows = std::move(*read);
        }
    }
    VELMORA_TRY_VOID(write_commit(connection_, snapshot_id, edit_revision, rows));

    VELMORA_TRY_VOID(transaction.commit());
    // A staged snapshot never changes, so its rows read above are what the
    // read-back would give.
    VELMORA_TRY(result.committed, read_snapshot(connection_, snapshot_id, std::move(rows)));
    return result;
}

StoreResult<std::uint64_t> ProjectStore::prune_snapshots(
    std::optional<std::int64_t> replaced) const {
    VELMORA_TRY(Transaction transaction, Transaction::begin(connection_));
    VELMORA_TRY(const Head head, read_head(connection_));
    const std::optional<std::int64_t> committed = head.committed;
    const std::optional<std::int64_t> autosave = head.autosave;
    if (!committed) {
        return std::uint64_t{0};
    }
    if (!replaced) {
        VELMORA_TRY(auto parent, connection_.prepare("SELECT parent_id FROM project_snapshot "
                                                     "WHERE snapshot_id = ?1"));
        VELMORA_TRY_VOID(parent.bind_i64(1, *committed));
        VELMORA_TRY(const bool has_row, parent.step());
        if (has_row) {
            VELMORA_TRY(replaced, parent.column_optional_i64(0));
        }
        parent.reset();
    }
    if (!replaced) {
        return std::uint64_t{0};
    }

    // Only snapshots older than the replaced one: the schema does not record
    // which snapshots were ever committed, and any newer one may still be a
    // staging waiting for its commit.
    VELMORA_TRY(std::vector<std::int64_t> ids,
                superseded_snapshots(connection_, *replaced, autosave));
    std::erase(ids, *committed);
    VELMORA_TRY_VOID(delete_snapshots(connection_, ids));
    VELMORA_TRY_VOID(transaction.commit());
    return static_cast<std::uint64_t>(ids.size());
}

StoreResult<void> ProjectStore::discard_snapshot(std::int64_t snapshot_id) const {
    VELMORA_TRY(Transaction transaction, Transaction::begin(connection_));
    VELMORA_TRY(auto exists, connection_.prepare("SELECT 1 FROM project_snapshot "
                                                 "WHERE snapshot_id = ?1"));
    VELMORA_TRY_VOID(exists.bind_i64(1, snapshot_id));
    VELMORA_TRY(const bool found, exists.step());
    exists.reset();
    if (!found) {
        return std::unexpected(StoreError::not_found(fmt::format("snapshot `{}`", snapshot_id)));
    }
    VELMORA_TRY(auto named, connection_.prepare("SELECT 1 FROM project_head WHERE "
                                                "committed_snapshot_id = ?1 OR "
                                                "autosave_snapshot_id = ?1"));
    VELMORA_TRY_VOID(named.bind_i64(1, snapshot_id));
    VELMORA_TRY(const bool in_head, named.step());
    named.reset();
    if (in_head) {
        return std::unexpected(StoreError::invalid(
            fmt::format("snapshot `{}` is named by the project head", snapshot_id)));
    }
    const std::array<std::int64_t, 1> ids{snapshot_id};
    VELMORA_TRY_VOID(delete_snapshots(connection_, ids));
    return transaction.commit();
}

StoreResult<ProjectSnapshot> ProjectStore::snapshot(std::int64_t snapshot_id) const {
    return read_snapshot(connection_, snapshot_id, std::nullopt);
}

StoreResult<std::optional<std::int64_t>> ProjectStore::head_snapshot_id(
    std::string_view column) const {
    // Two fixed statements: the column name never becomes SQL text.
    std::string_view sql;
    if (column == "committed_snapshot_id") {
        sql = "SELECT committed_snapshot_id FROM project_head WHERE singleton = 1";
    } else if (column == "autosave_snapshot_id") {
        sql = "SELECT autosave_snapshot_id FROM project_head WHERE singleton = 1";
    } else {
        return std::unexpected(StoreError::invalid("invalid project head column"));
    }
    VELMORA_TRY(auto query, connection_.prepare(sql));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::unexpected(detail::sql_error(detail::kSqlError, "project head row is missing"));
    }
    return query.column_optional_i64(0);
}

StoreResult<std::optional<ProjectSnapshot>> ProjectStore::committed_snapshot() const {
    VELMORA_TRY(const auto id, head_snapshot_id("committed_snapshot_id"));
    if (!id) {
        return std::optional<ProjectSnapshot>();
    }
    VELMORA_TRY(ProjectSnapshot found, snapshot(*id));
    return std::optional<ProjectSnapshot>(std::move(found));
}

StoreResult<std::optional<ProjectSnapshot>> ProjectStore::recoverable_snapshot() const {
    VELMORA_TRY(const auto id, head_snapshot_id("autosave_snapshot_id"));
    if (!id) {
        return std::optional<ProjectSnapshot>();
    }
    VELMORA_TRY(ProjectSnapshot found, snapshot(*id));
    return std::optional<ProjectSnapshot>(std::move(found));
}

StoreResult<TrackDefinition> ProjectStore::track_definition(std::string_view track_id) const {
    VELMORA_TRY(auto query, connection_.prepare("SELECT track_id, revision, definition_hash, ron "
                                                "FROM track_def WHERE track_id = ?1"));
    VELMORA_TRY_VOID(query.bind_text(1, track_id));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::unexpected(StoreError::not_found(fmt::format("track `{}`", track_id)));
    }
    return read_definition(query);
}

StoreResult<std::string> ProjectStore::track_definition_hash(std::string_view track_id) const {
    VELMORA_TRY(auto query, connection_.prepare("SELECT definition_hash FROM track_def "
                                                "WHERE track_id = ?1"));
    VELMORA_TRY_VOID(query.bind_text(1, track_id));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::unexpected(StoreError::not_found(fmt::format("track `{}`", track_id)));
    }
    return query.column_text(0);
}

StoreResult<std::vector<TrackDefinition>> ProjectStore::track_definitions() const {
    VELMORA_TRY(auto query, connection_.prepare("SELECT track_id, revision, definition_hash, ron "
                                                "FROM track_def ORDER BY track_id"));
    return read_definitions(query);
}

StoreResult<std::vector<TrackDefinitionHash>> ProjectStore::track_definition_hashes() const {
    VELMORA_TRY(auto query, connection_.prepare("SELECT track_id, definition_hash FROM track_def "
                                                "ORDER BY track_id"));
    std::vector<TrackDefinitionHash> hashes;
    while (true) {
        VELMORA_TRY(const bool row, query.step());
        if (!row) {
            return hashes;
        }
        VELMORA_TRY(std::string track_id, query.column_text(0));
        VELMORA_TRY(std::string hash, query.column_text(1));
        hashes.push_back({std::move(track_id), std::move(hash)});
    }
}

StoreResult<TrackDefinitionHead> ProjectStore::track_definition_head(
    std::string_view track_id) const {
    // typeof() leaves a large text unread.
    VELMORA_TRY(auto query, connection_.prepare("SELECT track_id, revision, definition_hash, "
                                                "typeof(ron) FROM track_def WHERE track_id = ?1"));
    VELMORA_TRY_VOID(query.bind_text(1, track_id));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::unexpected(StoreError::not_found(fmt::format("track `{}`", track_id)));
    }
    auto id = query.column_text(0);
    auto revision = query.column_u64(1);
    auto hash = query.column_text(2);
    auto type = query.column_text(3);
    if (!id || !revision || !hash || !type || *type != "text") {
        // Read in full, so that it fails as track_definition does.
        VELMORA_TRY(TrackDefinition definition, track_definition(track_id));
        return TrackDefinitionHead{std::move(definition.track_id), definition.revision,
                                   std::move(definition.definition_hash)};
    }
    return TrackDefinitionHead{std::move(*id), *revision, std::move(*hash)};
}

StoreResult<TrackDefinition> ProjectStore::put_track_definition(std::string_view track_id,
                                                                std::uint64_t revision,
                                                                std::string_view ron) const {
    TrackDefinition definition{std::string(track_id), revision, definition_hash(ron),
                               std::string(ron)};
    VELMORA_TRY(auto upsert,
                connection_.prepare("INSERT INTO track_def(track_id, revision, definition_hash, "
                                    "ron) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(track_id) DO UPDATE "
                                    "SET revision = excluded.revision, definition_hash = "
                                    "excluded.definition_hash, ron = excluded.ron"));
    VELMORA_TRY_VOID(upsert.bind_text(1, definition.track_id));
    VELMORA_TRY_VOID(upsert.bind_u64(2, definition.revision));
    VELMORA_TRY_VOID(upsert.bind_text(3, definition.definition_hash));
    VELMORA_TRY_VOID(upsert.bind_text(4, definition.ron));
    VELMORA_TRY_VOID(upsert.run());
    return definition;
}

}  // namespace velmora::store
