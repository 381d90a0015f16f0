/*
 * Opens project stores on scratch files and in memory, and checks what they create, migrate, back
 * up or refuse. Files from older versions or other programs are first made through RawDb, whose
 * scope ends before the store opens them. After the store has closed, a new RawDb reads the file
 * directly, so that the checks do not depend on the store's own reading code. Refusals are checked
 * twice over: by the error's variant or text, and by the file and its folder being left as they
 * were.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <tuple>

#include "test_support.hpp"
#include "velmora/base/fd_write.hpp"
#include "velmora/test_support/odd_files.hpp"
#include "velmora/test_support/small_volume.hpp"

namespace velmora::store {
namespace {

using testing::expect_error;
using testing::expect_ok;
using testing::memory_store;
using testing::open_store;
using testing::RawDb;
using testing::write_file;
using velmora::test_support::ScratchFolder;

// Listed in the order in which the migration creates them, because the tests compare this list
// with the tables sorted by rowid. A new table has to be added at its place in that order.
const std::vector<std::string> kTables = {
    "metadata",          "track_def",          "track_cache",
    "audio_track",       "singer_file_hash",   "project_snapshot",
    "snapshot_metadata", "snapshot_track_def", "project_head"};

// 36 lower-case characters, 8-4-4-4-12, version nibble 4, variant bits 10.
bool is_v4_uuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // With hyphens at 8, 13, 18 and 23, index 14 starts the third group and index 19 the fourth.
    // The digits 8, 9, a and b are those whose top two bits are 10.
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// Each CREATE TABLE adds a row to sqlite_master, so in a file where no table was dropped the rowid
// order is the order of creation.
std::vector<std::string> tables_in_creation_order(RawDb& db) {
    return db.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
}

// Returns bare file names in no particular order; an empty result is how the tests show that no
// migration backup was made.
std::vector<fs::path> backups_in(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".bak") {
            found.push_back(entry.path().filename());
        }
    }
    return found;
}

// A database file as an older version left it: its own `metadata` table with
// a schema version, one table of its own, rollback journal.
void make_old_project(const fs::path& path, std::string_view version) {
    // The connection closes when the function returns, so the store under test later opens a file
    // that nobody else holds.
    RawDb db(path);
    db.exec("CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    db.exec(fmt::format("INSERT INTO metadata VALUES ('schema_version', '{}')", version));
    db.exec("CREATE TABLE old_notes (id INTEGER PRIMARY KEY, body TEXT)");
    db.exec("INSERT INTO old_notes(body) VALUES ('first'), ('second')");
}

TEST(StoreContainer, NewFileInMissingFoldersIsCreatedAndMigrated) {
    ScratchFolder dir;
    const fs::path path = dir / "a/b/song.velmora";
    {
        // The inner scope closes the store before the file is examined through a second
        // connection.
        ProjectStore store = open_store(path);
        EXPECT_EQ(store.path(), path);
        EXPECT_EQ(expect_ok(store.metadata("schema_version")), "3");
        EXPECT_EQ(expect_ok(store.metadata("project_revision")), "0");
        EXPECT_EQ(expect_ok(store.revision()), 0u);
        const auto id = expect_ok(store.metadata("project_id"));
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(is_v4_uuid(*id)) << *id;
    }
    ASSERT_TRUE(fs::is_regular_file(path));
    RawDb db(path);
    EXPECT_EQ(tables_in_creation_order(db), kTables);
    // Joining NULL with `||` gives NULL in SQLite, which would hide the whole row, hence the
    // ifnull around both snapshot ids.
    EXPECT_EQ(db.column("SELECT singleton || ',' || ifnull(committed_snapshot_id, 'NULL') || ',' "
                        "|| ifnull(autosave_snapshot_id, 'NULL') FROM project_head"),
              std::vector<std::string>{"1,NULL,NULL"});
    // WAL mode is recorded in the file itself, so a fresh connection sees what the store had
    // chosen. The page size is equally a property of the file.
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.text("PRAGMA page_size"), "16384");
    EXPECT_TRUE(backups_in(path.parent_path()).empty());
    // Indexes named sqlite_autoindex_ are made by SQLite itself for PRIMARY KEY and UNIQUE
    // constraints; anything else listed here would have been created explicitly.
    EXPECT_EQ(db.column("SELECT name FROM sqlite_master WHERE type IN ('view', 'trigger') OR "
                        "(type = 'index' AND name NOT LIKE 'sqlite_autoindex_%')"),
              std::vector<std::string>{});
}

TEST(StoreContainer, SchemaHasTheDeclaredColumns) {
    ScratchFolder dir;
    const fs::path path = dir / "p.velmora";
    // The returned store is a temporary and closes at the end of this statement, leaving just the
    // schema behind.
    open_store(path);
    RawDb db(path);
    // table: column type notnull pk, one string per column
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"metadata", {"key TEXT 0 1", "value TEXT 1 0"}},
        {"track_def",
         {"track_id TEXT 0 1", "revision INTEGER 1 0", "definition_hash TEXT 1 0", "ron TEXT 1 0"}},
        {"track_cache",
         {"track_id TEXT 1 0", "stage TEXT 1 0", "cache_key TEXT 1 0", "artifact_id TEXT 0 1",
          "origin TEXT 1 0", "pinned INTEGER 1 0", "codec TEXT 1 0", "provenance_ron TEXT 1 0",
          "payload BLOB 1 0"}},
        {"audio_track",
         {"audio_id TEXT 0 1", "track_id TEXT 1 0", "role TEXT 1 0", "sample_rate INTEGER 1 0",
          "channels INTEGER 1 0", "frames INTEGER 1 0", "metadata_ron TEXT 1 0", "flac BLOB 1 0"}},
        {"singer_file_hash",
         {"path TEXT 0 1", "size INTEGER 1 0", "mtime_ns INTEGER 1 0", "hash TEXT 1 0"}},
        {"project_snapshot",
         {"snapshot_id INTEGER 0 1", "parent_id INTEGER 0 0", "kind TEXT 1 0",
          "edit_revision INTEGER 1 0", "content_hash TEXT 1 0", "complete INTEGER 1 0",
          "created_at_ms INTEGER 1 0"}},
        {"snapshot_metadata", {"snapshot_id INTEGER 1 1", "key TEXT 1 2", "value TEXT 1 0"}},
        {"snapshot_track_def",
         {"snapshot_id INTEGER 1 1", "track_id TEXT 1 2", "revision INTEGER 1 0",
          "definition_hash TEXT 1 0", "ron TEXT 1 0"}},
        {"project_head",
         {"singleton INTEGER 0 1", "committed_snapshot_id INTEGER 0 0",
          "autosave_snapshot_id INTEGER 0 0"}},
    };
    for (const auto& [table, columns] : expected) {
        // `notnull` is an SQL keyword and must be quoted to be read as a column. `pk` is the
        // column's place within the primary key, counted from 1 and 0 outside it, so the `2` in
        // snapshot_metadata marks the second part of a composite key. SQLite does not imply NOT
        // NULL for a TEXT primary key, which is why those show 0.
        EXPECT_EQ(db.column(fmt::format("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' "
                                        "|| pk FROM pragma_table_info('{}') ORDER BY cid",
                                        table)),
                  columns)
            << table;
        // The query yields a row only for a column that has a default, so the helper's `<no row>`
        // text is the expected answer.
        EXPECT_EQ(db.text(fmt::format("SELECT dflt_value IS NULL FROM pragma_table_info('{}') "
                                      "WHERE dflt_value IS NOT NULL",
                                      table)),
                  "<no row>")
            << table << " has a default value";
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> foreign_keys = {
        {"project_snapshot", {"parent_id>project_snapshot.snapshot_id SET NULL"}},
        {"snapshot_metadata", {"snapshot_id>project_snapshot.snapshot_id CASCADE"}},
        {"snapshot_track_def", {"snapshot_id>project_snapshot.snapshot_id CASCADE"}},
        {"project_head",
         {"autosave_snapshot_id>project_snapshot.snapshot_id NO ACTION",
          "committed_snapshot_id>project_snapshot.snapshot_id NO ACTION"}},
    };
    // The names `from`, `table` and `to` need quotes as SQL keywords. Sorting by the referencing
    // column puts autosave_snapshot_id before committed_snapshot_id, which fixes the order of the
    // expected list.
    for (const auto& [table, keys] : foreign_keys) {
        EXPECT_EQ(db.column(fmt::format("SELECT \"from\" || '>' || \"table\" || '.' || \"to\" || "
                                        "' ' || on_delete FROM pragma_foreign_key_list('{}') "
                                        "ORDER BY \"from\"",
                                        table)),
                  keys)
            << table;
    }
    // Origin `u` selects the index that stands for the UNIQUE constraint, as opposed to `pk`, the
    // one behind the artifact_id primary key.
    EXPECT_EQ(db.column("SELECT name FROM pragma_index_info((SELECT name FROM "
                        "pragma_index_list('track_cache') WHERE \"unique\" = 1 AND origin = 'u'))"),
              (std::vector<std::string>{"track_id", "stage", "cache_key"}));

    // The CHECK constraints refuse what they name.
    const std::vector<std::string> refused = {
        "INSERT INTO track_cache VALUES ('t', 's', 'k', 'a', 'o', 2, 'c', 'p', x'')",
        "INSERT INTO project_snapshot VALUES (NULL, NULL, 'Manual', 1, 'h', 1, 0)",
        "INSERT INTO project_snapshot VALUES (NULL, NULL, 'manual', 1, 'h', 2, 0)",
        "INSERT INTO project_head(singleton) VALUES (2)",
    };
    for (const auto& sql : refused) {
        char* error = nullptr;
        // The plain result code is the same for NOT NULL, UNIQUE and CHECK failures. The extended
        // code below is what proves that a CHECK refused the row.
        EXPECT_EQ(sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, &error),
                  SQLITE_CONSTRAINT)
            << sql;
        EXPECT_EQ(sqlite3_extended_errcode(db.handle()), SQLITE_CONSTRAINT_CHECK) << sql;
        sqlite3_free(error);
    }
}

TEST(StoreContainer, ReopeningKeepsTheProjectId) {
    ScratchFolder dir;
    const fs::path path = dir / "p.velmora";
    // Each store here is a temporary that closes at the end of its statement, so the second call
    // really reads the id back from the file.
    const auto first = expect_ok(open_store(path).metadata("project_id"));
    const auto second = expect_ok(open_store(path).metadata("project_id"));
    EXPECT_EQ(first, second);
    const auto other = expect_ok(open_store(dir / "q.velmora").metadata("project_id"));
    EXPECT_NE(first, other);
    EXPECT_TRUE(backups_in(dir.path()).empty());
}

TEST(StoreContainer, ConnectionSettings) {
    ScratchFolder dir;
    ProjectStore file = open_store(dir / "p.velmora");
    ProjectStore memory = memory_store();
    // The busy timeout and foreign key enforcement belong to a connection and are not stored in
    // the file. They have to be read through the store's own connection, as a second one would
    // show its own settings.
    for (ProjectStore* store : {&file, &memory}) {
        auto query = expect_ok(store->connection().prepare("PRAGMA busy_timeout"));
        ASSERT_TRUE(expect_ok(query.step()));
        EXPECT_EQ(expect_ok(query.column_i64(0)), 5000);
        auto keys = expect_ok(store->connection().prepare("PRAGMA foreign_keys"));
        ASSERT_TRUE(expect_ok(keys.step()));
        EXPECT_EQ(expect_ok(keys.column_i64(0)), 1);
    }
    // An in-memory database cannot use WAL; SQLite keeps its journal in memory and reports that
    // mode.
    auto mode = expect_ok(memory.connection().prepare("PRAGMA journal_mode"));
    ASSERT_TRUE(expect_ok(mode.step()));
    EXPECT_EQ(expect_ok(mode.column_text(0)), "memory");
}

TEST(StoreContainer, InMemoryContainerIsMigrated) {
    ProjectStore store = memory_store();
    EXPECT_EQ(store.path(), fs::path(":memory:"));
    EXPECT_EQ(expect_ok(store.metadata("schema_version")), "3");
    EXPECT_TRUE(expect_ok(store.metadata("project_id")).has_value());
    EXPECT_EQ(expect_ok(store.revision()), 0u);
    // An in-memory database cannot be reached from a second connection here, so the tables are
    // listed through the store itself.
    auto tables = expect_ok(store.connection().prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"));
    std::vector<std::string> names;
    while (expect_ok(tables.step())) {
        names.push_back(expect_ok(tables.column_text(0)));
    }
    EXPECT_EQ(names, kTables);
    // Two in-memory containers are separate databases.
    ProjectStore other = memory_store();
    expect_ok(store.set_metadata("k", "v"));
    EXPECT_EQ(expect_ok(other.metadata("k")), std::nullopt);
}

// A schema version of 4 is one above the supported 3. The version must be judged before the
// journal mode is switched or a table is added, or the bytes compared here would differ.
TEST(StoreContainer, NewerSchemaIsRefusedUntouched) {
    ScratchFolder dir;
    const fs::path path = dir / "new.velmora";
    {
        RawDb db(path);
        db.exec("CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        db.exec("INSERT INTO metadata VALUES ('schema_version', '4')");
    }
    // Read while no connection is open, so the later comparison covers the complete file, header
    // included.
    const auto before = testing::read_file(path);
    const StoreError error = expect_error(ProjectStore::open(path));
    EXPECT_EQ(error, StoreError::unsupported_schema(4, 3));
    EXPECT_EQ(error.display(), "project schema v4 is newer than this beta supports (v3)");
    EXPECT_EQ(testing::read_file(path), before);
    // Checked before RawDb opens the file again, so that a journal found here could only come from
    // the refused opening.
    EXPECT_FALSE(fs::exists(dir / "new.velmora-wal"));
    EXPECT_TRUE(backups_in(dir.path()).empty());
    RawDb db(path);
    EXPECT_EQ(tables_in_creation_order(db), std::vector<std::string>{"metadata"});
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "delete");
}

// The accepted texts show that one leading plus sign and leading zeros are allowed. The version
// has to fit 32 bits: 4294967295 is still read as a number and refused as too new, while
// 4294967296 is refused as text that is no version.
TEST(StoreContainer, SchemaVersionText) {
    struct Case {
        std::string stored;
        std::optional<std::string> error;  // absent: opens
    };
    const std::vector<Case> cases = {
        {"3", std::nullopt},
        {"+3", std::nullopt},
        {"003", std::nullopt},
        {"0", std::nullopt},
        {"abc", "invalid project data: invalid schema_version `abc`"},
        {"", "invalid project data: invalid schema_version ``"},
        {"+", "invalid project data: invalid schema_version `+`"},
        {"++3", "invalid project data: invalid schema_version `++3`"},
        {"-1", "invalid project data: invalid schema_version `-1`"},
        {" 3", "invalid project data: invalid schema_version ` 3`"},
        {"3.0", "invalid project data: invalid schema_version `3.0`"},
        {"4294967296", "invalid project data: invalid schema_version `4294967296`"},
        {"4294967295", "project schema v4294967295 is newer than this beta supports (v3)"},
    };
    for (const auto& c : cases) {
        ScratchFolder dir;
        const fs::path path = dir / "p.velmora";
        {
            RawDb db(path);
            db.exec("CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
            sqlite3_stmt* stmt = nullptr;
            // Bound as a parameter, so the stored text reaches the table exactly as written, with
            // no SQL quoting involved. SQLITE_TRANSIENT makes SQLite take its own copy.
            sqlite3_prepare_v2(db.handle(), "INSERT INTO metadata VALUES ('schema_version', ?1)",
                               -1, &stmt, nullptr);
            sqlite3_bind_text(stmt, 1, c.stored.data(), static_cast<int>(c.stored.size()),
                              SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_finalize(stmt);
        }
        auto store = ProjectStore::open(path);
        if (c.error) {
            ASSERT_FALSE(store) << c.stored;
            EXPECT_EQ(store.error().display(), *c.error);
        } else {
            ASSERT_TRUE(store) << c.stored << ": " << store.error().display();
            // Accepted spellings such as `+3` and `003` are expected to read back as the plain `3`
            // once the store is open.
            EXPECT_EQ(expect_ok(store->metadata("schema_version")), "3");
        }
        // Holds for the accepted `0` as well: that file is brought up to version 3 without a
        // backup, unlike versions 1 and 2.
        EXPECT_TRUE(backups_in(dir.path()).empty()) << c.stored;
    }
}

// The backup's name carries the version found in the file, not the one migrated to. Both older
// versions go through the same checks, each in a folder of its own.
TEST(StoreContainer, OlderFileIsBackedUpThenMigrated) {
    for (const std::string_view version : {"1", "2"}) {
        ScratchFolder dir;
        const fs::path path = dir / "a.velmora";
        make_old_project(path, version);
        const fs::path backup = dir / fmt::format("a.velmora.pre-v{}.bak", version);
        {
            ProjectStore store = open_store(path);
            EXPECT_EQ(expect_ok(store.metadata("schema_version")), "3");
        }
        ASSERT_TRUE(fs::is_regular_file(backup));
        {
            RawDb old(backup);
            EXPECT_EQ(old.text("SELECT value FROM metadata WHERE key = 'schema_version'"), version);
            // Just the two tables of the old project may appear in the copy; any of the new ones
            // would mean that it was taken after the migration had begun.
            EXPECT_EQ(tables_in_creation_order(old),
                      (std::vector<std::string>{"metadata", "old_notes"}));
            EXPECT_EQ(old.column("SELECT body FROM old_notes ORDER BY id"),
                      (std::vector<std::string>{"first", "second"}));
        }
        {
            RawDb now(path);
            // Existing tables stay as they were; the missing ones are added.
            EXPECT_EQ(now.column("SELECT body FROM old_notes ORDER BY id"),
                      (std::vector<std::string>{"first", "second"}));
            // The nine tables of the current schema, of which `metadata` was already there, plus
            // `old_notes` make 10.
            EXPECT_EQ(now.integer("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 10);
            EXPECT_EQ(now.text("PRAGMA journal_mode"), "wal");
            // A file with pages keeps its page size.
            EXPECT_EQ(now.text("PRAGMA page_size"), "4096");
        }
        // Reopening the migrated file writes no backup.
        fs::remove(backup);
        // The file now says version 3, so this opening has nothing to migrate. The earlier backup
        // was removed first, so that a new one would be noticed.
        open_store(path);
        EXPECT_TRUE(backups_in(dir.path()).empty());
    }
}

// A file already at the backup's name is kept even though it is no database, and the migration
// goes ahead all the same. The first copy taken is thus not replaced by a later one.
TEST(StoreContainer, ExistingBackupIsLeftUntouched) {
    ScratchFolder dir;
    const fs::path path = dir / "a.velmora";
    make_old_project(path, "2");
    const fs::path backup = dir / "a.velmora.pre-v2.bak";
    write_file(backup, "an earlier backup");
    ProjectStore store = open_store(path);
    EXPECT_EQ(expect_ok(store.metadata("schema_version")), "3");
    EXPECT_EQ(testing::read_file(backup), "an earlier backup");
}

TEST(StoreContainer, BackupIsTakenBeforeTheJournalSwitch) {
    ScratchFolder dir;
    const fs::path path = dir / "a.velmora";
    make_old_project(path, "2");
    open_store(path);
    // The backup is a byte copy of a rollback-journal file: header bytes 18
    // and 19 (write and read format) are 1, where a WAL file has 2.
    const std::string header = testing::read_file(dir / "a.velmora.pre-v2.bak").substr(0, 20);
    ASSERT_EQ(header.size(), 20u);
    EXPECT_EQ(header[18], 1);
    EXPECT_EQ(header[19], 1);
    RawDb backup(dir / "a.velmora.pre-v2.bak");
    EXPECT_EQ(backup.text("PRAGMA journal_mode"), "delete");
}

// The folder is examined after a copy that breaks off in the middle: the partial file must be
// gone, and the project must still be the unmigrated version 2.
TEST(StoreContainer, FailedBackupLeavesNoPartialCopy) {
    ScratchFolder dir;
    const fs::path path = dir / "big.velmora";
    make_old_project(path, "2");
    {
        RawDb db(path);
        db.exec("CREATE TABLE filler (data BLOB)");
        // The recursive query counts from 1 to 64 and stores 4000 random bytes for each, 256000 in
        // total, far above the 16 KiB that the child may write.
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64) "
            "INSERT INTO filler SELECT randomblob(4000) FROM n");
    }
    const fs::path backup = dir / "big.velmora.pre-v2.bak";
    // The child may write no file beyond 16 KiB, so the copy fails part-way.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exceeding the file size limit raises SIGXFSZ, which would end the child. With the signal
        // ignored, the write fails with an error instead, and that is the path under test.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t{16} * 1024, rlim_t{16} * 1024};
        // The limit applies to the whole process and could not be raised again without privileges,
        // which is why it is set in a forked child rather than in the test process.
        setrlimit(RLIMIT_FSIZE, &limit);
        auto store = ProjectStore::open(path);
        int code = 0;
        if (store) {
            code = 1;
        } else if (!store.error().is<StoreError::Sql>()) {
            code = 2;
        } else if (fs::exists(backup)) {
            code = 3;
        }
        // Leaves without running destructors or exit handlers, since the child holds copies of the
        // parent's objects and must not clean up the folder that the parent still checks. The
        // result travels in the exit code.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: not Sql, 3: partial backup left";
    // Checked from the parent, where no size limit applies. An unchanged version and rollback
    // journal show that both the migration and the journal switch wait for the backup to succeed.
    RawDb db(path);
    EXPECT_EQ(db.text("SELECT value FROM metadata WHERE key = 'schema_version'"), "2");
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "delete");
}

// Without a metadata table there is no older version to name, so no backup is written. The foreign
// table and its row survive, and the file keeps its 4096-byte pages instead of the 16384 of a new
// project.
TEST(StoreContainer, DatabaseWithoutMetadataIsMigratedInPlace) {
    ScratchFolder dir;
    const fs::path path = dir / "plain.velmora";
    {
        RawDb db(path);
        db.exec("CREATE TABLE scratch (x INTEGER)");
        db.exec("INSERT INTO scratch VALUES (7)");
    }
    open_store(path);
    EXPECT_TRUE(backups_in(dir.path()).empty());
    RawDb db(path);
    EXPECT_EQ(db.text("SELECT x FROM scratch"), "7");
    EXPECT_EQ(db.text("SELECT value FROM metadata WHERE key = 'schema_version'"), "3");
    EXPECT_EQ(db.text("PRAGMA page_size"), "4096");
}

TEST(StoreContainer, UnopenablePathsFailWithSql) {
    ScratchFolder dir;
    // Long enough to hold a full SQLite header, so the refusal comes from its content and not from
    // a short file.
    write_file(dir / "junk.velmora", std::string(4096, 'x'));
    const StoreError junk = expect_error(ProjectStore::open(dir / "junk.velmora"));
    EXPECT_TRUE(junk.is<StoreError::Sql>()) << junk.display();
    EXPECT_EQ(junk.display(), "SQLite project error: file is not a database");

    // The byte 0xFF cannot occur in UTF-8, the encoding in which SQLite takes file names. The
    // check below makes sure that no file was created under such a name either.
    const StoreError bad_name = expect_error(ProjectStore::open(dir / "bad\xff.velmora"));
    EXPECT_TRUE(bad_name.is<StoreError::Sql>()) << bad_name.display();
    EXPECT_FALSE(fs::exists(dir / "bad\xff.velmora"));
}

// A project path naming a FIFO (with or without a writer), a device or a
// folder, or a link to one, is refused at once by both opens and left as it
// is: SQLite would wait for a FIFO's bytes for ever, and take a device's
// zero size for an empty database to write into.
TEST(StoreContainer, APathThatIsNoRegularFileIsRefusedAtOnce) {
    // Function pointers let one loop put both ways of opening through the same cases; the name is
    // kept for the failure messages.
    const struct {
        const char* name;
        StoreResult<ProjectStore> (*open)(const fs::path&);
    } opens[] = {{"open", &ProjectStore::open}, {"open_existing", &ProjectStore::open_existing}};
    ScratchFolder dir;
    test_support::OddFiles odd;
    for (const auto& opener : opens) {
        for (const test_support::OddCase& c : test_support::odd_cases()) {
            SCOPED_TRACE(fmt::format("{} of {}", opener.name, c.name()));
            const fs::path path = dir / "odd.velmora";
            odd.place(path, c);
            std::optional<StoreError> error;
            // A blocked open would otherwise hang the whole run, so the call gets two seconds to
            // answer. The error is carried out of the lambda in an optional, which also shows
            // whether the lambda ran to its end.
            test_support::answers_within(std::chrono::seconds(2),
                                         fmt::format("{} of {}", opener.name, c.name()),
                                         [&] { error = expect_error(opener.open(path)); });
            ASSERT_TRUE(error.has_value());
            const auto* io = error->get_if<StoreError::Io>();
            EXPECT_NE(io, nullptr) << error->display();
            // EXPECT_NE does not stop the test, so a wrong variant must not be dereferenced here;
            // an empty code then fails the comparison.
            EXPECT_EQ(io != nullptr ? io->code : std::error_code(), base::IoErrc::NotRegularFile);
            EXPECT_EQ(error->display(),
                      fmt::format("project I/O error: {} is not a regular file", path.string()));
            EXPECT_FALSE(fs::exists(dir / "odd.velmora-wal"));
        }
    }
}

TEST(StoreContainer, FolderCreationFailureIsIo) {
    ScratchFolder dir;
    // A regular file stands where a folder is needed, so creating `file/sub` has to fail. The
    // error must be Io, as this happens before SQLite is involved.
    write_file(dir / "file", "x");
    const StoreError error = expect_error(ProjectStore::open(dir / "file/sub/p.velmora"));
    ASSERT_TRUE(error.is<StoreError::Io>()) << error.display();
    EXPECT_TRUE(error.get_if<StoreError::Io>()->code);
}

// SQLite's "disk I/O error" on a full volume says the disk is full, and a
// project in a folder that cannot be written names the folder, whether the
// file is new there or was made before the volume became read-only.
TEST(StoreContainer, AFullOrReadOnlyVolumeIsNamed) {
    std::string why_absent;
    // The volume is 1 MiB, small enough to be filled quickly. Where it cannot be mounted, the test
    // is skipped with the reason given.
    const auto volume = test_support::SmallVolume::mount(std::uint64_t{1} << 20, why_absent);
    if (!volume) {
        GTEST_SKIP() << why_absent;
    }
    const fs::path path = *volume / "p.velmora";
    (void)open_store(path);
    // The next opening makes the shared-memory file anew, the first write
    // SQLite reports as an I/O error when it finds no room.
    volume->fill("filler");
    const StoreError full = expect_error(ProjectStore::open(path));
    EXPECT_EQ(full.display(), "SQLite project error: disk I/O error: the disk is full");
    // Frees the room again, since the next step has to create another project on the same volume.
    fs::remove(*volume / "filler");
    // A name that a URI must escape, closed so that no file is left beside
    // it for SQLite to share memory through.
    const fs::path odd = *volume / "odd name?#%\xc3\xa9.velmora";
    // The id is noted while the volume can still be written and compared at the end, which shows
    // that the escaped name led back to this very file and not to another one.
    std::string odd_id = *expect_ok(open_store(odd).metadata("project_id"));

    ASSERT_TRUE(volume->make_read_only());
    const std::string read_only =
        "project I/O error: the folder " + volume->path().string() + " is read-only";
    // The first path already exists and the second does not. Both must give the same text, which
    // names the folder and not the file.
    for (const fs::path& file : {path, *volume / "new.velmora"}) {
        const StoreError error = expect_error(ProjectStore::open(file));
        EXPECT_EQ(error.display(), read_only) << file;
    }
    // Reading needs no write.
    EXPECT_TRUE(expect_ok(ProjectStore::open_existing(path)).metadata("project_id"));
    EXPECT_EQ(expect_ok(expect_ok(ProjectStore::open_existing(odd)).metadata("project_id")),
              odd_id);
}

TEST(StoreContainer, PathTextNeverActsAsUri) {
    ScratchFolder dir;
    // The working directory belongs to the whole process, so it is kept here and put back before
    // the checks. A relative path is needed because an absolute one would start with a slash,
    // never with `file:`.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    // Read as a URI, this would open a database in memory: no file would appear and the second
    // opening would find a new project id. The two checks at the end rule out both.
    const std::string name = "file:song.velmora?mode=memory";
    std::optional<std::string> first;
    std::optional<std::string> second;
    {
        ProjectStore store = open_store(name);
        EXPECT_EQ(store.path(), fs::path(name));
        first = expect_ok(store.metadata("project_id"));
    }
    second = expect_ok(open_store(name).metadata("project_id"));
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_regular_file(dir / name));
    EXPECT_EQ(first, second);
}

TEST(StoreContainer, OpensTheNormalisedPath) {
    ScratchFolder dir;
    fs::create_directories(dir / "x");
    ProjectStore store = open_store(dir / "x/../p.velmora");
    // The store reports the path as it was given, while the file itself is created at the
    // normalised place.
    EXPECT_EQ(store.path(), dir / "x/../p.velmora");
    EXPECT_TRUE(fs::is_regular_file(dir / "p.velmora"));
}

// The version is added after the complete file name, extension included. A path without a usable
// name, be it an empty one after a slash, `..` or one that is not valid UTF-8, falls back to
// `project` in the same folder.
TEST(StoreContainer, BackupPath) {
    const std::vector<std::tuple<fs::path, std::uint32_t, fs::path>> cases = {
        {"/songs/song.velmora", 2, "/songs/song.velmora.pre-v2.bak"},
        {"a.velmora", 1, "a.velmora.pre-v1.bak"},
        {"/songs/", 2, "/songs/project.pre-v2.bak"},
        {"/songs/bad\xff", 2, "/songs/project.pre-v2.bak"},
        {"/songs/..", 1, "/songs/project.pre-v1.bak"},
    };
    for (const auto& [path, version, expected] : cases) {
        EXPECT_EQ(ProjectStore::migration_backup_path(path, version), expected) << path;
    }
}

// The revision covers the full unsigned 64-bit range: 18446744073709551615 is the largest value
// and one more is refused. Text that is no plain decimal, such as `1e3`, is an error and is not
// read as zero.
TEST(StoreContainer, Revision) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::uint64_t> revision;  // absent: fails
    };
    const std::vector<Case> cases = {
        {std::nullopt, 0},
        {"12", 12},
        {"+7", 7},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) {
        ProjectStore store = memory_store();
        if (c.stored) {
            expect_ok(store.set_metadata("project_revision", *c.stored));
        } else {
            // A new store already holds a revision of `0`, so the row has to be deleted to reach
            // the case where it is absent, which also reads as 0.
            expect_ok(
                store.connection().execute("DELETE FROM metadata WHERE key = 'project_revision'"));
        }
        auto revision = store.revision();
        if (c.revision) {
            EXPECT_EQ(expect_ok(std::move(revision)), *c.revision);
        } else {
            ASSERT_FALSE(revision);
            EXPECT_EQ(
                revision.error().display(),
                fmt::format("invalid project data: invalid project_revision `{}`", *c.stored));
        }
    }
}

TEST(StoreContainer, Metadata) {
    ProjectStore store = memory_store();
    EXPECT_EQ(expect_ok(store.metadata("never written")), std::nullopt);
    expect_ok(store.set_metadata("score_name", "first"));
    // Writing a key again replaces its value; the count at the end shows that no second row was
    // added.
    expect_ok(store.set_metadata("score_name", "second"));
    expect_ok(store.set_metadata("empty", ""));
    EXPECT_EQ(expect_ok(store.metadata("score_name")), "second");
    EXPECT_EQ(expect_ok(store.metadata("empty")), "");
    auto count = expect_ok(
        store.connection().prepare("SELECT count(*) FROM metadata WHERE key = 'score_name'"));
    ASSERT_TRUE(expect_ok(count.step()));
    EXPECT_EQ(expect_ok(count.column_i64(0)), 1);
}

TEST(StoreContainer, CheckpointTruncatesTheJournal) {
    ScratchFolder dir;
    const fs::path path = dir / "p.velmora";
    ProjectStore store = open_store(path);
    // Fifty separate writes, each with a 500-byte value, make sure that the journal has content to
    // truncate.
    for (int i = 0; i < 50; ++i) {
        expect_ok(store.set_metadata(fmt::format("k{}", i), std::string(500, 'v')));
    }
    EXPECT_GT(fs::file_size(dir / "p.velmora-wal"), 0u);
    expect_ok(store.checkpoint());
    // The store is still open at this point. Closing the last connection would remove the journal
    // file, and its size could no longer be read.
    EXPECT_EQ(fs::file_size(dir / "p.velmora-wal"), 0u);
    RawDb db(path);
    // The 50 keys written above plus schema_version, project_revision and project_id, which a new
    // project already has, make 53.
    EXPECT_EQ(db.text("SELECT count(*) FROM metadata"), "53");
}

// Reads the file with the separate sqlite3 command line program, so the result does not rest on
// the library and settings linked into the test.
TEST(StoreContainer, SqliteToolSeesTheNineTables) {
    ScratchFolder dir;
    const fs::path path = dir / "tool.velmora";
    open_store(path);
    auto run = [](const std::string& command) {
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            // A program that could not be started gives an empty text, which then fails the checks
            // below.
            return output;
        }
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
        return output;
    };
    const std::string tables =
        run(fmt::format("'{}' '{}' .tables", VELMORA_SQLITE3_TOOL, path.string()));
    for (const auto& table : kTables) {
        EXPECT_NE(tables.find(table), std::string::npos) << table << " in " << tables;
    }
    EXPECT_EQ(
        run(fmt::format("'{}' '{}' 'PRAGMA integrity_check'", VELMORA_SQLITE3_TOOL, path.string())),
        "ok\n");
}

TEST(StoreContainer, StoreIsMovable) {
    ProjectStore store = memory_store();
    expect_ok(store.set_metadata("k", "v"));
    ProjectStore moved = std::move(store);
    EXPECT_EQ(expect_ok(moved.metadata("k")), "v");
    // Checked at compile time: copying is ruled out, and moving may not throw, which for example
    // lets a vector move its stores when it grows.
    static_assert(!std::is_copy_constructible_v<ProjectStore>);
    static_assert(std::is_nothrow_move_constructible_v<ProjectStore>);
}

// The rows must stay in the order of the variant's alternatives, because the loop compares each
// row's position with the index of the error's kind. A new alternative needs its row at the
// matching place.
TEST(StoreContainer, ErrorDisplayTexts) {
    // Variants in their order, each display text, and the failure chain
    // (display, then the cause for Sql and Io).
    const std::vector<std::tuple<StoreError, std::string, std::vector<std::string>>> cases = {
        {StoreError::sql(5, "database is locked"),
         "SQLite project error: database is locked",
         {"SQLite project error: database is locked", "database is locked"}},
        {StoreError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
         "project I/O error: No such file or directory",
         {"project I/O error: No such file or directory", "No such file or directory"}},
        {StoreError::ron("1:2: Expected"),
         "project RON error: 1:2: Expected",
         {"project RON error: 1:2: Expected"}},
        {StoreError::corrupt("array", "ab12", "bad frame"),
         "corrupt array artifact `ab12`: bad frame",
         {"corrupt array artifact `ab12`: bad frame"}},
        {StoreError::invalid("snapshot `3` is incomplete"),
         "invalid project data: snapshot `3` is incomplete",
         {"invalid project data: snapshot `3` is incomplete"}},
        {StoreError::unsupported_schema(7, 3),
         "project schema v7 is newer than this beta supports (v3)",
         {"project schema v7 is newer than this beta supports (v3)"}},
        {StoreError::not_found("track `voice-2`"),
         "artifact not found: track `voice-2`",
         {"artifact not found: track `voice-2`"}},
    };
    std::size_t index = 0;
    for (const auto& [error, text, chain] : cases) {
        EXPECT_EQ(error.kind().index(), index++);
        EXPECT_EQ(error.display(), text);
        EXPECT_EQ(fmt::format("{}", error), text);
        // Sql and Io errors add their cause as a second message, while the other kinds give just
        // their own text.
        EXPECT_EQ(base::to_failure(error).messages(), chain);
    }
}

}  // namespace
}  // namespace velmora::store
