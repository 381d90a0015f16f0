#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>
#include <thread>

#include "store_internal.hpp"
#include "velmora/base/fd_write.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/base/uuid.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::store {

namespace {

using detail::Connection;
using detail::Transaction;

constexpr int kBusyTimeoutMs = 5000;
// SQLite's page cache per connection, in KiB (a negative cache_size). A
// project's definitions, timed labels and curves are read on every warm
// studio request; with SQLite's 2 MiB default a multi-track song no longer
// fits and each request reads them from the file again.
constexpr int kPageCacheKiB = 64 * 1024;
// The page size of a new project file, four times SQLite's default. A
// project holds large values (definitions of a megabyte or more, cache
// payloads, FLAC clips) spread over overflow pages that SQLite writes,
// journals, checkpoints and reads one page and one system call at a time:
// with 4 KiB pages a save of a 16-voice song costs tens of thousands of
// calls. Larger pages would save more calls but raise the size of a nearly
// empty file (each table and key takes at least one page) and the journal's
// share of every small write. A file that already has pages keeps its size.
constexpr int kNewFilePageSize = 16384;
constexpr int kBackupPagesPerStep = 5;
constexpr auto kBackupPause = std::chrono::milliseconds(50);

// The nine tables of schema version 3, in creation order.
constexpr std::string_view kCreationBatch =
    "CREATE TABLE IF NOT EXISTS metadata (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS track_def (\n"
    "  track_id TEXT PRIMARY KEY,\n"
    "  revision INTEGER NOT NULL,\n"
    "  definition_hash TEXT NOT NULL,\n"
    "  ron TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS track_cache (\n"
    "  track_id TEXT NOT NULL,\n"
    "  stage TEXT NOT NULL,\n"
    "  cache_key TEXT NOT NULL,\n"
    "  artifact_id TEXT PRIMARY KEY,\n"
    "  origin TEXT NOT NULL,\n"
    "  pinned INTEGER NOT NULL CHECK(pinned IN (0, 1)),\n"
    "  codec TEXT NOT NULL,\n"
    "  provenance_ron TEXT NOT NULL,\n"
    "  payload BLOB NOT NULL,\n"
    "  UNIQUE(track_id, stage, cache_key)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS audio_track (\n"
    "  audio_id TEXT PRIMARY KEY,\n"
    "  track_id TEXT NOT NULL,\n"
    "  role TEXT NOT NULL,\n"
    "  sample_rate INTEGER NOT NULL,\n"
    "  channels INTEGER NOT NULL,\n"
    "  frames INTEGER NOT NULL,\n"
    "  metadata_ron TEXT NOT NULL,\n"
    "  flac BLOB NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS singer_file_hash (\n"
    "  path TEXT PRIMARY KEY,\n"
    "  size INTEGER NOT NULL,\n"
    "  mtime_ns INTEGER NOT NULL,\n"
    "  hash TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS project_snapshot (\n"
    "  snapshot_id INTEGER PRIMARY KEY,\n"
    "  parent_id INTEGER REFERENCES project_snapshot(snapshot_id) ON DELETE SET NULL,\n"
    "  kind TEXT NOT NULL CHECK(kind IN ('autosave', 'manual')),\n"
    "  edit_revision INTEGER NOT NULL,\n"
    "  content_hash TEXT NOT NULL,\n"
    "  complete INTEGER NOT NULL CHECK(complete IN (0, 1)),\n"
    "  created_at_ms INTEGER NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS snapshot_metadata (\n"
    "  snapshot_id INTEGER NOT NULL REFERENCES project_snapshot(snapshot_id) ON DELETE CASCADE,\n"
    "  key TEXT NOT NULL,\n"
    "  value TEXT NOT NULL,\n"
    "  PRIMARY KEY(snapshot_id, key)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS snapshot_track_def (\n"
    "  snapshot_id INTEGER NOT NULL REFERENCES project_snapshot(snapshot_id) ON DELETE CASCADE,\n"
    "  track_id TEXT NOT NULL,\n"
    "  revision INTEGER NOT NULL,\n"
    "  definition_hash TEXT NOT NULL,\n"
    "  ron TEXT NOT NULL,\n"
    "  PRIMARY KEY(snapshot_id, track_id)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS project_head (\n"
    "  singleton INTEGER PRIMARY KEY CHECK(singleton = 1),\n"
    "  committed_snapshot_id INTEGER REFERENCES project_snapshot(snapshot_id),\n"
    "  autosave_snapshot_id INTEGER REFERENCES project_snapshot(snapshot_id)\n"
    ");\n";

bool regular_file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// A project path that names a FIFO, a device, a socket or a folder (or a
// link to one) is refused before SQLite opens it, naming the path: SQLite
// would wait for ever for a FIFO's first bytes, and take a device's size of
// zero for an empty database and write a new project into it. A missing
// path passes, and so does one that cannot be looked at: SQLite's own open
// then says why.
StoreResult<void> refuse_non_regular(const std::filesystem::path& target) {
    std::expected<void, base::FsError> checked = base::check_replaceable(target);
    if (!checked && checked.error().cause == base::IoErrc::NotRegularFile) {
        return std::unexpected(StoreError::io(checked.error().cause, checked.error().display()));
    }
    return {};
}

// A failure to open or write a file in a folder that cannot be written (a
// read-only volume, or one without write permission) names the folder:
// SQLite's "unable to open database file" or "attempt to write a readonly
// database" does not say why. Other failures pass unchanged.
StoreError naming_read_only_folder(StoreError error, const std::filesystem::path& folder) {
    const auto* sql = error.get_if<StoreError::Sql>();
    if (sql == nullptr || folder.empty()) {
        return error;
    }
    const int primary = sql->code & 0xff;
    if (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY && primary != SQLITE_IOERR) {
        return error;
    }
    if (::access(folder.c_str(), W_OK) == 0) {
        return error;
    }
    const int cause = errno;
    if (cause != EROFS && cause != EACCES && cause != EPERM) {
        return error;
    }
    return StoreError::io(std::error_code(cause, std::generic_category()),
                          fmt::format("the folder {} is read-only", base::path_text(folder)));
}

// Applies the connection settings both opening operations share.
StoreResult<void> configure(const Connection& connection) {
    VELMORA_TRY_VOID(connection.set_busy_timeout(kBusyTimeoutMs));
    VELMORA_TRY_VOID(connection.execute(fmt::format("PRAGMA cache_size = -{}", kPageCacheKiB)));
    return connection.execute("PRAGMA foreign_keys = ON");
}

}  // namespace

