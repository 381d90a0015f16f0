/*
 * Exercises project snapshots from draft to clean-up: staging writes a draft as a snapshot,
 * committing copies its definitions into `track_def` and points the project head at it, and
 * pruning or discarding removes snapshots no longer needed. `save_snapshot` does the staging,
 * commit and clean-up in one transaction and is checked against the separate calls. Results are
 * read through the store's calls and also with SQL that shows storage classes and bytes, because a
 * definition can look equal and be stored differently. Many tests run on a store in memory, a file
 * and a UTF-16 file. Failures are expected to leave no open transaction and no partial rows.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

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

// The hash is taken from `ron` before `ron` is moved from. That is certain only because a braced
// list is evaluated from left to right; with parentheses the order would be open.
TrackDefinition track(std::string id, std::uint64_t revision, std::string ron) {
    TrackDefinition definition{std::move(id), revision, definition_hash(ron), std::move(ron)};
    return definition;
}

// One metadata pair and two definitions, whatever the arguments. Tests that count rows rely on
// this: four such snapshots mean 4 metadata rows and 8 definition rows.
SnapshotDraft draft(SnapshotKind kind, std::uint64_t edit_revision) {
    SnapshotDraft d;
    d.kind = kind;
    d.edit_revision = edit_revision;
    d.metadata = {{"score_name", "Song"}};
    d.tracks = {track("__score__", 1, "(score)"), track("voice-1", 1, "(voice: 1)")};
    return d;
}

// A table name cannot be a bound parameter, so it is formatted into the statement.
std::int64_t count(const ProjectStore& store, std::string_view table) {
    auto query =
        expect_ok(store.connection().prepare(fmt::format("SELECT count(*) FROM {}", table)));
    EXPECT_TRUE(expect_ok(query.step()));
    return expect_ok(query.column_i64(0));
}

// Every row of a definitions table as its four values' storage classes and
// bytes, ordered by the bytes of the track id (NULL first).
std::vector<std::string> typed_rows(const ProjectStore& store, std::string_view from) {
    // Gives one line of text per row. `typeof` tells a text from a blob with the same bytes, and
    // `hex` shows the bytes, so revision 1 reads as integer:31. `hex` of NULL is an empty string,
    // so a row without a track id still appears and does not turn the whole line into NULL. `from`
    // may bring a WHERE clause with it.
    auto query = expect_ok(store.connection().prepare(fmt::format(
        "SELECT typeof(track_id) || ':' || hex(track_id) || ' ' || typeof(revision) || ':' || "
        "hex(revision) || ' ' || typeof(definition_hash) || ':' || hex(definition_hash) || ' ' "
        "|| typeof(ron) || ':' || hex(ron) FROM {} ORDER BY hex(track_id)",
        from)));
    std::vector<std::string> rows;
    while (expect_ok(query.step())) {
        rows.push_back(expect_ok(query.column_text(0)));
    }
    return rows;
}

// What committing `snapshot_id` must leave in `track_def`: the snapshot's
// rows, value for value.
std::vector<std::string> snapshot_rows(const ProjectStore& store, std::int64_t snapshot_id) {
    // Leaves out the snapshot id, so that the result can be compared directly with the rows of
    // `track_def`.
    return typed_rows(store, fmt::format("snapshot_track_def WHERE snapshot_id = {}", snapshot_id));
}

// The stores the snapshot operations are checked on: in memory, a project
// file, and a file whose database keeps its text as UTF-16.
enum class StoreKind : std::uint8_t { Memory, File, Utf16File };

// Members are destroyed in reverse order, so the store closes before the folder that holds its
// file goes. Keep `dir` ahead of `store`. For a store in memory `dir` is null and `path` empty.
struct StoreUnderTest {
    std::unique_ptr<ScratchFolder> dir;
    fs::path path;
    ProjectStore store;
};

StoreUnderTest store_of(StoreKind kind) {
    if (kind == StoreKind::Memory) {
        return {nullptr, {}, memory_store()};
    }
    auto dir = std::make_unique<ScratchFolder>();
    const fs::path path = *dir / "song.velmora";
    // SQLite accepts an encoding only while the database has no content. Creating a table writes
    // the file and settles the encoding, and dropping it leaves the store an empty database to set
    // up. The raw connection closes at the end of this block, before the store opens the file.
    if (kind == StoreKind::Utf16File) {
        RawDb raw(path);
        raw.exec("PRAGMA encoding = 'UTF-16le'; CREATE TABLE scratch(x); DROP TABLE scratch");
    }
    ProjectStore store = open_store(path);
    return {std::move(dir), path, std::move(store)};
}

constexpr StoreKind kStoreKinds[] = {StoreKind::Memory, StoreKind::File, StoreKind::Utf16File};

std::string_view kind_name(StoreKind kind) {
    switch (kind) {
        case StoreKind::Memory:
            return "memory";
        case StoreKind::File:
            return "file";
        case StoreKind::Utf16File:
            return "UTF-16 file";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

// Builds the hashed bytes by hand, so the content hash is fixed by its input and not by a second
// call of the same code. A change of order, separator or integer width shows here.
TEST(StoreSnapshot, ContentHashBytes) {
    SnapshotDraft d;
    // Out of order, with the key "a" twice. The expected bytes hold a/1, a/2, b/1: pairs sort by
    // key and then by value.
    d.metadata = {{"b", "1"}, {"a", "2"}, {"a", "1"}};
    // The two "v" entries come out with the larger revision first, so the revision does not decide
    // between equal ids. The RON text appears nowhere in the expected bytes.
    d.tracks = {TrackDefinition{"v", 0x0102030405060708u, "abc", "ignored"},
                TrackDefinition{"u", 1, "def", "ignored"},
                TrackDefinition{"v", 2, "ghi", "ignored"}};
    // The tag has 19 characters, and the count of 20 takes in its NUL.
    std::string bytes("velmora.snapshot/v1\0", 20);
    // Each key and value ends in a NUL. The literals are split after the first NUL on purpose:
    // written together, \0 followed by the digit 1 would be read as one octal escape.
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
    // An id ends in a NUL, then come the eight bytes of the revision, lowest first, without a
    // separator as their width is fixed, and then the hash with its NUL.
    bytes += std::string("u\0", 2) + std::string("\x01\0\0\0\0\0\0\0", 8) + std::string("def\0", 4);
    // The revision 0x0102030405060708 has a different value in each byte, so a wrong byte order or
    // a cut to 32 bits cannot go unnoticed.
    bytes += std::string("v\0", 2) + std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +
             std::string("abc\0", 4);
    bytes += std::string("v\0", 2) + std::string("\x02\0\0\0\0\0\0\0", 8) + std::string("ghi\0", 4);
    EXPECT_EQ(snapshot_content_hash(d), base::blake3_hex(bytes));
}

// Changes one thing at a time in a draft and says whether the content hash may move. Two snapshots
// with equal hashes can thus still differ in kind, edit revision or order.
TEST(StoreSnapshot, ContentHashCoversOnlyPairsAndDefinitions) {
    // Two metadata pairs replace the usual one so that there is an order to reverse.
    const SnapshotDraft base_draft = [] {
        SnapshotDraft d = draft(SnapshotKind::Manual, 3);
        d.metadata = {{"b", "1"}, {"a", "2"}};
        return d;
    }();
    const std::string reference = snapshot_content_hash(base_draft);
    // The lambdas capture nothing, so they convert to plain function pointers. `same` states
    // whether the hash must stay equal to the reference.
    struct Case {
        std::string name;
        void (*change)(SnapshotDraft&);
        bool same;
    };
    // "RON text alone" leaves the stored definition hash as it was and so does not move the
    // content hash: the text counts only through that hash. In the last case the pair b/1 becomes
    // b1 with an empty value; the letters are the same, but the NUL sits elsewhere.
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
        // Starts again from the untouched draft, so the changes do not add up from case to case.
        SnapshotDraft changed = base_draft;
        c.change(changed);
        EXPECT_EQ(snapshot_content_hash(changed) == reference, c.same) << c.name;
    }
}

TEST(StoreSnapshot, DefinitionHashIsBlake3OfTheText) {
    // A literal digest, so that a change in the hash function itself is caught; every other test
    // computes its expected hashes with the same call.
    EXPECT_EQ(definition_hash("abc"),
              "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(StoreSnapshot, KindParse) {
    EXPECT_EQ(expect_ok(SnapshotKind::parse("autosave")), SnapshotKind::Autosave);
    EXPECT_EQ(expect_ok(SnapshotKind::parse("manual")), SnapshotKind::Manual);
    // Parsing is exact: another case, a trailing space, an empty text and a mere beginning of a
    // name are refused, and the message quotes the text unchanged.
    for (const std::string_view text : {"Manual", "AUTOSAVE", "", "manual ", "auto"}) {
        EXPECT_EQ(expect_error(SnapshotKind::parse(text)).display(),
                  fmt::format("invalid project data: unknown snapshot kind `{}`", text));
    }
    EXPECT_EQ(SnapshotKind(SnapshotKind::Autosave).text(), "autosave");
    EXPECT_EQ(SnapshotKind(SnapshotKind::Manual).text(), "manual");
}

// Staging writes a complete snapshot that can be read by its id, but for a manual one nothing else
// moves: the head, the project revision and the committed definitions stay as they were.
TEST(StoreSnapshot, StagingManualLeavesTheHead) {
    ProjectStore store = memory_store();
    SnapshotDraft d = draft(SnapshotKind::Manual, 4);
    // Both lists are given out of order, to show that the returned snapshot is sorted and does not
    // echo the draft.
    d.metadata = {{"zeta", "1"}, {"B", "2"}, {"alpha", "3"}};
    d.tracks = {track("voice-2", 2, "b"), track("é", 1, "e"), track("Voice-1", 1, "a"),
                track("__score__", 3, "s")};
    // The two readings enclose the staging. Cut to milliseconds they may equal the stored time, so
    // the comparisons include equality.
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
    // "Voice-1" was third in the draft and comes first here; the whole record has moved, not just
    // its id.
    EXPECT_EQ(staged.tracks[0], d.tracks[2]);

    // An empty head column is a successful lookup without a value. The store is new, so revision 0
    // and an empty list of definitions show that staging touched neither.
    EXPECT_EQ(expect_ok(store.head_snapshot_id("committed_snapshot_id")), std::nullopt);
    EXPECT_EQ(expect_ok(store.head_snapshot_id("autosave_snapshot_id")), std::nullopt);
    EXPECT_EQ(expect_ok(store.snapshot(staged.snapshot_id)), staged);
    EXPECT_EQ(expect_ok(store.revision()), 0u);
    EXPECT_TRUE(expect_ok(store.track_definitions()).empty());
}

// Follows one commit through all it changes, the metadata, the revision, the definitions and the
// head, and checks what it must leave alone.
TEST(StoreSnapshot, CommitReplacesTheCommittedState) {
    ProjectStore store = memory_store();
    // Remembered to show that a commit keeps the project's identity although it replaces metadata.
    const std::string project_id = *expect_ok(store.metadata("project_id"));
    // A definition the snapshot does not contain. It has to vanish, since a commit replaces the
    // committed rows and does not merge into them.
    expect_ok(store.put_track_definition("voice-9", 1, "(old)"));
    SnapshotDraft d = draft(SnapshotKind::Manual, 5);
    // The draft brings a `project_revision` of its own. The commit must set that key from the edit
    // revision, 5, and not let the 99 through.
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
    // The parent is the snapshot that was committed when this one was staged.
    EXPECT_EQ(next.parent_id, staged.snapshot_id);
    expect_ok(store.commit_snapshot(next.snapshot_id));
    EXPECT_EQ(expect_ok(store.revision()), 6u);
    // Going back to an older snapshot also takes the revision back, from 6 to 5; it is the
    // snapshot's revision and not a counter that only rises.
    expect_ok(store.commit_snapshot(staged.snapshot_id));
    EXPECT_EQ(expect_ok(store.revision()), 5u);
    EXPECT_EQ(expect_ok(store.committed_snapshot())->snapshot_id, staged.snapshot_id);
}

// Staging and committing return a snapshot without the caller asking for it again. This checks
// that what they return is what a later read gives, also for values that are hard to store.
TEST(StoreSnapshot, StagedAndCommittedValuesAreTheReadBack) {
    // Ids and keys whose byte-wise order differs from their order here, a
    // prefix among them, and texts that are empty, hold a NUL byte, are not
    // valid UTF-8 or span many database pages.
    SnapshotDraft d = draft(SnapshotKind::Autosave, 7);
    // Sorted by bytes these come out as B, al, alpha, zeta: upper case first, and a prefix before
    // the longer key.
    d.metadata = {{"zeta", "1"}, {"B", std::string("x\0y", 3)}, {"alpha", ""}, {"al", "\xff"}};
    d.tracks = {track("voice-10", 3, std::string(300'000, 'r')),
                track("voice-1", 2, ""),
                track("Voice-2", 1, std::string("a\0b", 3)),
                track("\xc3\xa9", 4, "\xff\xfe"),
                track("voice-", 5, "(v)"),
                TrackDefinition{"__score__", 1, "not the text's hash", "(score)"}};
    // Each kind first gets a committed snapshot, so the one under test has a parent and its commit
    // has rows to replace.
    for (const StoreKind kind : kStoreKinds) {
        SCOPED_TRACE(kind_name(kind));
        StoreUnderTest s = store_of(kind);
        const ProjectSnapshot first =
            expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
        expect_ok(s.store.commit_snapshot(first.snapshot_id));

        const ProjectSnapshot staged = expect_ok(s.store.stage_snapshot(d));
        EXPECT_EQ(staged.parent_id, first.snapshot_id);
        // Compares with a fresh read, so a returned value built from the draft must match the
        // stored one in order and content.
        EXPECT_EQ(expect_ok(s.store.snapshot(staged.snapshot_id)), staged);
        const ProjectSnapshot committed = expect_ok(s.store.commit_snapshot(staged.snapshot_id));
        EXPECT_EQ(committed, staged);
        EXPECT_EQ(expect_ok(s.store.snapshot(staged.snapshot_id)), committed);
        EXPECT_EQ(expect_ok(s.store.track_definitions()), committed.tracks);
        if (kind != StoreKind::Memory) {
            // Another connection reads the same from the file.
            const ProjectStore other = open_store(s.path);
            EXPECT_EQ(expect_ok(other.snapshot(staged.snapshot_id)), committed);
            EXPECT_EQ(expect_ok(other.committed_snapshot()), committed);
        }
        // Text that is not valid UTF-8 does not survive the conversion to UTF-16, so only the
        // UTF-8 stores can be expected to return the draft's exact values. By bytes "Voice-2" is
        // first, the id starting with 0xC3 last and "B" the first key.
        if (kind != StoreKind::Utf16File) {
            EXPECT_EQ(committed.tracks[0], d.tracks[2]);
            EXPECT_EQ(committed.tracks.back(), d.tracks[3]);
            EXPECT_EQ(committed.metadata.front(), d.metadata[1]);
        }
    }
}

TEST(StoreSnapshot, CommitLeavesExactlyTheSnapshotsRows) {
    // Each case starts from a committed snapshot of three definitions,
    // changes the committed rows (`before`, SQL on `track_def`) and commits a
    // draft of `tracks`; `track_def` must then hold the draft's snapshot rows
    // exactly, whatever it held before.
    const std::vector<TrackDefinition> base = {track("__score__", 1, "(score)"),
                                               track("voice-1", 1, "(voice: 1)"),
                                               track("voice-2", 1, "(voice: 2)")};
    // The hash of the original text, which the cases below attach to altered texts. A commit that
    // took equal hashes to mean equal rows would leave the old text in place.
    const std::string stale = definition_hash("(voice: 1)");
    // `before` runs after the first commit, and an empty one is skipped. `tracks` is the second
    // draft's list of definitions.
    struct Case {
        std::string name;
        std::string before;
        std::vector<TrackDefinition> tracks;
    };
    // Copies the base list with one entry exchanged.
    auto with = [&](std::size_t at, TrackDefinition changed) {
        std::vector<TrackDefinition> tracks = base;
        tracks[at] = std::move(changed);
        return tracks;
    };
    // Copies the base list with further entries at its end.
    auto plus = [&](std::vector<TrackDefinition> more) {
        std::vector<TrackDefinition> tracks = base;
        tracks.insert(tracks.end(), more.begin(), more.end());
        return tracks;
    };
    // The first group changes the draft: rows kept, added, dropped, or altered in a single column.
    // The second changes the committed rows behind the store's back. A blob with the bytes of the
    // right text must still be replaced, as its storage class is wrong, and a NULL track id equals
    // no id, so a deletion that only compares ids would leave that row behind.
    const std::vector<Case> cases = {
        {"every row kept", "", base},
        {"a row added", "", plus({track("voice-3", 1, "(voice: 3)")})},
        {"rows added in another byte order", "",
         plus({track("voice-10", 1, "a"), track("Voice-1", 1, "b"), track("\xc3\xa9", 1, "c")})},
        {"a row dropped", "", {base[0], base[1]}},
        {"all rows replaced", "", {track("voice-7", 1, "(seven)")}},
        {"the text alone changed", "",
         with(1, TrackDefinition{"voice-1", 1, stale, "(voice: 1!)"})},
        {"the text cut short", "", with(1, TrackDefinition{"voice-1", 1, stale, "(voice: 1"})},
        {"the text emptied", "", with(1, TrackDefinition{"voice-1", 1, stale, ""})},
        {"the revision alone changed", "",
         with(1, TrackDefinition{"voice-1", 2, stale, "(voice: 1)"})},
        {"the hash alone changed", "", with(1, TrackDefinition{"voice-1", 1, "h", "(voice: 1)"})},
        {"a committed text stored as a blob",
         "UPDATE track_def SET ron = CAST(ron AS BLOB) WHERE track_id = 'voice-1'", base},
        {"a committed hash stored as a blob",
         "UPDATE track_def SET definition_hash = CAST(definition_hash AS BLOB) "
         "WHERE track_id = 'voice-2'",
         base},
        {"a committed revision stored as text",
         "UPDATE track_def SET revision = 'one' WHERE track_id = 'voice-1'", base},
        {"a committed revision stored as a real number",
         "UPDATE track_def SET revision = 1.5 WHERE track_id = 'voice-1'", base},
        {"a committed row without a track id",
         "INSERT INTO track_def VALUES (NULL, 1, 'h', '(voice: 1)')", base},
        {"a committed row rewritten in place",
         "UPDATE track_def SET revision = 9, definition_hash = 'x', ron = '(stem)' "
         "WHERE track_id = 'voice-2'",
         base},
        {"a committed row of another track",
         "INSERT INTO track_def VALUES ('voice-9', 1, 'h', 'x')", base},
    };
    for (const StoreKind kind : kStoreKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", kind_name(kind), c.name));
            StoreUnderTest s = store_of(kind);
            SnapshotDraft first = draft(SnapshotKind::Manual, 1);
            first.tracks = base;
            expect_ok(
                s.store.commit_snapshot(expect_ok(s.store.stage_snapshot(first)).snapshot_id));
            // Runs between the two commits, so the second one meets rows that no commit has
            // written.
            if (!c.before.empty()) {
                expect_ok(s.store.connection().execute(c.before));
            }
            SnapshotDraft next = draft(SnapshotKind::Manual, 2);
            next.tracks = c.tracks;
            const ProjectSnapshot staged = expect_ok(s.store.stage_snapshot(next));
            const ProjectSnapshot committed =
                expect_ok(s.store.commit_snapshot(staged.snapshot_id));
            // Compares storage classes and bytes with the snapshot's own rows. The checks through
            // the store that follow would not show where a value differs in type.
            EXPECT_EQ(typed_rows(s.store, "track_def"), snapshot_rows(s.store, staged.snapshot_id));
            EXPECT_EQ(committed, staged);
            EXPECT_EQ(expect_ok(s.store.snapshot(staged.snapshot_id)), committed);
            EXPECT_EQ(expect_ok(s.store.track_definitions()), committed.tracks);
            EXPECT_EQ(expect_ok(s.store.revision()), 2u);
        }
    }
}

// Commits two snapshots and then the first again. Returning needs all three kinds of change at
// once: a row to bring back, one to remove and some to overwrite.
TEST(StoreSnapshot, CommittingAnOlderSnapshotRestoresItsRows) {
    for (const StoreKind kind : kStoreKinds) {
        SCOPED_TRACE(kind_name(kind));
        StoreUnderTest s = store_of(kind);
        SnapshotDraft older = draft(SnapshotKind::Manual, 1);
        // The older snapshot has voice-2, which the newer drops; the newer has voice-3, which the
        // older lacks.
        older.tracks.push_back(track("voice-2", 1, "(voice: 2)"));
        const ProjectSnapshot first = expect_ok(s.store.stage_snapshot(older));
        expect_ok(s.store.commit_snapshot(first.snapshot_id));

        SnapshotDraft newer = draft(SnapshotKind::Manual, 2);
        newer.tracks = {track("__score__", 2, "(score 2)"), track("voice-1", 1, "(voice: 1)"),
                        track("voice-3", 1, "(voice: 3)")};
        const ProjectSnapshot second = expect_ok(s.store.stage_snapshot(newer));
        expect_ok(s.store.commit_snapshot(second.snapshot_id));
        // Changes a committed row without a snapshot. In both snapshots voice-1 is the same, so
        // comparing the two snapshots would not reveal that this row needs restoring.
        expect_ok(s.store.put_track_definition("voice-1", 5, "(rendered)"));
        EXPECT_EQ(typed_rows(s.store, "track_def").size(), 3u);

        // Committing a snapshot a second time returns the same record, its parent and time of
        // creation included.
        const ProjectSnapshot again = expect_ok(s.store.commit_snapshot(first.snapshot_id));
        EXPECT_EQ(again, first);
        EXPECT_EQ(typed_rows(s.store, "track_def"), snapshot_rows(s.store, first.snapshot_id));
        EXPECT_EQ(expect_ok(s.store.track_definitions()), first.tracks);
        EXPECT_EQ(expect_ok(s.store.revision()), 1u);
        EXPECT_EQ(expect_ok(s.store.head_snapshot_id("committed_snapshot_id")), first.snapshot_id);
    }
}

// The ids of the stored snapshots, ascending.
std::vector<std::int64_t> snapshot_ids(const ProjectStore& store) {
    // Reads the ids with SQL, so the tests on pruning see each row of the table and not only what
    // the store would return.
    auto query = expect_ok(
        store.connection().prepare("SELECT snapshot_id FROM project_snapshot ORDER BY 1"));
    std::vector<std::int64_t> ids;
    while (expect_ok(query.step())) {
        ids.push_back(expect_ok(query.column_i64(0)));
    }
    return ids;
}

// Builds a history with one snapshot of each sort and checks which survive. Pruning works by age
// against the snapshot that the last commit replaced: older ones go unless the head names them,
// newer ones stay.
TEST(StoreSnapshot, PruningKeepsTheCommittedItsParentTheAutosaveAndNewerStagings) {
    for (const StoreKind kind : kStoreKinds) {
        SCOPED_TRACE(kind_name(kind));
        StoreUnderTest s = store_of(kind);
        // Nothing committed: nothing goes.
        expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
        // The only snapshot is a staging that nobody committed. Without a committed one there is
        // nothing to measure age against, so it stays for now.
        EXPECT_EQ(expect_ok(s.store.prune_snapshots(std::nullopt)), 0u);

        std::vector<ProjectSnapshot> committed;
        // Three commits in a row, so the last has a parent and a grandparent.
        for (std::uint64_t n = 2; n <= 4; ++n) {
            const ProjectSnapshot staged =
                expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Manual, n)));
            committed.push_back(expect_ok(s.store.commit_snapshot(staged.snapshot_id)));
        }
        // An autosave that the head names and then a manual staging still waiting for its commit;
        // both are newer than the committed snapshot.
        const ProjectSnapshot autosave =
            expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Autosave, 5)));
        const ProjectSnapshot pending =
            expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Manual, 6)));
        const ProjectSnapshot& head = committed[2];
        const ProjectSnapshot& previous = committed[1];
        // The expectations below hold only if the replaced snapshot is also the parent, so the
        // test stops here if it is not.
        ASSERT_EQ(head.parent_id, previous.snapshot_id);

        // The uncommitted first staging and the first commit go.
        EXPECT_EQ(expect_ok(s.store.prune_snapshots(previous.snapshot_id)), 2u);
        // Six snapshots were stored, two went, and the ids rise in the order of staging.
        EXPECT_EQ(snapshot_ids(s.store),
                  (std::vector<std::int64_t>{previous.snapshot_id, head.snapshot_id,
                                             autosave.snapshot_id, pending.snapshot_id}));
        // Four snapshots remain, with one pair and two definitions each: the rows of the deleted
        // ones went with them.
        EXPECT_EQ(count(s.store, "snapshot_metadata"), 4);
        EXPECT_EQ(count(s.store, "snapshot_track_def"), 8);
        EXPECT_EQ(expect_ok(s.store.committed_snapshot()), head);
        EXPECT_EQ(expect_ok(s.store.recoverable_snapshot()), autosave);
        EXPECT_EQ(expect_ok(s.store.snapshot(pending.snapshot_id)), pending);
        // The parent that went is no longer named.
        ProjectSnapshot orphan = previous;
        // The expected record is the old one without its parent. A parent id left in place would
        // point at a row that no longer exists.
        orphan.parent_id.reset();
        EXPECT_EQ(expect_ok(s.store.snapshot(previous.snapshot_id)), orphan);
        // Without a handed-over snapshot the committed one's parent stands for it.
        EXPECT_EQ(expect_ok(s.store.prune_snapshots(std::nullopt)), 0u);
        // SQLite returns one row for each broken reference, so no row at all means that none is
        // left.
        auto dangling = expect_ok(s.store.connection().prepare("PRAGMA foreign_key_check"));
        EXPECT_FALSE(expect_ok(dangling.step()));
    }
}

// Two saves at once on one file, each staging and then committing in a
// transaction of its own: the one that stages first and commits last finds
// its snapshot still there after the other's commit and pruning.
TEST(StoreSnapshot, PruningKeepsAStagingThatWaitsForItsCommit) {
    for (const StoreKind kind : kStoreKinds) {
        SCOPED_TRACE(kind_name(kind));
        StoreUnderTest s = store_of(kind);
        const ProjectSnapshot first =
            expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
        const ProjectSnapshot replaced = expect_ok(s.store.commit_snapshot(first.snapshot_id));
        const ProjectSnapshot waiting =
            expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Manual, 2)));
        const ProjectSnapshot other =
            expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Manual, 3)));
        // This form of commit reports which snapshot it replaced, and the caller passes that on to
        // the pruning. The empty second argument means that any head is acceptable.
        const SnapshotCommit done =
            expect_ok(s.store.commit_snapshot(other.snapshot_id, std::nullopt));
        EXPECT_EQ(done.replaced, replaced.snapshot_id);
        // The waiting snapshot was staged after the replaced one, so age alone protects it, and
        // nothing else is older than the replaced one.
        EXPECT_EQ(expect_ok(s.store.prune_snapshots(done.replaced)), 0u);

        // The commit that comes last wins although its snapshot was staged first and has the lower
        // edit revision, 2 against 3.
        const SnapshotCommit late =
            expect_ok(s.store.commit_snapshot(waiting.snapshot_id, std::nullopt));
        ASSERT_TRUE(late.committed.has_value());
        EXPECT_EQ(late.committed->edit_revision, 2u);
        EXPECT_EQ(late.replaced, other.snapshot_id);
        // Now the first save's snapshot is older than the replaced one.
        EXPECT_EQ(expect_ok(s.store.prune_snapshots(late.replaced)), 1u);
        // The very first snapshot has gone. The waiting one is older than `other` as well, but the
        // head names it now.
        EXPECT_EQ(snapshot_ids(s.store),
                  (std::vector<std::int64_t>{waiting.snapshot_id, other.snapshot_id}));
    }
}

// A save stages and commits in one transaction and takes over the rows of
// the snapshots its commit supersedes: what it stores is what staging and
// then committing store, row for row (a taken-over row with its text
// unchanged, changed, shortened or lengthened equals one inserted afresh),
// and the superseded snapshots go with what was not taken over, as pruning
// after the commit deletes them.
TEST(StoreSnapshot, ASaveStoresWhatStagingAndCommittingStoreAndDropsTheSuperseded) {
    // Long enough to fill many database pages, so a row with this text is stored differently from
    // a short one.
    const std::string long_text(100'000, 'v');
    // Five definitions, against which the saved draft has each sort of change. "voice-9" is
    // missing from the draft and must not be carried over.
    const std::vector<TrackDefinition> first = {
        track("__score__", 1, "(score)"), track("voice-1", 1, long_text),
        track("voice-2", 1, "(voice: 2)"), track("voice-3", 1, "(voice: 3)"),
        track("voice-9", 1, "(gone)")};
    const std::vector<TrackDefinition> next = {
        track("__score__", 4, "(score 4)"),
        track("voice-1", 1, long_text),                     // unchanged, long
        track("voice-2", 4, "(voice: 2)"),                  // another revision
        track("voice-3", 1, "(voice: three, now longer)"),  // longer text
        track("voice-4", 4, "(new)"),                       // not in the donor
    };
    // The history: two commits, then per case nothing more, an autosave
    // staged after them (newer than the committed snapshot), or the head
    // naming the first commit as its autosave (older than the committed one).
    enum class Autosave : std::uint8_t { None, Newer, Older };
    // `saved` lists the snapshots in the order of staging: the two commits and, for a newer
    // autosave, a third.
    struct History {
        StoreUnderTest s;
        std::vector<ProjectSnapshot> saved;
    };
    // Called twice for each case. Both stores go through the same steps, so their snapshot ids
    // match and their rows can be compared one to one.
    const auto history = [&](StoreKind kind, Autosave autosave) {
        History h{store_of(kind), {}};
        SnapshotDraft d = draft(SnapshotKind::Manual, 1);
        d.tracks = first;
        h.saved.push_back(expect_ok(
            h.s.store.commit_snapshot(expect_ok(h.s.store.stage_snapshot(d)).snapshot_id)));
        // The second commit has only two definitions. The first commit is not pruned, so both are
        // there when the save begins.
        d = draft(SnapshotKind::Manual, 2);
        d.tracks = {track("__score__", 2, "(score 2)"), track("voice-1", 1, "(short)")};
        h.saved.push_back(expect_ok(
            h.s.store.commit_snapshot(expect_ok(h.s.store.stage_snapshot(d)).snapshot_id)));
        if (autosave == Autosave::Newer) {
            h.saved.push_back(
                expect_ok(h.s.store.stage_snapshot(draft(SnapshotKind::Autosave, 3))));
        } else if (autosave == Autosave::Older) {
            // Set with SQL, because the head must name a snapshot older than the committed one
            // while no commit follows to clear it.
            expect_ok(h.s.store.connection().execute(fmt::format(
                "UPDATE project_head SET autosave_snapshot_id = {}", h.saved[0].snapshot_id)));
        }
        return h;
    };
    // `kept` gives positions in `History::saved`; the id of the new snapshot is appended when the
    // list is checked.
    struct Case {
        std::string name;
        Autosave autosave;
        std::vector<std::size_t> kept;  // indices into the history, then the new one
        std::int64_t rows;              // snapshot_track_def rows afterwards
        bool orphaned;                  // the replaced snapshot lost its parent
    };
    // The replaced snapshot has 2 definitions, the new one 5, a staged autosave 2 and the first
    // commit 5. Without an autosave 2 + 5 = 7 rows remain, and with a newer one 9. If the head
    // names the first commit as autosave, that one survives as well, which makes 12 and leaves the
    // replaced snapshot its parent.
    const std::vector<Case> cases = {
        {"no autosave", Autosave::None, {1}, 2 + 5, true},
        {"a newer autosave", Autosave::Newer, {1, 2}, 2 + 2 + 5, true},
        {"an older autosave", Autosave::Older, {0, 1}, 5 + 2 + 5, false},
    };
    for (const StoreKind kind : kStoreKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", kind_name(kind), c.name));
            // `plain` stages and commits in two calls and is the reference; `taken` does the same
            // in one save.
            History plain = history(kind, c.autosave);
            History taken = history(kind, c.autosave);
            SnapshotDraft d = draft(SnapshotKind::Manual, 4);
            d.tracks = next;
            const ProjectSnapshot staged = expect_ok(plain.s.store.stage_snapshot(d));
            const SnapshotCommit committed =
                expect_ok(plain.s.store.commit_snapshot(staged.snapshot_id, std::nullopt));
            // The draft is the same one, so any difference in the rows comes from the way they
            // were written.
            SnapshotCommit saved = expect_ok(taken.s.store.save_snapshot(d, std::nullopt));
            ASSERT_TRUE(saved.committed.has_value());
            // The ids must be equal before anything is compared by them, so a mismatch ends the
            // test.
            ASSERT_EQ(saved.committed->snapshot_id, staged.snapshot_id);
            // Compares bytes and storage classes. A text taken over and only partly rewritten
            // would differ here.
            EXPECT_EQ(snapshot_rows(taken.s.store, staged.snapshot_id),
                      snapshot_rows(plain.s.store, staged.snapshot_id));
            EXPECT_EQ(typed_rows(taken.s.store, "track_def"),
                      typed_rows(plain.s.store, "track_def"));
            EXPECT_EQ(expect_ok(taken.s.store.committed_snapshot()), saved.committed);
            // The two stores wrote at different moments, so the time is the one value allowed to
            // differ. It is aligned only after the line above has compared the untouched record
            // with a read.
            saved.committed->created_at_ms = staged.created_at_ms;
            EXPECT_EQ(saved, committed);
            EXPECT_EQ(expect_ok(taken.s.store.revision()), 4u);
            // The save is a commit and so clears the autosave from the head, also where the
            // autosave's snapshot itself is kept.
            EXPECT_EQ(expect_ok(taken.s.store.recoverable_snapshot()), std::nullopt);

            std::vector<std::int64_t> kept;
            kept.reserve(c.kept.size() + 1);
            for (const std::size_t at : c.kept) {
                kept.push_back(taken.saved[at].snapshot_id);
            }
            kept.push_back(staged.snapshot_id);
            EXPECT_EQ(snapshot_ids(taken.s.store), kept);
            EXPECT_EQ(count(taken.s.store, "snapshot_track_def"), c.rows);
            // Each snapshot here has one metadata pair, so the number of pairs equals the number
            // of snapshots.
            EXPECT_EQ(count(taken.s.store, "snapshot_metadata"),
                      static_cast<std::int64_t>(kept.size()));
            // The snapshot the save replaced. It loses its parent only where the first commit was
            // deleted.
            ProjectSnapshot replaced = taken.saved[1];
            if (c.orphaned) {
                replaced.parent_id.reset();
            }
            EXPECT_EQ(expect_ok(taken.s.store.snapshot(replaced.snapshot_id)), replaced);
            auto dangling =
                expect_ok(taken.s.store.connection().prepare("PRAGMA foreign_key_check"));
            EXPECT_FALSE(expect_ok(dangling.step()));
        }
    }
}

// Without a committed snapshot a save supersedes nothing, and over another
// head than the expected one it writes nothing.
TEST(StoreSnapshot, ASaveWithoutACommittedHeadOrOverAnotherOneKeepsEverySnapshot) {
    ProjectStore store = memory_store();
    const ProjectSnapshot waiting = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
    // `ExpectedHead{std::nullopt}` demands that nothing is committed yet, whereas a bare
    // `std::nullopt` makes no demand. The distinction is easy to lose when editing these calls.
    const SnapshotCommit first =
        expect_ok(store.save_snapshot(draft(SnapshotKind::Manual, 2), ExpectedHead{std::nullopt}));
    ASSERT_TRUE(first.committed.has_value());
    EXPECT_EQ(first.replaced, std::nullopt);
    // The older staging stays: with no replaced snapshot there is no age limit.
    EXPECT_EQ(snapshot_ids(store),
              (std::vector<std::int64_t>{waiting.snapshot_id, first.committed->snapshot_id}));
    EXPECT_EQ(expect_ok(store.snapshot(waiting.snapshot_id)), waiting);

    const std::vector<std::string> rows = typed_rows(store, "snapshot_track_def");
    // The same demand fails now that the first save is committed. The refusal is a successful call
    // with no committed snapshot and with the actual head in `replaced`, so a caller has to look
    // at `committed` and not just at the error.
    const SnapshotCommit refused =
        expect_ok(store.save_snapshot(draft(SnapshotKind::Manual, 3), ExpectedHead{std::nullopt}));
    EXPECT_EQ(refused, (SnapshotCommit{std::nullopt, first.committed->snapshot_id}));
    // No transaction is left open, so the connection can be used again at once.
    EXPECT_TRUE(store.connection().autocommit());
    EXPECT_EQ(snapshot_ids(store),
              (std::vector<std::int64_t>{waiting.snapshot_id, first.committed->snapshot_id}));
    // The rows of the refused draft are absent and those of the earlier snapshots untouched, so
    // nothing was taken over before the refusal.
    EXPECT_EQ(typed_rows(store, "snapshot_track_def"), rows);
    EXPECT_EQ(expect_ok(store.revision()), 2u);
}

// A save that fails leaves the file as it was: the superseded snapshots and
// their rows, the head, the committed rows and the revision.
TEST(StoreSnapshot, AFailedSaveKeepsEverything) {
    // An empty `message` means that the save must fail but the wording is not fixed.
    struct Case {
        std::string name;
        void (*change)(SnapshotDraft&);
        std::string message;
    };
    // The cases fail in different ways: an empty draft is refused by the store with its own
    // message, a duplicate breaks a constraint while rows are inserted, and a revision of 2^63
    // does not fit SQLite's signed 64-bit integer.
    const std::vector<Case> cases = {
        {"no tracks", [](SnapshotDraft& d) { d.tracks.clear(); },
         "invalid project data: project snapshot must contain at least one track definition"},
        {"duplicate track", [](SnapshotDraft& d) { d.tracks.push_back(d.tracks[1]); },
         "SQLite project error: UNIQUE constraint failed: snapshot_track_def.snapshot_id, "
         "snapshot_track_def.track_id"},
        {"revision 2^63", [](SnapshotDraft& d) { d.tracks[1].revision = std::uint64_t{1} << 63; },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectStore store = memory_store();
        // Three commits without pruning leave superseded snapshots in place, so a failed save has
        // something it could wrongly delete or use up.
        for (std::uint64_t n = 1; n <= 3; ++n) {
            expect_ok(store.commit_snapshot(
                expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, n))).snapshot_id));
        }
        // Taken before the failing save; the same three listings are compared after it.
        const std::vector<std::int64_t> ids = snapshot_ids(store);
        const std::vector<std::string> rows = typed_rows(store, "snapshot_track_def");
        const std::vector<std::string> committed = typed_rows(store, "track_def");
        SnapshotDraft d = draft(SnapshotKind::Manual, 4);
        c.change(d);
        const StoreError error = expect_error(store.save_snapshot(d, std::nullopt));
        if (!c.message.empty()) {
            EXPECT_EQ(error.display(), c.message);
        }
        // The failure must end the transaction. Left open, it would hide the loss from this
        // connection and block the others.
        EXPECT_TRUE(store.connection().autocommit());
        EXPECT_EQ(snapshot_ids(store), ids);
        EXPECT_EQ(typed_rows(store, "snapshot_track_def"), rows);
        EXPECT_EQ(typed_rows(store, "track_def"), committed);
        // Ids rise with staging, so the last is the third commit, whose edit revision, 3, is also
        // the project's.
        EXPECT_EQ(expect_ok(store.head_snapshot_id("committed_snapshot_id")), ids.back());
        EXPECT_EQ(expect_ok(store.revision()), 3u);
    }
}

// A commit told which head to expect commits only over that head, so that
// a save that another connection's commit overtook while it staged writes
// nothing.
TEST(StoreSnapshot, ACommitOverAnotherHeadThanTheExpectedOneWritesNothing) {
    for (const StoreKind kind : kStoreKinds) {
        SCOPED_TRACE(kind_name(kind));
        StoreUnderTest s = store_of(kind);
        // Over no head at all, then over the one committed.
        const ProjectSnapshot first =
            expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
        // A default `ExpectedHead` expects no committed snapshot, which is true of a new store.
        const SnapshotCommit over_none =
            expect_ok(s.store.commit_snapshot(first.snapshot_id, ExpectedHead{}));
        ASSERT_TRUE(over_none.committed.has_value());
        EXPECT_EQ(over_none.replaced, std::nullopt);

        // Staged while `first` is the head. The other save commits after this, which is the
        // overtaking the test is about.
        const ProjectSnapshot mine =
            expect_ok(s.store.stage_snapshot(draft(SnapshotKind::Manual, 2)));
        // Differs from the usual draft in a definition. With equal definitions a wrongful commit
        // of `mine` would leave `track_def` looking the same.
        SnapshotDraft their_draft = draft(SnapshotKind::Manual, 3);
        their_draft.tracks[1] = track("voice-1", 2, "(voice: 2)");
        const ProjectSnapshot theirs = expect_ok(s.store.stage_snapshot(their_draft));
        ASSERT_TRUE(
            expect_ok(s.store.commit_snapshot(theirs.snapshot_id, ExpectedHead{first.snapshot_id}))
                .committed.has_value());
        const std::vector<std::string> committed_rows = typed_rows(s.store, "track_def");
        const auto revision = expect_ok(s.store.revision());

        // Two expectations that are out of date: the head before the other commit, and no head at
        // all.
        for (const ExpectedHead& stale : {ExpectedHead{first.snapshot_id}, ExpectedHead{}}) {
            const SnapshotCommit refused =
                expect_ok(s.store.commit_snapshot(mine.snapshot_id, stale));
            EXPECT_EQ(refused.committed, std::nullopt);
            // The refusal names the snapshot that is really committed, so the caller can see what
            // overtook it.
            EXPECT_EQ(refused.replaced, theirs.snapshot_id);
            EXPECT_EQ(expect_ok(s.store.head_snapshot_id("committed_snapshot_id")),
                      theirs.snapshot_id);
            EXPECT_EQ(typed_rows(s.store, "track_def"), committed_rows);
            EXPECT_EQ(expect_ok(s.store.revision()), revision);
            EXPECT_TRUE(s.store.connection().autocommit());
        }
    }
}

// Sets up one snapshot for each situation: committed, named as autosave, and named by neither.
TEST(StoreSnapshot, DiscardingRemovesOnlyASnapshotNoHeadNames) {
    ProjectStore store = memory_store();
    const ProjectSnapshot first = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
    expect_ok(store.commit_snapshot(first.snapshot_id));
    const ProjectSnapshot stray = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 2)));
    const ProjectSnapshot autosave =
        expect_ok(store.stage_snapshot(draft(SnapshotKind::Autosave, 3)));

    expect_ok(store.discard_snapshot(stray.snapshot_id));
    EXPECT_EQ(snapshot_ids(store),
              (std::vector<std::int64_t>{first.snapshot_id, autosave.snapshot_id}));
    // Two snapshots with two definitions each are left, so the discarded one's definitions went
    // too.
    EXPECT_EQ(count(store, "snapshot_track_def"), 4);
    // A second discard is an error and does not pass quietly, so the caller learns that the
    // snapshot was already gone.
    EXPECT_EQ(expect_error(store.discard_snapshot(stray.snapshot_id)).display(),
              fmt::format("artifact not found: snapshot `{}`", stray.snapshot_id));
    // Both columns of the head protect their snapshot. Deleting either would leave the head
    // pointing at nothing.
    for (const std::int64_t named : {first.snapshot_id, autosave.snapshot_id}) {
        EXPECT_EQ(
            expect_error(store.discard_snapshot(named)).display(),
            fmt::format("invalid project data: snapshot `{}` is named by the project head", named));
    }
    EXPECT_TRUE(store.connection().autocommit());
    EXPECT_EQ(expect_ok(store.committed_snapshot()), first);
    EXPECT_EQ(expect_ok(store.recoverable_snapshot()), autosave);
}

TEST(StoreSnapshot, CommitOfASnapshotWithAnUnreadableRowStillCommitsIt) {
    // A snapshot row that cannot be read as a definition is copied as it is
    // and the commit happens; reading the snapshot back then fails.
    ProjectStore store = memory_store();
    // A readable snapshot is committed first, so the commit below has definitions and a revision
    // to replace.
    const ProjectSnapshot good = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
    expect_ok(store.commit_snapshot(good.snapshot_id));
    // Snapshot 40 is marked complete, so it may be committed, but the text of its first definition
    // is a blob.
    expect_ok(store.connection().execute(
        "INSERT INTO project_snapshot VALUES (40, NULL, 'manual', 9, 'h', 1, 0);"
        "INSERT INTO snapshot_track_def VALUES (40, 'voice-1', 1, 'h', X'00ff');"
        "INSERT INTO snapshot_track_def VALUES (40, 'voice-2', 2, 'h', '(voice: 2)')"));
    // The error comes from reading the result back, after the commit has taken effect. A caller
    // may therefore not conclude from a failure here that the old state still holds.
    EXPECT_TRUE(expect_error(store.commit_snapshot(40)).is<StoreError::Sql>());
    EXPECT_TRUE(store.connection().autocommit());
    // The blob was copied as a blob, byte for byte, and not converted or left out.
    EXPECT_EQ(typed_rows(store, "track_def"), snapshot_rows(store, 40));
    EXPECT_EQ(expect_ok(store.revision()), 9u);
    EXPECT_EQ(expect_ok(store.head_snapshot_id("committed_snapshot_id")), 40);
}

// Follows the autosave through its life. Staging one makes it recoverable, staging a manual
// snapshot leaves it so, and only the commit ends it, because until then the manual save may still
// fail.
TEST(StoreSnapshot, AutosaveIsRecoverableUntilTheNextCommit) {
    ProjectStore store = memory_store();
    EXPECT_EQ(expect_ok(store.recoverable_snapshot()), std::nullopt);
    const ProjectSnapshot manual = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
    expect_ok(store.commit_snapshot(manual.snapshot_id));
    const ProjectSnapshot autosave =
        expect_ok(store.stage_snapshot(draft(SnapshotKind::Autosave, 2)));
    EXPECT_EQ(autosave.kind, SnapshotKind::Autosave);
    // Its parent is the committed snapshot, the state the unsaved edits started from.
    EXPECT_EQ(autosave.parent_id, manual.snapshot_id);
    EXPECT_EQ(expect_ok(store.recoverable_snapshot()), autosave);
    // An autosave changes neither the committed head nor the project revision, which stays at 1.
    EXPECT_EQ(expect_ok(store.head_snapshot_id("committed_snapshot_id")), manual.snapshot_id);
    EXPECT_EQ(expect_ok(store.revision()), 1u);

    const ProjectSnapshot save = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 3)));
    EXPECT_EQ(expect_ok(store.recoverable_snapshot()), autosave);
    expect_ok(store.commit_snapshot(save.snapshot_id));
    EXPECT_EQ(expect_ok(store.recoverable_snapshot()), std::nullopt);
}

TEST(StoreSnapshot, FailedStagingWritesNothing) {
    // `kind` is the position in the error's variant. The cases here use 0 for an SQL error and 4
    // for invalid project data.
    struct Case {
        std::string name;
        void (*change)(SnapshotDraft&);
        std::size_t kind;  // index of the variant
        std::string message;
    };
    // One more than the largest signed 64-bit integer, which is the largest that SQLite stores.
    constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 63;
    // The failures fall at different points: before any insert, among the metadata, among the
    // definitions and in the snapshot's own row. Each must undo whatever was written ahead of it.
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
        // An autosave, because staging one would also move the head; a manual draft could not show
        // that the head was left alone.
        SnapshotDraft d = draft(SnapshotKind::Autosave, 1);
        c.change(d);
        const StoreError error = expect_error(store.stage_snapshot(d));
        EXPECT_EQ(error.kind().index(), c.kind) << c.name << ": " << error.display();
        if (!c.message.empty()) {
            EXPECT_EQ(error.display(), c.message) << c.name;
        }
        EXPECT_TRUE(store.connection().autocommit()) << c.name;
        // The snapshot's own row is checked as well as the two tables that hang on it, since a row
        // without its definitions would be a partial snapshot.
        for (const auto* table : {"project_snapshot", "snapshot_metadata", "snapshot_track_def"}) {
            EXPECT_EQ(count(store, table), 0) << c.name << " " << table;
        }
        EXPECT_EQ(expect_ok(store.head_snapshot_id("autosave_snapshot_id")), std::nullopt);
    }
}

// Tries to commit a snapshot that is missing and one that is incomplete, and checks that the
// earlier commit stays in force.
TEST(StoreSnapshot, CommitRefusals) {
    ProjectStore store = memory_store();
    const ProjectSnapshot good = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
    expect_ok(store.commit_snapshot(good.snapshot_id));
    // The 0 before the last value marks the snapshot as incomplete.
    expect_ok(store.connection().execute(
        "INSERT INTO project_snapshot(snapshot_id, parent_id, kind, edit_revision, content_hash, "
        "complete, created_at_ms) VALUES (40, NULL, 'manual', 9, 'h', 0, 0)"));
    // With a definition in place the mark is the only reason to refuse it.
    expect_ok(store.connection().execute(
        "INSERT INTO snapshot_track_def VALUES (40, 'voice-x', 1, 'h', 'x')"));

    EXPECT_EQ(expect_error(store.commit_snapshot(42)).display(),
              "artifact not found: snapshot `42`");
    // The commit tells an incomplete snapshot from a missing one, whereas `snapshot` reports both
    // as not found.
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
    // Snapshot 7 exists but is incomplete, and both head columns name it.
    expect_ok(store.connection().execute(
        "INSERT INTO project_snapshot VALUES (7, NULL, 'manual', 1, 'h', 0, 0);"
        "UPDATE project_head SET committed_snapshot_id = 7, autosave_snapshot_id = 7"));
    // This has to be an error. An empty result would tell the caller that nothing was ever
    // committed or autosaved, when the head in fact names a snapshot.
    EXPECT_EQ(expect_error(store.committed_snapshot()).display(),
              "artifact not found: snapshot `7`");
    EXPECT_EQ(expect_error(store.recoverable_snapshot()).display(),
              "artifact not found: snapshot `7`");
}

TEST(StoreSnapshot, HeadColumnNames) {
    ProjectStore store = memory_store();
    // The name ends up as a column in a statement and cannot be bound, so only the exact names are
    // let through. Another case, an empty text and a valid name with more text behind it get the
    // same message.
    for (const std::string_view name :
         {"singleton", "committed_snapshot_id; DROP TABLE metadata", "COMMITTED_SNAPSHOT_ID", ""}) {
        EXPECT_EQ(expect_error(store.head_snapshot_id(name)).display(),
                  "invalid project data: invalid project head column")
            << name;
    }
    // Without its row the head cannot be read. That is an SQL error and not an empty value, which
    // stands for a head that names nothing.
    expect_ok(store.connection().execute("DELETE FROM project_head"));
    EXPECT_TRUE(
        expect_error(store.head_snapshot_id("committed_snapshot_id")).is<StoreError::Sql>());
    EXPECT_TRUE(
        expect_error(store.stage_snapshot(draft(SnapshotKind::Manual, 1))).is<StoreError::Sql>());
    // The staging failed and took its snapshot row back with it.
    EXPECT_EQ(count(store, "project_snapshot"), 0);
}

// Plants values that the store itself would not write and checks that reading reports them and
// does not repair or skip them.
TEST(StoreSnapshot, StoredRowsAreReadStrictly) {
    ProjectStore store = memory_store();
    const ProjectSnapshot staged = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 1)));
    // The check constraints are switched off so that the table accepts a kind with a capital
    // letter.
    expect_ok(store.connection().execute(
        fmt::format("PRAGMA ignore_check_constraints = ON;"
                    "UPDATE project_snapshot SET kind = 'Manual' WHERE snapshot_id = {}",
                    staged.snapshot_id)));
    EXPECT_EQ(expect_error(store.snapshot(staged.snapshot_id)).display(),
              "invalid project data: unknown snapshot kind `Manual`");

    // A revision is unsigned in the program, so -1 has no meaning there and must not turn into a
    // huge number.
    expect_ok(store.connection().execute("INSERT INTO track_def VALUES ('voice-1', -1, 'h', 'x')"));
    // One bad row fails the whole list; leaving it out would make a definition vanish unnoticed.
    EXPECT_TRUE(expect_error(store.track_definitions()).is<StoreError::Sql>());
    EXPECT_TRUE(expect_error(store.track_definition("voice-1")).is<StoreError::Sql>());
}

// Writes single definitions without a snapshot and checks that only `track_def` changes: the
// project revision and the committed snapshot keep their values.
TEST(StoreSnapshot, PutTrackDefinition) {
    ProjectStore store = memory_store();
    const ProjectSnapshot staged = expect_ok(store.stage_snapshot(draft(SnapshotKind::Manual, 3)));
    expect_ok(store.commit_snapshot(staged.snapshot_id));
    // Looks up voice-1 alone, so the result does not depend on the other rows.
    auto rowid = [&] {
        auto query = expect_ok(
            store.connection().prepare("SELECT rowid FROM track_def WHERE track_id = 'voice-1'"));
        EXPECT_TRUE(expect_ok(query.step()));
        return expect_ok(query.column_i64(0));
    };
    const std::int64_t before = rowid();
    const TrackDefinition replaced = expect_ok(store.put_track_definition("voice-1", 8, "abc"));
    // The caller gives no hash; the store computes it from the text.
    EXPECT_EQ(replaced, (TrackDefinition{"voice-1", 8, definition_hash("abc"), "abc"}));
    EXPECT_EQ(expect_ok(store.track_definition("voice-1")), replaced);
    EXPECT_EQ(expect_ok(store.track_definition_hash("voice-1")), definition_hash("abc"));
    EXPECT_EQ(expect_ok(store.track_definition_head("voice-1")),
              (TrackDefinitionHead{"voice-1", 8, definition_hash("abc")}));
    // The same rowid shows that the row was updated in place and not deleted and inserted again.
    EXPECT_EQ(rowid(), before);
    // Revision 0 and an empty text are ordinary values and must not be taken for a missing
    // definition.
    const TrackDefinition added = expect_ok(store.put_track_definition("voice-2", 0, ""));
    EXPECT_EQ(expect_ok(store.track_definition("voice-2")), added);
    const std::vector<TrackDefinition> rows = expect_ok(store.track_definitions());
    EXPECT_EQ(rows.size(), 3u);
    // The digests alone, row for row in the same order.
    const std::vector<TrackDefinitionHash> hashes = expect_ok(store.track_definition_hashes());
    // The loop below indexes both lists, so their sizes must agree first.
    ASSERT_EQ(hashes.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(hashes[i], (TrackDefinitionHash{rows[i].track_id, rows[i].definition_hash}));
    }
    // The new definition has revision 8, but the project stays at 3: only a commit moves the
    // project's revision.
    EXPECT_EQ(expect_ok(store.revision()), 3u);
    EXPECT_EQ(expect_ok(store.committed_snapshot())->tracks, staged.tracks);
    // 2^63 does not fit a signed 64-bit column and is refused instead of being stored as a
    // negative number.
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
    // The head does not return the text, but it gives the very same error as the full read, so the
    // two cannot disagree on whether a definition is usable.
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
    // Takes the write lock at once instead of at the first write, so the store is sure to find the
    // file locked.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO metadata VALUES ('other', '1')");
    // The thread uses `other` while the main thread is inside the store; nothing else touches that
    // connection until the join.
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.exec("COMMIT");
    });
    // The result is kept and checked only after the join. A failed ASSERT returns from the test,
    // and destroying a thread that has not been joined would end the whole program.
    auto staged = store.stage_snapshot(draft(SnapshotKind::Autosave, 1));
    committer.join();
    ASSERT_TRUE(staged) << staged.error().display();
    // The other connection's row is visible too, so the store waited for that commit and built on
    // it.
    EXPECT_EQ(expect_ok(store.metadata("other")), "1");
    EXPECT_EQ(expect_ok(store.recoverable_snapshot())->snapshot_id, staged->snapshot_id);
}

TEST(StoreSnapshot, AWriteHeldOffPastTheBusyTimeoutIsBusy) {
    ScratchFolder dir;
    const fs::path path = dir / "p.velmora";
    ProjectStore store = open_store(path);
    RawDb other(path);
    other.exec("BEGIN IMMEDIATE");
    // The lock is held until this call has given up, so the test takes as long as the store's busy
    // timeout.
    const StoreError locked = expect_error(store.stage_snapshot(draft(SnapshotKind::Autosave, 1)));
    // Released before the checks, so the last line can stage without waiting.
    other.exec("ROLLBACK");
    EXPECT_TRUE(locked.busy()) << locked.display();
    EXPECT_EQ(locked.display(), "SQLite project error: database is locked");
    // An ordinary SQL error is not busy, and neither is an error of another kind that merely has
    // the same text. A caller can thus use `busy` to decide on a retry without looking at the
    // message.
    EXPECT_FALSE(StoreError::sql(1, "no such table: x").busy());
    EXPECT_FALSE(StoreError::invalid("database is locked").busy());
    // The failed attempt left the connection usable: the same draft goes through once the lock is
    // gone.
    EXPECT_TRUE(store.stage_snapshot(draft(SnapshotKind::Autosave, 1)).has_value());
}

}  // namespace
}  // namespace velmora::store
