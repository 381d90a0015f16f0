/*
 * Checks opening a project file that should already be there: a missing file gives an I/O error
 * and is not created, a current one opens with its data, and an older, newer or empty one is
 * refused without changing a byte. Files are built through the store, a raw database connection or
 * plain writes, passed to `ProjectStore::open_existing`, and then inspected from outside the
 * store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velmora::store {
namespace {

using testing::expect_error;
using testing::expect_ok;
using testing::open_store;
using testing::RawDb;
using testing::read_file;
using testing::write_file;
using velmora::test_support::ScratchFolder;

// Lists the bare names of the folder's direct entries, so a created `a/b/` would show as `a`.
// Sorting is needed because directory iteration has no defined order.
std::vector<fs::path> entries_in(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.push_back(entry.path().filename());
    }
    std::ranges::sort(found);
    return found;
}

// A file carrying only the `metadata` table with the given version.
void make_versioned(const fs::path& path, std::optional<std::string_view> version) {
    RawDb db(path);
    db.exec("CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    if (version.has_value()) {
        db.exec(fmt::format("INSERT INTO metadata VALUES ('schema_version', '{}')", *version));
    }
}

TEST(StoreOpenExisting, MissingFileIsIoAndNothingIsCreated) {
    ScratchFolder dir;
    for (const fs::path& path : {dir / "song.velmora", dir / "a/b/song.velmora"}) {
        const StoreError error = expect_error(ProjectStore::open_existing(path));
        const auto* io = error.get_if<store_error::Io>();
        ASSERT_NE(io, nullptr) << error.display();
        // Equality of `std::error_code` covers the category too, so ENOENT must come from the
        // generic category.
        EXPECT_EQ(io->code, std::error_code(ENOENT, std::generic_category()));
    }
    EXPECT_TRUE(entries_in(dir.path()).empty());
}

TEST(StoreOpenExisting, CurrentFileOpensAndCachesDigests) {
    ScratchFolder dir;
    const fs::path path = dir / "song.velmora";
    {
        ProjectStore created = open_store(path);
        expect_ok(created.set_metadata("k", "v"));
        expect_ok(created.checkpoint());
    }
    // The `model` folder has to exist for `model/..` to resolve, and its single file accounts for
    // the one digest row expected below.
    write_file(dir / "model/info.toml", "name = \"x\"\n");
    const std::vector<fs::path> before = entries_in(dir.path());
    {
        // The path form is what open keeps: a relative, unnormalised path
        // opens the same file.
        ProjectStore store = expect_ok(ProjectStore::open_existing(dir / "model/../song.velmora"));
        EXPECT_EQ(expect_ok(store.metadata("k")), "v");
        EXPECT_EQ(expect_ok(store.metadata("schema_version")), "3");
        expect_ok(store.fingerprint_singer_bundle(dir / "model"));
    }
    RawDb db(path);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM singer_file_hash"), 1);
    // WAL mode is stored in the database file, so a fresh connection still reports it.
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
    for (const fs::path& name : before) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
}

TEST(StoreOpenExisting, OtherSchemasAreRefusedUnchanged) {
    struct Case {
        std::optional<std::string_view> version;  // absent: no schema_version row
        StoreError error;
    };
    // Version 3 is current: 4 is newer and gets its own error, lower ones ask for migration, and a
    // missing row counts as v0.
    const std::vector<Case> cases = {
        {"4", StoreError::unsupported_schema(4, 3)},
        {"2", StoreError::invalid("project schema v2 must be migrated before it is read")},
        {"1", StoreError::invalid("project schema v1 must be migrated before it is read")},
        {std::nullopt, StoreError::invalid("project schema v0 must be migrated before it is read")},
    };
    for (const Case& c : cases) {
        ScratchFolder dir;
        const fs::path path = dir / "old.velmora";
        make_versioned(path, c.version);
        const std::string before = read_file(path);
        EXPECT_EQ(expect_error(ProjectStore::open_existing(path)), c.error)
            << c.version.value_or("none");
        EXPECT_EQ(read_file(path), before);
        // No `-wal` or `-journal` file may be left beside it. The `delete` mode checked below is
        // SQLite's default, so the refused open did not switch the file to WAL.
        EXPECT_EQ(entries_in(dir.path()), std::vector<fs::path>{"old.velmora"});
        RawDb db(path);
        EXPECT_EQ(db.text("PRAGMA journal_mode"), "delete");
    }
    EXPECT_EQ(StoreError::invalid("project schema v2 must be migrated before it is read").display(),
              "invalid project data: project schema v2 must be migrated before it is read");
}

TEST(StoreOpenExisting, EmptyFileIsRefusedNotMigrated) {
    ScratchFolder dir;
    const fs::path path = dir / "empty.velmora";
    // SQLite takes a zero-byte file as an empty database, so there is no version to read and it
    // counts as v0.
    write_file(path, "");
    EXPECT_EQ(expect_error(ProjectStore::open_existing(path)),
              StoreError::invalid("project schema v0 must be migrated before it is read"));
    EXPECT_EQ(read_file(path), "");
}

}  // namespace
}  // namespace velmora::store
