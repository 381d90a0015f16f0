#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "test_support.hpp"
#include "velmora/base/hash.hpp"

namespace velmora::store {
namespace {

using testing::expect_error;
using testing::expect_ok;
using testing::memory_store;
using testing::open_store;
using testing::RawDb;
using velmora::test_support::ScratchFolder;

TrackDefinition track(std::string id, std::uint64_t revision, std::string ron) {
    TrackDefinition definition{std::move(id), revision, definition_hash(ron), std::move(ron)};
    return definition;
}

SnapshotDraft draft(SnapshotKind kind, std::uint64_t edit_revision) {
    SnapshotDraft d;
    d.kind = kind;
    d.edit_revision = edit_revision;
    d.metadata = {{"score_name", "Song"}};
    d.tracks = {track("__score__", 1, "(score)"), track("voice-1", 1, "(voice: 1)")};
    return d;
}

std::int64_t count(const ProjectStore& store, std::string_view table) {
    auto query =
        expect_ok(store.connection().prepare(fmt::format("SELECT count(*) FROM {}", table)));
    EXPECT_TRUE(expect_ok(query.step()));
    return expect_ok(query.column_i64(0));
}

TEST(StoreSnapshot, ContentHashBytes) {
    SnapshotDraft d;
    d.metadata = {{"b", "1"}, {"a", "2"}, {"a", "1"}};
    d.tracks = {TrackDefinition{"v", 0x0102030405060708u, "abc", "ignored"},
                TrackDefinition{"u", 1, "def", "ignored"},
                TrackDefinition{"v", 2, "ghi", "ignored"}};
    std::string bytes("velmora.snapshot/v1\0", 20);
    bytes += std::string(
                 "a\0"
                 "1\0",
                 4) +
             std::string(
                 "a\0"
                 "2\0",
                 4) +
             std::string(
                 "b\0"
                 "1\0",
                 4);
    bytes += std::string("u\0", 2) + std::string("\x01\0\0\0\0\0\0\0", 8) + std::string("def\0", 4);
    bytes += std::string("v\0", 2) + std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +
             std::string("abc\0", 4);
    bytes += std::string("v\0", 2) + std::string("\x02\0\0\0\0\0\0\0", 8) + std::string("ghi\0", 4);
    EXPECT_EQ(snapshot_content_hash(d), base::blake3_hex(bytes));
}

TEST(StoreSnapshot, ContentHashCoversOnlyPairsAndDefinitions) {
    const SnapshotDraft base_draft = [] {
        SnapshotDraft d = draft(SnapshotKind::Manual, 3);
        d.metadata = {{"b", "1"}, {"a", "2"}};
        return d;
    }();
    const std::string reference = snapshot_content_hash(base_draft);
    struct Case {
        std::string name;
        void (*change)(SnapshotDraft&);
        bool same;
    };
    const std::vector<Case> cases = {
        {"metadata reversed",
         [](SnapshotDraft& d) {
             d.metadata = {{"a", "2"}, {"b", "1"}};
         },
         true},
        {"edit revision", [](SnapshotDraft& d) { d.edit_revision = 99; }, true},
        {"kind", [](SnapshotDraft& d) { d.kind = SnapshotKind::Autosave; }, true},
        {"tracks reversed", [](SnapshotDraft& d) { std::swap(d.tracks[0], d.tracks[1]); }, true},
        {"RON text alone", [](SnapshotDraft& d) { d.tracks[1].ron = "(voice: 2)"; }, true},
        {"definition hash", [](SnapshotDraft& d) { d.tracks[1].definition_hash = "0"; }, false},
        {"track revision", [](SnapshotDraft& d) { d.tracks[1].revision = 2; }, false},
        {"metadata value", [](SnapshotDraft& d) { d.metadata[0].second = "x"; }, false},
        {"key and value split",
         [](SnapshotDraft& d) {
             d.metadata = {{"b1", ""}, {"a", "2"}};
         },
         false},
    };
    for (const auto& c : cases) {
        SnapshotDraft changed = base_draft;
        c.change(changed);
        EXPECT_EQ(snapshot_content_hash(changed) == reference, c.same) << c.name;
    }
}

TEST(StoreSnapshot, DefinitionHashIsBlake3OfTheText) {
    EXPECT_EQ(definition_hash("abc"),
              "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(StoreSnapshot, KindParse) {
    EXPECT_EQ(expect_ok(SnapshotKind::parse("autosave")), SnapshotKind::Autosave);
    EXPECT_EQ(expect_ok(SnapshotKind::parse("manual")), SnapshotKind::Manual);
    for (const std::string_view text : {"Manual", "AUTOSAVE", "", "manual ", "auto"}) {
        EXPECT_EQ(expect_error(SnapshotKind::parse(text)).display(),
                  fmt::format("invalid project data: unknown snapshot kind `{}`", text));
    }
    EXPECT_EQ(SnapshotKind(SnapshotKind::Autosave).text(), "autosave");
    EXPECT_EQ(SnapshotKind(SnapshotKind::Manual).text(), "manual");
}

TEST(StoreSnapshot, StagingManualLeavesTheHead) {
    ProjectStore store = memory_store();
    SnapshotDraft d = draft(SnapshotKind::Manual, 4);
    d.metadata = {{"zeta", "1"}, {"B", "2"}, {"alpha", "3"}};
    d.tracks = {track("voice-2", 2, "b"), track("é", 1, "e"), track("Voice-1", 1, "a"),
                track("__score__", 3, "s")};
    const auto before = std::chrono::system_clock::now();
    const ProjectSnapshot staged = expect_ok(store.stage_snapshot(d));
    const auto after = std::chrono::system_clock::now();
    EXPECT_GT(staged.snapshot_id, 0);
    EXPECT_EQ(staged.parent_id, std::nullopt);
    EXPECT_EQ(staged.kind, SnapshotKind::Manual);
    EXPECT_EQ(staged.edit_revision, 4u);
    EXPECT_EQ(staged.content_hash, snapshot_content_hash(d));
    const auto ms = [](auto t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    EXPECT_GE(staged.created_at_ms, ms(before));
    EXPECT_LE(staged.created_at_ms, ms(after));
    // Byte-wise order: upper case before lower case, "é" (0xC3 0xA9) last.
    EXPECT_EQ(staged.metadata, (MetadataPairs{{"B", "2"}, {"alpha", "3"}, {"zeta", "1"}}));
    std::vector<std::string> ids;
    ids.reserve(staged.tracks.size());
    for (const auto& t : staged.tracks) {
        ids.push_back(t.track_id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"Voice-1", "__score__", "voice-2", "é"}));
    EXPECT_EQ(staged.tracks[0], d.tracks[2]);

    EXPECT_EQ(expect_ok(store.head_snapshot_id("committed_snapshot_id")), std::nullopt);
    EXPECT_EQ(expect_ok(store.head_snapshot_id("autosave_snapshot_id")), std::nullopt);
    EXPECT_EQ(expect_ok(store.snapshot(staged.snapshot_id)), staged);
    EXPECT_EQ(expect_ok(store.revision()), 0u);
    EXPECT_TRUE(expect_ok(store.track_definitions()).empty());
}

TEST(StoreSnapshot, CommitReplacesTheCommittedState) {
    ProjectStore store = memory_store();
    const std::string project_id = *expect_ok(store.metadata("project_id"));
    expect_ok(store.put_track_definition("voice-9", 1, "(old)"));
    SnapshotDraft d = draft(SnapshotKind::Manual, 5);
    d.metadata = {{"score_name", "Song"}, {"project_revision", "99"}};
    const ProjectSnapshot staged = expect_ok(store.stage_snapshot(d));
    const ProjectSnapshot committed = expect_ok(store.commit_snapshot(staged.snapshot_id));
    EXPECT_EQ(committed, staged);

    EXPECT_EQ(expect_ok(store.metadata("project_revision")), "5");
    EXPECT_EQ(expect_ok(store.revision()), 5u);
    EXPECT_EQ(expect_ok(store.metadata("score_name")), "Song");
    EXPECT_EQ(expect_ok(store.metadata("schema_version")), "3");
    EXPECT_EQ(expect_ok(store.metadata("project_id")), project_id);
    EXPECT_EQ(expect_ok(store.track_definitions()), staged.tracks);
    EXPECT_EQ(expect_error(store.track_definition("voice-9")).display(),
              "artifact not found: track `voice-9`");
    EXPECT_EQ(expect_ok(store.head_snapshot_id("committed_snapshot_id")), staged.snapshot_id);
    EXPECT_EQ(expect_ok(store.committed_snapshot()), staged);

    // The next snapshot's parent is the committed one; an older complete
    // snapshot can be committed again.
    const ProjectSnapshot next = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 6)));
    EXPECT_EQ(next.parent_id, staged.snapshot_id);
    expect_ok(store.commit_snapshot(next.snapshot_id));
    EXPECT_EQ(expect_ok(store.revision()), 6u);
    expect_ok(store.commit_snapshot(staged.snapshot_id));
    EXPECT_EQ(expect_ok(store.revision()), 5u);
    EXPECT_EQ(expect_ok(store.committed_snapshot())->snapshot_id, staged.snapshot_id);
}