StoreResult<std::uint32_t> read_schema_version(const Connection& connection) {
    VELMORA_TRY(auto has_table,
                connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                   "name = 'metadata'"));
    VELMORA_TRY(const bool found_table, has_table.step());
    if (!found_table) {
        return 0u;
    }
    VELMORA_TRY(auto query,
                connection.prepare("SELECT value FROM metadata WHERE key = 'schema_version'"));
    VELMORA_TRY(const bool found_row, query.step());
    if (!found_row) {
        return 0u;
    }
    VELMORA_TRY(const std::string text, query.column_text(0));
    const auto version =
        detail::parse_unsigned_decimal(text, std::numeric_limits<std::uint32_t>::max());
    if (!version) {
        return std::unexpected(
            StoreError::invalid(fmt::format("invalid schema_version `{}`", text)));
    }
    return static_cast<std::uint32_t>(*version);
}

std::filesystem::path ProjectStore::migration_backup_path(const std::filesystem::path& path,
                                                          std::uint32_t version) {
    const std::filesystem::path name = path.filename();
    std::string base_name = name.native();
    if (base_name.empty() || base_name == "." || base_name == ".." ||
        !base::is_valid_utf8(base_name)) {
        base_name = "project";
    }
    return path.parent_path() / fmt::format("{}.pre-v{}.bak", base_name, version);
}

