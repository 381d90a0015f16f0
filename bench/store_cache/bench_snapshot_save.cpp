// The store's part of a save after one edit: a project file holding 16 committed definitions of
// about 1.6 MB of RON text each (a 3-minute song's voices), one of which changes per iteration.
// Each iteration opens the file (as the editor does for every save), stages the 16 definitions as
// a manual snapshot, commits it and checkpoints the WAL journal. The reference, in the same loop
// on the same file, is the bare SQLite work staging cannot avoid: the same 16 texts inserted into
// a scratch table in one transaction (the previous iteration's rows deleted first) and the
// journal checkpointed. BM_SaveSnapshotOverhead reports the save's time over the reference's as
// the counter "ratio", and the stage, commit and checkpoint parts over it as "stage", "commit"
// and "checkpoint".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "velmora/store/project_store.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::store::ProjectStore;
using velmora::store::SnapshotDraft;
using velmora::store::SnapshotKind;
using velmora::store::TrackDefinition;

constexpr int kVoices = 16;
constexpr std::size_t kDefinitionBytes = 1'600'000;

// A RON-like text of about kDefinitionBytes: timed curve points whose values depend on the voice.
std::string definition_text(int voice) {
    std::string text = "(track_id: \"voice-" + std::to_string(voice) + "\", curve: [";
    char point[64];
    for (std::size_t i = 0; text.size() < kDefinitionBytes; ++i) {
        const int n =
            std::snprintf(point, sizeof point, "(t: %zu.%03d, v: %d.%04d), ", i / 100,
                          static_cast<int>(i % 100) * 10, voice,
                          static_cast<int>((i * 7919 + static_cast<std::size_t>(voice)) % 10000));
        text.append(point, static_cast<std::size_t>(n));
    }
    text += "])";
    return text;
}

std::vector<TrackDefinition> song() {
    std::vector<TrackDefinition> tracks;
    for (int voice = 1; voice <= kVoices; ++voice) {
        std::string ron = definition_text(voice);
        tracks.push_back({"voice-" + std::to_string(voice), 1, velmora::store::definition_hash(ron),
                          std::move(ron)});
    }
    return tracks;
}

// Gives voice 1 another text (one point's value changed) and the next revision.
void edit_voice_one(std::vector<TrackDefinition>& tracks, std::uint64_t edit) {
    TrackDefinition& voice = tracks.front();
    const std::size_t at = voice.ron.size() / 2;
    voice.ron[at] = static_cast<char>('0' + edit % 10);
    voice.revision = edit + 1;
    voice.definition_hash = velmora::store::definition_hash(voice.ron);
}

struct ProjectFile {
    fs::path folder;
    fs::path path;
    ProjectFile() {
        std::string name = (fs::temp_directory_path() / "bench_snapshot_save.XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder = name;
        path = folder / "song.velmora";
    }
    ProjectFile(const ProjectFile&) = delete;
    ProjectFile& operator=(const ProjectFile&) = delete;
    ~ProjectFile() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

bool save(const fs::path& path, const std::vector<TrackDefinition>& tracks, std::uint64_t edit,
          std::chrono::steady_clock::duration* parts) {
    using Clock = std::chrono::steady_clock;
    auto store = ProjectStore::open(path);
    if (!store) {
        return false;
    }
    const auto t0 = Clock::now();
    SnapshotDraft draft{SnapshotKind::Manual, edit, {{"score_name", "bench"}}, tracks};
    auto staged = store->stage_snapshot(draft);
    if (!staged) {
        return false;
    }
    const auto t1 = Clock::now();
    auto committed = store->commit_snapshot(staged->snapshot_id);
    if (!committed) {
        return false;
    }
    const auto t2 = Clock::now();
    if (!store->checkpoint()) {
        return false;
    }
    const auto t3 = Clock::now();
    parts[0] += t1 - t0;
    parts[1] += t2 - t1;
    parts[2] += t3 - t2;
    benchmark::DoNotOptimize(committed);
    return true;
}

// The 16 texts written once into a scratch table of the same file.
bool plain_insert(const fs::path& path, const std::vector<TrackDefinition>& tracks) {
    auto store = ProjectStore::open(path);
    if (!store) {
        return false;
    }
    const auto& db = store->connection();
    if (!db.execute("CREATE TABLE IF NOT EXISTS bench_rows (track_id TEXT PRIMARY KEY, "
                    "ron TEXT NOT NULL); BEGIN; DELETE FROM bench_rows")) {
        return false;
    }
    auto insert = db.prepare("INSERT INTO bench_rows(track_id, ron) VALUES (?1, ?2)");
    if (!insert) {
        return false;
    }
    for (const auto& track : tracks) {
        insert->reset();
        if (!insert->bind_text(1, track.track_id) || !insert->bind_text(2, track.ron) ||
            !insert->run()) {
            return false;
        }
    }
    return db.execute("COMMIT").has_value() && store->checkpoint().has_value();
}

void BM_SaveSnapshotOverhead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const ProjectFile file;
    std::vector<TrackDefinition> tracks = song();
    std::chrono::steady_clock::duration parts[3]{};
    if (!save(file.path, tracks, 1, parts)) {
        state.SkipWithError("the first save failed");
        return;
    }
    parts[0] = parts[1] = parts[2] = {};
    Clock::duration reference{};
    Clock::duration measured{};
    std::uint64_t edit = 1;
    for (auto _ : state) {
        ++edit;
        edit_voice_one(tracks, edit);
        const auto t0 = Clock::now();
        if (!plain_insert(file.path, tracks)) {
            state.SkipWithError("the plain insert failed");
            return;
        }
        const auto t1 = Clock::now();
        if (!save(file.path, tracks, edit, parts)) {
            state.SkipWithError("the save failed");
            return;
        }
        const auto t2 = Clock::now();
        reference += t1 - t0;
        measured += t2 - t1;
    }
    const double base = std::chrono::duration<double>(reference).count();
    state.counters["ratio"] = std::chrono::duration<double>(measured).count() / base;
    state.counters["stage"] = std::chrono::duration<double>(parts[0]).count() / base;
    state.counters["commit"] = std::chrono::duration<double>(parts[1]).count() / base;
    state.counters["checkpoint"] = std::chrono::duration<double>(parts[2]).count() / base;
    state.counters["reference_ms"] = 1000.0 * base / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_SaveSnapshotOverhead)->Unit(benchmark::kMillisecond)->Iterations(8);