TEST(StoreSnapshot, AutosaveIsRecoverableUntilTheNextCommit) {
    ProjectStore store = memory_store();
    EXPECT_EQ(expect_ok(store.recoverable_snapshot()), std::nullopt);
    const ProjectSnapshot manual = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
    expect_ok(store.commit_snapshot(manual.snapshot_id));
    const ProjectSnapshot autosave =
        expect_ok(store.stage_snapshot(draft(SnapshotKind::Autosave, 2)));
    EXPECT_EQ(autosave.kind, SnapshotKind::Autosave);
    EXPECT_EQ(autosave.parent_id, manual.snapshot_id);
    EXPECT_EQ(expect_ok(store.recoverable_snapshot()), autosave);
    EXPECT_EQ(expect_ok(store.head_snapshot_id("committed_snapshot_id")), manual.snapshot_id);
    EXPECT_EQ(expect_ok(store.revision()), 1u);

    const ProjectSnapshot save = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 3)));
    EXPECT_EQ(expect_ok(store.recoverable_snapshot()), autosave);
    expect_ok(store.commit_snapshot(save.snapshot_id));
    EXPECT_EQ(expect_ok(store.recoverable_snapshot()), std::nullopt);
}

TEST(StoreSnapshot, FailedStagingWritesNothing) {
    struct Case {
        std::string name;
        void (*change)(SnapshotDraft&);
        std::size_t kind;  // index of the variant
        std::string message;
    };
    constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 63;
    const std::vector<Case> cases = {
        {"no tracks", [](SnapshotDraft& d) { d.tracks.clear(); }, 4,
         "invalid project data: project snapshot must contain at least one track definition"},
        {"duplicate key",
         [](SnapshotDraft& d) {
             d.metadata = {{"k", "1"}, {"k", "2"}};
         },
         0,
         "SQLite project error: UNIQUE constraint failed: snapshot_metadata.snapshot_id, "
         "snapshot_metadata.key"},
        {"duplicate track", [](SnapshotDraft& d) { d.tracks.push_back(d.tracks[0]); }, 0,
         "SQLite project error: UNIQUE constraint failed: snapshot_track_def.snapshot_id, "
         "snapshot_track_def.track_id"},
        {"revision 2^63", [](SnapshotDraft& d) { d.tracks[1].revision = kTooLarge; }, 0, ""},
        {"edit revision 2^63", [](SnapshotDraft& d) { d.edit_revision = kTooLarge; }, 0, ""},
    };
    for (const auto& c : cases) {
        ProjectStore store = memory_store();
        SnapshotDraft d = draft(SnapshotKind::Autosave, 1);
        c.change(d);
        const StoreError error = expect_error(store.stage_snapshot(d));
        EXPECT_EQ(error.kind().index(), c.kind) << c.name << ": " << error.display();
        if (!c.message.empty()) {
            EXPECT_EQ(error.display(), c.message) << c.name;
        }
        EXPECT_TRUE(store.connection().autocommit()) << c.name;
        for (const auto* table : {"project_snapshot", "snapshot_metadata", "snapshot_track_def"}) {
            EXPECT_EQ(count(store, table), 0) << c.name << " " << table;
        }
        EXPECT_EQ(expect_ok(store.head_snapshot_id("autosave_snapshot_id")), std::nullopt);
    }
}