StoreResult<void> backup_before_migration(const Connection& connection,
                                          const std::filesystem::path& path,
                                          std::uint32_t version) {
    const std::filesystem::path target = ProjectStore::migration_backup_path(path, version);
    if (regular_file_exists(target)) {
        return {};
    }
    std::error_code exists_ec;
    const bool existed_before = std::filesystem::exists(target, exists_ec);
    auto copy = [&]() -> StoreResult<void> {
        VELMORA_TRY(Connection destination, Connection::open(target.native()));
        sqlite3_backup* backup =
            sqlite3_backup_init(destination.handle(), "main", connection.handle(), "main");
        if (backup == nullptr) {
            return std::unexpected(destination.error(sqlite3_errcode(destination.handle())));
        }
        int rc = SQLITE_OK;
        while (true) {
            rc = sqlite3_backup_step(backup, kBackupPagesPerStep);
            if (rc == SQLITE_DONE) {
                break;
            }
            if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
                break;
            }
            std::this_thread::sleep_for(kBackupPause);
        }
        const int finish_rc = sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) {
            // The failed step's description is on the destination connection.
            return std::unexpected(destination.error(rc));
        }
        if (finish_rc != SQLITE_OK) {
            return std::unexpected(destination.error(finish_rc));
        }
        return {};
    };
    auto copied = copy();
    if (!copied && !existed_before) {
        // A partial copy must not pass for the backup on the next open, which
        // would skip the backup and migrate the only good copy.
        std::error_code ec;
        std::filesystem::remove(target, ec);
        std::filesystem::path journal = target;
        journal += "-journal";
        std::filesystem::remove(journal, ec);
    }
    return copied;
}

StoreResult<ProjectStore> ProjectStore::open(const std::filesystem::path& path) {
    // The absolute, lexically normal form is what SQLite opens: it can never
    // read as a "file:" URI with options of its own.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        return std::unexpected(StoreError::io(ec));
    }
    const std::filesystem::path target = absolute.lexically_normal();
    VELMORA_TRY_VOID(refuse_non_regular(target));
    const bool existed = regular_file_exists(target);

    const std::filesystem::path parent = target.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            return std::unexpected(StoreError::io(ec));
        }
    }

    auto opened = [&]() -> StoreResult<ProjectStore> {
        VELMORA_TRY(Connection connection, Connection::open(target.native()));
        VELMORA_TRY_VOID(configure(connection));
        VELMORA_TRY(const std::uint32_t version, read_schema_version(connection));
        if (version > kSchemaVersion) {
            return std::unexpected(StoreError::unsupported_schema(version, kSchemaVersion));
        }
        // The version check and the backup come before the journal switch, so
        // a refused file and the backed-up original stay exactly as they were.
        if (existed && (version == 1 || version == 2)) {
            VELMORA_TRY_VOID(backup_before_migration(connection, target, version));
        }
        // Only an empty database takes the page size, so before the first
        // write.
        VELMORA_TRY_VOID(
            connection.execute(fmt::format("PRAGMA page_size = {}", kNewFilePageSize)));
        VELMORA_TRY_VOID(connection.execute("PRAGMA journal_mode = WAL"));

        ProjectStore store(path, std::move(connection));
        VELMORA_TRY_VOID(store.migrate());
        return store;
    }();
    if (!opened) {
        return std::unexpected(naming_read_only_folder(std::move(opened.error()), parent));
    }
    return opened;
}

