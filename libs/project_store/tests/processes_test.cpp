// Two programs on one project file: a child process writes while the test
// reads, or is killed in the middle of a write.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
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
        if (!staged) {
            _exit(11);
        }
        auto commit = store->commit_snapshot(staged->snapshot_id, std::nullopt);
        if (!commit) {
            _exit(11);
        }
        announce(SessionPhase::Prune);
        if (!store->prune_snapshots(commit->replaced)) {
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

// The sizes and modification times of the project file and its journal:
// they change once a phase has written a page.
std::string written_state(const fs::path& path) {
    std::string state;
    for (const fs::path& file : {path, fs::path(path.string() + "-wal")}) {
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0) {
            state +=
                fmt::format("{}:{}.{};", info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        }
    }
    return state;
}

// Whether a byte waits on `fd`.
bool readable(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

// Stops `child` inside the phase `phase` of a cycle after the second (when
// earlier snapshots and stems exist): once the phase has written a page of
// the project or its journal and before the child announces the next phase.
// A stop that came too late lets the child go on to the phase's next cycle,
// for at most `tries` cycles. The number of saves the child began by then;
// none when no stop landed inside.
std::optional<int> stop_inside(pid_t child, int phases, SessionPhase phase, const fs::path& path,
                               int tries) {
    int saves = 0;
    char byte = 0;
    while (tries > 0 && read(phases, &byte, 1) == 1) {
        saves += byte == static_cast<char>(SessionPhase::Save) ? 1 : 0;
        if (byte != static_cast<char>(phase) || saves < 3) {
            continue;
        }
        --tries;
        const std::string before = written_state(path);
        while (!readable(phases)) {
            if (written_state(path) == before) {
                continue;
            }
            int status = 0;
            if (kill(child, SIGSTOP) != 0 || waitpid(child, &status, WUNTRACED) != child) {
                return std::nullopt;
            }
            if (!readable(phases)) {
                return saves;
            }
            kill(child, SIGCONT);
            break;
        }
    }
    return std::nullopt;
}

// A kill inside a phase that writes, timed from the phase's own writes,
// leaves the file whole and the committed snapshot as the last commit left
// it, byte for byte.
TEST(StoreSnapshotProcesses, KilledWhilePruningOrCompactingKeepsTheCommittedSnapshot) {
    constexpr int kTries = 40;
    for (const SessionPhase phase :
         {SessionPhase::Save, SessionPhase::Prune, SessionPhase::Trim, SessionPhase::Compact}) {
        SCOPED_TRACE(fmt::format("phase {}", static_cast<char>(phase)));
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
        const std::optional<int> saves = stop_inside(child, pipe_fds[0], phase, path, kTries);
        kill(child, SIGKILL);
        close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << WEXITSTATUS(status);
        EXPECT_TRUE(saves.has_value())
            << "no kill landed inside the phase in " << kTries << " cycles";
        if (!saves) {
            continue;
        }

        {
            RawDb db(path);
            EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
        }
        ProjectStore store = open_store(path);
        const auto committed = expect_ok(store.committed_snapshot());
        ASSERT_TRUE(committed.has_value());
        // The cycle's save numbers its snapshot one above its count; killed
        // inside that save, the one before stays.
        const auto cycle = static_cast<std::uint64_t>(*saves) + 1;
        if (phase == SessionPhase::Save) {
            EXPECT_TRUE(committed->edit_revision == cycle || committed->edit_revision == cycle - 1)
                << committed->edit_revision;
        } else {
            EXPECT_EQ(committed->edit_revision, cycle);
        }
        const SnapshotDraft made =
            numbered_draft(committed->edit_revision, SnapshotKind::Manual, 100000);
        EXPECT_EQ(committed->tracks, made.tracks);
        EXPECT_EQ(committed->metadata, made.metadata);
        EXPECT_EQ(committed->content_hash, snapshot_content_hash(made));
        EXPECT_EQ(expect_ok(store.track_definitions()), committed->tracks);
        EXPECT_EQ(expect_ok(store.revision()), committed->edit_revision);
        // Every stored stem still decodes.
        EXPECT_FALSE(expect_ok(store.audio_by_role(AudioRole::Stem)).empty());
    }
}

}  // namespace
}  // namespace velmora::store