TEST(StoreSnapshot, CommitRefusals) {
    ProjectStore store = memory_store();
    const ProjectSnapshot good = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
    expect_ok(store.commit_snapshot(good.snapshot_id));
    expect_ok(store.connection().execute(
        "INSERT INTO project_snapshot(snapshot_id, parent_id, kind, edit_revision, content_hash, "
        "complete, created_at_ms) VALUES (40, NULL, 'manual', 9, 'h', 0, 0)"));
    expect_ok(store.connection().execute(
        "INSERT INTO snapshot_track_def VALUES (40, 'voice-x', 1, 'h', 'x')"));

    EXPECT_EQ(expect_error(store.commit_snapshot(42)).display(),
              "artifact not found: snapshot `42`");
    EXPECT_EQ(expect_error(store.commit_snapshot(40)).display(),
              "invalid project data: snapshot `40` is incomplete");
    EXPECT_EQ(expect_error(store.snapshot(40)).display(), "artifact not found: snapshot `40`");
    EXPECT_EQ(expect_error(store.snapshot(41)).display(), "artifact not found: snapshot `41`");
    EXPECT_TRUE(store.connection().autocommit());
    EXPECT_EQ(expect_ok(store.revision()), 1u);
    EXPECT_EQ(expect_ok(store.track_definitions()), good.tracks);
    EXPECT_EQ(expect_ok(store.head_snapshot_id("committed_snapshot_id")), good.snapshot_id);
}