StoreResult<ProjectStore> ProjectStore::open_existing(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        return std::unexpected(StoreError::io(ec));
    }
    const std::filesystem::path target = absolute.lexically_normal();
    // Found here rather than by SQLite, whose "unable to open" would not say
    // that the file is missing.
    const std::filesystem::file_status status = std::filesystem::status(target, ec);
    if (ec || !std::filesystem::exists(status)) {
        return std::unexpected(
            StoreError::io(ec && ec != std::errc::no_such_file_or_directory
                               ? ec
                               : std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    VELMORA_TRY_VOID(refuse_non_regular(target));

    auto opened = [&](Connection::Creation creation) -> StoreResult<Connection> {
        VELMORA_TRY(Connection connection, Connection::open(target.native(), creation));
        VELMORA_TRY_VOID(configure(connection));
        VELMORA_TRY(const std::uint32_t version, read_schema_version(connection));
        if (version > kSchemaVersion) {
            return std::unexpected(StoreError::unsupported_schema(version, kSchemaVersion));
        }
        if (version < kSchemaVersion) {
            return std::unexpected(StoreError::invalid(
                fmt::format("project schema v{} must be migrated before it is read", version)));
        }
        return connection;
    };
    StoreResult<Connection> connection = opened(Connection::Creation::ExistingOnly);
    if (!connection) {
        StoreError named =
            naming_read_only_folder(std::move(connection.error()), target.parent_path());
        if (!named.read_only_folder()) {
            return std::unexpected(std::move(named));
        }
        // SQLite cannot read a WAL file where it cannot make the
        // shared-memory file beside it, unless nothing can change it.
        connection = opened(Connection::Creation::Immutable);
        if (!connection) {
            return std::unexpected(std::move(named));
        }
    }
    return ProjectStore(path, std::move(*connection));
}

StoreResult<ProjectStore> ProjectStore::open_in_memory() {
    VELMORA_TRY(Connection connection, Connection::open(kInMemoryPath));
    VELMORA_TRY_VOID(configure(connection));
    ProjectStore store(std::filesystem::path(kInMemoryPath), std::move(connection));
    VELMORA_TRY_VOID(store.migrate());
    return store;
}

StoreResult<void> ProjectStore::migrate() const {
    VELMORA_TRY(Transaction transaction, Transaction::begin(connection_));
    VELMORA_TRY_VOID(connection_.execute(kCreationBatch));
    VELMORA_TRY_VOID(connection_.execute(
        fmt::format("INSERT INTO metadata(key, value) VALUES ('schema_version', '{}') "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                    kSchemaVersion)));
    VELMORA_TRY(auto insert_id, connection_.prepare("INSERT OR IGNORE INTO metadata(key, value) "
                                                    "VALUES ('project_id', ?1)"));
    VELMORA_TRY_VOID(insert_id.bind_text(1, base::uuid_v4()));
    VELMORA_TRY_VOID(insert_id.run());
    VELMORA_TRY_VOID(connection_.execute(
        "INSERT OR IGNORE INTO metadata(key, value) VALUES ('project_revision', '0')"));
    VELMORA_TRY_VOID(
        connection_.execute("INSERT OR IGNORE INTO project_head(singleton) VALUES (1)"));
    return transaction.commit();
}

StoreResult<void> ProjectStore::checkpoint() const {
    return connection_.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

StoreResult<std::optional<std::string>> ProjectStore::metadata(std::string_view key) const {
    VELMORA_TRY(auto query, connection_.prepare("SELECT value FROM metadata WHERE key = ?1"));
    VELMORA_TRY_VOID(query.bind_text(1, key));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::optional<std::string>();
    }
    VELMORA_TRY(std::string value, query.column_text(0));
    return std::optional<std::string>(std::move(value));
}

StoreResult<void> ProjectStore::set_metadata(std::string_view key, std::string_view value) const {
    VELMORA_TRY(auto upsert,
                connection_.prepare("INSERT INTO metadata(key, value) VALUES (?1, ?2) "
                                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    VELMORA_TRY_VOID(upsert.bind_text(1, key));
    VELMORA_TRY_VOID(upsert.bind_text(2, value));
    return upsert.run();
}

StoreResult<std::uint64_t> ProjectStore::revision() const {
    VELMORA_TRY(const auto text, metadata("project_revision"));
    if (!text) {
        return 0u;
    }
    const auto value =
        detail::parse_unsigned_decimal(*text, std::numeric_limits<std::uint64_t>::max());
    if (!value) {
        return std::unexpected(
            StoreError::invalid(fmt::format("invalid project_revision `{}`", *text)));
    }
    return *value;
}

}  // namespace velmora::store
