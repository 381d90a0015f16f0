// Two programs on one project file: a child process writes while the test
// reads, or is killed in the middle of a write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace velmora::store {
namespace {

using testing::expect_ok;
using testing::open_store;
using testing::RawDb;
using velmora::test_support::ScratchFolder;

// Snapshot n holds n % 4 + 1 tracks, every one at revision n, so a read that
// mixed two snapshots shows differing revisions or a wrong count.
SnapshotDraft numbered_draft(std::uint64_t n, SnapshotKind kind, std::size_t ron_size) {
    SnapshotDraft draft;
    draft.kind = kind;
    draft.edit_revision = n;
    draft.metadata = {{"n", std::to_string(n)}};
    for (std::uint64_t i = 0; i < n % 4 + 1; ++i) {
        std::string ron =
            fmt::format("(n: {}, i: {}, pad: \"{}\")", n, i, std::string(ron_size, 'x'));
        draft.tracks.push_back(
            TrackDefinition{fmt::format("voice-{}", i), n, definition_hash(ron), std::move(ron)});
    }
    return draft;
}

TEST(StoreSnapshotProcesses, ReaderSeesWholeCommits) {
    ScratchFolder dir;
    const fs::path path = dir / "shared.velmora";
    ProjectStore reader = open_store(path);
    constexpr int kCommits = 150;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto store = ProjectStore::open(path);
        if (!store) {
            _exit(10);
        }
        for (int n = 1; n <= kCommits; ++n) {
            auto staged = store->stage_snapshot(numbered_draft(n, SnapshotKind::Manual, 64));
            if (!staged || !store->commit_snapshot(staged->snapshot_id)) {
                _exit(11);
            }
        }
        _exit(0);
    }
    int reads = 0;
    int status = 0;
    bool finished = false;
    while (!finished) {
        finished = waitpid(child, &status, WNOHANG) == child;
        auto definitions = reader.track_definitions();
        ASSERT_TRUE(definitions) << definitions.error().display();
        if (definitions->empty()) {
            continue;
        }
        const std::uint64_t n = definitions->front().revision;
        ASSERT_EQ(definitions->size(), n % 4 + 1) << "read " << reads;
        for (const auto& definition : *definitions) {
            EXPECT_EQ(definition.revision, n) << "read " << reads;
        }
        ++reads;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(expect_ok(reader.revision()), static_cast<std::uint64_t>(kCommits));
}

TEST(StoreSnapshotProcesses, KilledWhileStagingLeavesNoIncompleteSnapshot) {
    ScratchFolder dir;
    const fs::path path = dir / "shared.velmora";
    std::int64_t committed = 0;
    {
        ProjectStore store = open_store(path);
        const auto first =
            expect_ok(store.stage_snapshot(numbered_draft(1, SnapshotKind::Manual, 8)));
        expect_ok(store.commit_snapshot(first.snapshot_id));
        committed = first.snapshot_id;
    }
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        auto store = ProjectStore::open(path);
        if (!store) {
            _exit(10);
        }
        // Large autosave snapshots, staged one after another until killed.
        SnapshotDraft draft;
        draft.kind = SnapshotKind::Autosave;
        for (int i = 0; i < 4000; ++i) {
            std::string ron(1000, static_cast<char>('a' + i % 26));
            draft.tracks.push_back(TrackDefinition{fmt::format("voice-{:05}", i), 2,
                                                   definition_hash(ron), std::move(ron)});
        }
        const char ready = 'r';
        if (write(pipe_fds[1], &ready, 1) != 1) {
            _exit(12);
        }
        for (std::uint64_t n = 2;; ++n) {
            draft.edit_revision = n;
            if (!store->stage_snapshot(draft)) {
                _exit(11);
            }
        }
    }
    close(pipe_fds[1]);
    char ready = 0;
    ASSERT_EQ(read(pipe_fds[0], &ready, 1), 1);
    close(pipe_fds[0]);
    // Once the first autosave is visible, the child reads it back (about a
    // quarter of a cycle) and then spends most of the cycle in the next
    // staging transaction: the kill lands inside it.
    {
        RawDb watcher(path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (watcher.text("SELECT autosave_snapshot_id FROM project_head") == "NULL" &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << WEXITSTATUS(status);

    ProjectStore store = open_store(path);
    EXPECT_EQ(expect_ok(store.head_snapshot_id("committed_snapshot_id")), committed);
    auto incomplete = expect_ok(
        store.connection().prepare("SELECT count(*) FROM project_snapshot WHERE complete = 0"));
    ASSERT_TRUE(expect_ok(incomplete.step()));
    EXPECT_EQ(expect_ok(incomplete.column_i64(0)), 0);
    // Every staged snapshot is whole, and the autosave head names one of them.
    auto ids = expect_ok(store.connection().prepare(
        "SELECT snapshot_id FROM project_snapshot WHERE snapshot_id <> ?1"));
    expect_ok(ids.bind_i64(1, committed));
    while (expect_ok(ids.step())) {
        const auto snapshot = expect_ok(store.snapshot(expect_ok(ids.column_i64(0))));
        EXPECT_EQ(snapshot.tracks.size(), 4000u);
    }
    // The autosave head names the last snapshot whose staging committed.
    const auto recoverable = expect_ok(store.recoverable_snapshot());
    ASSERT_TRUE(recoverable.has_value());
    EXPECT_EQ(recoverable->kind, SnapshotKind::Autosave);
    EXPECT_EQ(recoverable->tracks.size(), 4000u);
    auto newest =
        expect_ok(store.connection().prepare("SELECT max(snapshot_id) FROM project_snapshot"));
    ASSERT_TRUE(expect_ok(newest.step()));
    EXPECT_EQ(expect_ok(newest.column_i64(0)), recoverable->snapshot_id);
    EXPECT_EQ(expect_ok(store.track_definitions()).size(), 2u);
    EXPECT_EQ(expect_ok(store.revision()), 1u);
    RawDb db(path);
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
}

// What a long session does to a project, cycle after cycle: a save (stage
// and commit) with the superseded snapshots deleted after it, a stem stored
// and the older stems of its voice deleted one by one, and a compaction. The
// child announces each phase on `phases` before it starts it.
enum class SessionPhase : char { Save = 's', Prune = 'p', Stem = 'a', Trim = 'r', Compact = 'c' };

[[noreturn]] void run_session(const fs::path& path, int phases) {
    auto store = ProjectStore::open(path);
    if (!store) {
        _exit(10);
    }
    const auto announce = [&](SessionPhase phase) {
        const char byte = static_cast<char>(phase);
        if (write(phases, &byte, 1) != 1) {
            _exit(12);
        }
    };
    std::vector<float> samples(240000);
    for (std::uint64_t n = 2;; ++n) {
        announce(SessionPhase::Save);
        auto staged = store->stage_snapshot(numbered_draft(n, SnapshotKind::Manual, 100000));
        if (!staged || !store->commit_snapshot(staged->snapshot_id)) {
            _exit(11);
        }
        announce(SessionPhase::Prune);
        if (!store->prune_snapshots()) {
            _exit(13);
        }
        announce(SessionPhase::Stem);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<float>((i * n) % 200) / 400.0F;
        }
        auto stem =
            store->put_audio("voice-0", AudioRole::Stem, 48000, 1, std::to_string(n), samples);
        if (!stem) {
            _exit(14);
        }
        announce(SessionPhase::Trim);
        auto stems = store->audio_entries_by_role(AudioRole::Stem);
        if (!stems) {
            _exit(15);
        }
        for (const AudioEntry& entry : *stems) {
            if (entry.audio_id != *stem && !store->remove_audio(entry.audio_id)) {
                _exit(16);
            }
        }
        announce(SessionPhase::Compact);
        if (!store->compact_cache(0)) {
            _exit(17);
        }
    }
}

TEST(StoreSnapshotProcesses, KilledWhilePruningOrCompactingKeepsTheCommittedSnapshot) {
    struct Case {
        SessionPhase phase;
        std::chrono::microseconds delay;
    };
    using std::chrono::microseconds;
    const Case cases[] = {
        {SessionPhase::Save, microseconds(2000)},    {SessionPhase::Prune, microseconds(0)},
        {SessionPhase::Prune, microseconds(500)},    {SessionPhase::Trim, microseconds(0)},
        {SessionPhase::Trim, microseconds(500)},     {SessionPhase::Compact, microseconds(0)},
        {SessionPhase::Compact, microseconds(3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            fmt::format("phase {} after {} us", static_cast<char>(c.phase), c.delay.count()));
        ScratchFolder dir;
        const fs::path path = dir / "session.velmora";
        {
            ProjectStore store = open_store(path);
            const auto first =
                expect_ok(store.stage_snapshot(numbered_draft(1, SnapshotKind::Manual, 8)));
            expect_ok(store.commit_snapshot(first.snapshot_id));
        }
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            run_session(path, pipe_fds[1]);
        }
        close(pipe_fds[1]);
        // The phase of the third cycle, when earlier snapshots and stems exist.
        int seen = 0;
        char phase = 0;
        while (seen < 3 && read(pipe_fds[0], &phase, 1) == 1) {
            seen += phase == static_cast<char>(c.phase) ? 1 : 0;
        }
        std::this_thread::sleep_for(c.delay);
        kill(child, SIGKILL);
        close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << WEXITSTATUS(status);
        ASSERT_EQ(seen, 3);

        {
            RawDb db(path);
            EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
        }
        ProjectStore store = open_store(path);
        const auto committed = expect_ok(store.committed_snapshot());
        ASSERT_TRUE(committed.has_value());
        EXPECT_EQ(committed->tracks,
                  numbered_draft(committed->edit_revision, SnapshotKind::Manual, 100000).tracks);
        EXPECT_EQ(expect_ok(store.track_definitions()), committed->tracks);
        EXPECT_EQ(expect_ok(store.revision()), committed->edit_revision);
        // Every stored stem still decodes.
        EXPECT_FALSE(expect_ok(store.audio_by_role(AudioRole::Stem)).empty());
    }
}

}  // namespace
}  // namespace velmora::store