TEST(StoreSnapshot, HeadNamingAnUnreadableSnapshotFails) {
    ProjectStore store = memory_store();
    expect_ok(store.connection().execute(
        "INSERT INTO project_snapshot VALUES (7, NULL, 'manual', 1, 'h', 0, 0);"
        "UPDATE project_head SET committed_snapshot_id = 7, autosave_snapshot_id = 7"));
    EXPECT_EQ(expect_error(store.committed_snapshot()).display(),
              "artifact not found: snapshot `7`");
    EXPECT_EQ(expect_error(store.recoverable_snapshot()).display(),
              "artifact not found: snapshot `7`");
}

TEST(StoreSnapshot, HeadColumnNames) {
    ProjectStore store = memory_store();
    for (const std::string_view name :
         {"singleton", "committed_snapshot_id; DROP TABLE metadata", "COMMITTED_SNAPSHOT_ID", ""}) {
        EXPECT_EQ(expect_error(store.head_snapshot_id(name)).display(),
                  "invalid project data: invalid project head column")
            << name;
    }
    expect_ok(store.connection().execute("DELETE FROM project_head"));
    EXPECT_TRUE(
        expect_error(store.head_snapshot_id("committed_snapshot_id")).is<StoreError::Sql>());
    EXPECT_TRUE(
        expect_error(store.stage_snapshot(draft(SnapshotKind::Manual, 1))).is<StoreError::Sql>());
    EXPECT_EQ(count(store, "project_snapshot"), 0);
}

TEST(StoreSnapshot, StoredRowsAreReadStrictly) {
    ProjectStore store = memory_store();
    const ProjectSnapshot staged = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
    expect_ok(store.connection().execute(
        fmt::format("PRAGMA ignore_check_constraints = ON;"
                    "UPDATE project_snapshot SET kind = 'Manual' WHERE snapshot_id = {}",
                    staged.snapshot_id)));
    EXPECT_EQ(expect_error(store.snapshot(staged.snapshot_id)).display(),
              "invalid project data: unknown snapshot kind `Manual`");

    expect_ok(store.connection().execute("INSERT INTO track_def VALUES ('voice-1', -1, 'h', 'x')"));
    EXPECT_TRUE(expect_error(store.track_definitions()).is<StoreError::Sql>());
    EXPECT_TRUE(expect_error(store.track_definition("voice-1")).is<StoreError::Sql>());
}

TEST(StoreSnapshot, PutTrackDefinition) {
    ProjectStore store = memory_store();
    const ProjectSnapshot staged = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 3)));
    expect_ok(store.commit_snapshot(staged.snapshot_id));
    auto rowid = [&] {
        auto query = expect_ok(
            store.connection().prepare("SELECT rowid FROM track_def WHERE track_id = 'voice-1'"));
        EXPECT_TRUE(expect_ok(query.step()));
        return expect_ok(query.column_i64(0));
    };
    const std::int64_t before = rowid();
    const TrackDefinition replaced = expect_ok(store.put_track_definition("voice-1", 8, "abc"));
    EXPECT_EQ(replaced, (TrackDefinition{"voice-1", 8, definition_hash("abc"), "abc"}));
    EXPECT_EQ(expect_ok(store.track_definition("voice-1")), replaced);
    EXPECT_EQ(expect_ok(store.track_definition_hash("voice-1")), definition_hash("abc"));
    EXPECT_EQ(expect_ok(store.track_definition_head("voice-1")),
              (TrackDefinitionHead{"voice-1", 8, definition_hash("abc")}));
    EXPECT_EQ(rowid(), before);
    const TrackDefinition added = expect_ok(store.put_track_definition("voice-2", 0, ""));
    EXPECT_EQ(expect_ok(store.track_definition("voice-2")), added);
    const std::vector<TrackDefinition> rows = expect_ok(store.track_definitions());
    EXPECT_EQ(rows.size(), 3u);
    // The digests alone, row for row in the same order.
    const std::vector<TrackDefinitionHash> hashes = expect_ok(store.track_definition_hashes());
    ASSERT_EQ(hashes.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(hashes[i], (TrackDefinitionHash{rows[i].track_id, rows[i].definition_hash}));
    }
    EXPECT_EQ(expect_ok(store.revision()), 3u);
    EXPECT_EQ(expect_ok(store.committed_snapshot())->tracks, staged.tracks);
    EXPECT_TRUE(expect_error(store.put_track_definition("voice-3", std::uint64_t{1} << 63, "x"))
                    .is<StoreError::Sql>());
    EXPECT_EQ(expect_error(store.track_definition("nope")).display(),
              "artifact not found: track `nope`");
    EXPECT_EQ(expect_error(store.track_definition_hash("nope")).display(),
              "artifact not found: track `nope`");
    EXPECT_EQ(expect_error(store.track_definition_head("nope")).display(),
              "artifact not found: track `nope`");
    // A text that is not one fails the head as it fails the whole row.
    expect_ok(
        store.connection().execute("UPDATE track_def SET ron = X'00' WHERE track_id = "
                                   "'voice-2'"));
    EXPECT_EQ(expect_error(store.track_definition_head("voice-2")),
              expect_error(store.track_definition("voice-2")));
    EXPECT_TRUE(expect_error(store.track_definition("voice-2")).is<StoreError::Sql>());
}

TEST(StoreSnapshot, WritesWaitForTheOtherConnection) {
    // Another connection commits between this store's read and its write;
    // the write transaction waits for it (busy timeout) instead of failing.
    ScratchFolder dir;
    const fs::path path = dir / "p.velmora";
    ProjectStore store = open_store(path);
    RawDb other(path);
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO metadata VALUES ('other', '1')");
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.exec("COMMIT");
    });
    auto staged = store.stage_snapshot(draft(SnapshotKind::Autosave, 1));
    committer.join();
    ASSERT_TRUE(staged) << staged.error().display();
    EXPECT_EQ(expect_ok(store.metadata("other")), "1");
    EXPECT_EQ(expect_ok(store.recoverable_snapshot())->snapshot_id, staged->snapshot_id);
}

TEST(StoreSnapshot, AWriteHeldOffPastTheBusyTimeoutIsBusy) {
    ScratchFolder dir;
    const fs::path path = dir / "p.velmora";
    ProjectStore store = open_store(path);
    RawDb other(path);
    other.exec("BEGIN IMMEDIATE");
    const StoreError locked = expect_error(store.stage_snapshot(draft(SnapshotKind::Autosave, 1)));
    other.exec("ROLLBACK");
    EXPECT_TRUE(locked.busy()) << locked.display();
    EXPECT_EQ(locked.display(), "SQLite project error: database is locked");
    EXPECT_FALSE(StoreError::sql(1, "no such table: x").busy());
    EXPECT_FALSE(StoreError::invalid("database is locked").busy());
    EXPECT_TRUE(store.stage_snapshot(draft(SnapshotKind::Autosave, 1)).has_value());
}

}  // namespace
}  // namespace velmora::store
