// Staging a song of 16 voices of 200 notes each, sung through lang.vi.test.
// Staging runs each voice's language module (discovery, planning,
// finalising), reads the plugin registry, writes the definitions and the
// render-cache rows and stages the snapshot; the module's work should
// dominate. Stage16 and StageVsCompile stage without the planning memo, as
// the first save of a song does, so every voice is planned. StageVsCompile runs staging and the 16
// compile_score calls alone (one nozzle found beforehand) in one loop and reports staging's time
// over the compile time as the counter "ratio" (1.3 or below meets the goal), and the same for the
// thread's processor time as "cpu_ratio".
//
// SaveAfterOneEdit is the save a bake runs after one edit, through the
// process's planning memo: the song saved once, then per iteration one note of voice 1 gets another
// key and the whole song is saved into the project file again (save_with_settings: staging, commit,
// checkpoint), against compiling voice 1 alone, the one channel the edit changed, in the same loop.
// "ratio" is the save's time over that compile time, "cpu_ratio" the same for the thread's
// processor time.
//
// SaveBigSong saves a song of 20,000 notes on 16 voices (1,250 each) into a fresh project file
// with the planning memo cleared, as the first save of an imported song goes: every voice is
// planned, side by side up to the render settings' 8 threads. Each iteration saves it twice, in
// alternating order: once with the saving thread (and so every thread it starts) pinned to 8 of
// the processors this process may use, once pinned to the first of them (taskset's way, from
// within), with the same settings: the thread count is written into every voice's definition, so
// a save with one thread would save other bytes, while these two save the same (checked).
// "ratio" is the 8-core save's time over the one-core save's (0.35 or below meets the goal);
// "cores" is how many processors the wide save had.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sched.h>
#include <time.h>

#include "velmora/project/project_file.hpp"
#include "velmora/project/render_source_memo.hpp"
#include "velmora/project/staging.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace {

namespace fs = std::filesystem;
namespace project = velmora::project;
namespace score = velmora::score;
namespace store = velmora::store;
namespace surface = velmora::surface;

constexpr int kVoices = 16;
constexpr int kNotes = 200;

const char* const kLyrics[] = {"la", "ok", "yeah", "karaoke", "hmm", "ma"};

// A data folder holding lang.vi.test, named by VELMORA_PORTABLE_DIR for the
// whole run.
struct Fixture {
    fs::path data;
    score::ScoreDocument doc;
};

// Removes its folder when the program ends.
struct FolderRemover {
    fs::path path;
    explicit FolderRemover(fs::path folder) : path(std::move(folder)) {}
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;
    ~FolderRemover() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        std::string name = (fs::temp_directory_path() / "bench_project_stage.XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        out.data = name;
        std::error_code ec;
        fs::create_directories(out.data / "plugins" / "lang.vi.test", ec);
        fs::copy(VELMORA_TESTLANG_PACKAGE_DIR, out.data / "plugins" / "lang.vi.test",
                 fs::copy_options::recursive, ec);
        if (ec) {
            std::fprintf(stderr, "copy lang.vi.test: %s\n", ec.message().c_str());
            std::exit(1);
        }
        ::setenv("VELMORA_PORTABLE_DIR", out.data.c_str(), 1);
        for (int voice = 0; voice < kVoices; ++voice) {
            for (int i = 0; i < kNotes; ++i) {
                score::Note note;
                note.id = score::NoteId{out.doc.next_id++};
                note.start_tick = static_cast<std::uint32_t>(i * 240);
                note.end_tick = note.start_tick + 200;
                note.midi = static_cast<std::uint8_t>(55 + (i + voice) % 12);
                note.channel = score::MidiChannel{static_cast<std::uint8_t>(voice)};
                note.lyric = kLyrics[(i + voice) % std::size(kLyrics)];
                out.doc.notes.push_back(note);
            }
        }
        out.doc.sort_notes();
        // Made while `f` is, so gone after it, holding a path of its own.
        static const FolderRemover remover{out.data};
        return out;
    }();
    return f;
}

// The calling thread's processor time: what a loaded machine disturbs least.
double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Removes a project file and SQLite's files beside it.
void remove_project(const fs::path& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(path.string() + suffix, ec);
    }
}

store::ProjectStore fresh_store(const Fixture& f) {
    const fs::path path = f.data / "bench.velmora";
    remove_project(path);
    auto opened = store::ProjectStore::open(path);
    if (!opened) {
        std::fprintf(stderr, "open store: %s\n", opened.error().display().c_str());
        std::exit(1);
    }
    return std::move(*opened);
}

surface::SorvaneNozzle nozzle() {
    auto found = surface::SorvaneNozzle::discover_for_plugin("lang.vi.test");
    if (!found) {
        std::fprintf(stderr, "discover: %s\n", found.error().display().c_str());
        std::exit(1);
    }
    return std::move(*found);
}

bool compile_all(const surface::SorvaneNozzle& n, const score::ScoreDocument& doc,
                 benchmark::State& state) {
    for (int voice = 0; voice < kVoices; ++voice) {
        auto compiled = n.compile_score(doc, score::MidiChannel{static_cast<std::uint8_t>(voice)});
        if (!compiled) {
            state.SkipWithError(compiled.error().display().c_str());
            return false;
        }
        benchmark::DoNotOptimize(compiled);
    }
    return true;
}

bool stage(const store::ProjectStore& s, const score::ScoreDocument& doc, benchmark::State& state) {
    auto staged = project::stage_with_store(s, doc, project::VocalRenderSettings::cpu(1), nullptr);
    if (!staged || staged->tracks.size() != kVoices + 1) {
        state.SkipWithError(staged ? "a voice was left out" : staged.error().display().c_str());
        return false;
    }
    benchmark::DoNotOptimize(staged);
    return true;
}

void BM_CompileScore16(benchmark::State& state) {
    const Fixture& f = fixture();
    const surface::SorvaneNozzle n = nozzle();
    for (auto _ : state) {
        if (!compile_all(n, f.doc, state)) {
            return;
        }
    }
}
BENCHMARK(BM_CompileScore16)->Unit(benchmark::kMillisecond);

void BM_Stage16(benchmark::State& state) {
    const Fixture& f = fixture();
    const store::ProjectStore s = fresh_store(f);
    for (auto _ : state) {
        if (!stage(s, f.doc, state)) {
            return;
        }
    }
}
BENCHMARK(BM_Stage16)->Unit(benchmark::kMillisecond);

void BM_StageVsCompile(benchmark::State& state) {
    const Fixture& f = fixture();
    const surface::SorvaneNozzle n = nozzle();
    const store::ProjectStore s = fresh_store(f);
    using Clock = std::chrono::steady_clock;
    Clock::duration stage_time{};
    Clock::duration compile_time{};
    double stage_cpu = 0.0;
    double compile_cpu = 0.0;
    bool stage_first = true;
    for (auto _ : state) {
        // Alternating the order keeps a drift of the machine's load from
        // favouring either side.
        for (int side = 0; side < 2; ++side) {
            const bool staging = (side == 0) == stage_first;
            const auto t0 = Clock::now();
            const double c0 = thread_cpu_seconds();
            if (staging ? !stage(s, f.doc, state) : !compile_all(n, f.doc, state)) {
                return;
            }
            (staging ? stage_cpu : compile_cpu) += thread_cpu_seconds() - c0;
            (staging ? stage_time : compile_time) += Clock::now() - t0;
        }
        stage_first = !stage_first;
    }
    state.counters["cpu_ratio"] = stage_cpu / compile_cpu;
    state.counters["stage_ms"] = std::chrono::duration<double, std::milli>(stage_time).count() /
                                 static_cast<double>(state.iterations());
    state.counters["compile_ms"] = std::chrono::duration<double, std::milli>(compile_time).count() /
                                   static_cast<double>(state.iterations());
    state.counters["ratio"] = std::chrono::duration<double>(stage_time).count() /
                              std::chrono::duration<double>(compile_time).count();
}
BENCHMARK(BM_StageVsCompile)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SaveAfterOneEdit(benchmark::State& state) {
    const Fixture& f = fixture();
    const surface::SorvaneNozzle n = nozzle();
    const fs::path path = f.data / "edited.velmora";
    score::ScoreDocument doc = f.doc;
    const project::VocalRenderSettings settings = project::VocalRenderSettings::cpu(1);
    if (auto saved = project::save_with_settings(path, doc, settings); !saved) {
        state.SkipWithError(saved.error().display().c_str());
        return;
    }
    // The note in the middle of voice 1.
    score::Note* changed = nullptr;
    int seen = 0;
    for (score::Note& note : doc.notes) {
        if (note.channel.value == 0 && seen++ == kNotes / 2) {
            changed = &note;
            break;
        }
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration save_time{};
    Clock::duration compile_time{};
    double save_cpu = 0.0;
    double compile_cpu = 0.0;
    std::uint8_t key = 40;
    bool save_first = true;
    for (auto _ : state) {
        changed->midi = key++;
        for (int side = 0; side < 2; ++side) {
            const bool saving = (side == 0) == save_first;
            const auto t0 = Clock::now();
            const double c0 = thread_cpu_seconds();
            if (saving) {
                if (auto saved = project::save_with_settings(path, doc, settings); !saved) {
                    state.SkipWithError(saved.error().display().c_str());
                    return;
                }
            } else {
                auto compiled = n.compile_score(doc, score::MidiChannel{0});
                if (!compiled) {
                    state.SkipWithError(compiled.error().display().c_str());
                    return;
                }
                benchmark::DoNotOptimize(compiled);
            }
            (saving ? save_cpu : compile_cpu) += thread_cpu_seconds() - c0;
            (saving ? save_time : compile_time) += Clock::now() - t0;
        }
        save_first = !save_first;
    }
    state.counters["cpu_ratio"] = save_cpu / compile_cpu;
    state.counters["save_ms"] = std::chrono::duration<double, std::milli>(save_time).count() /
                                static_cast<double>(state.iterations());
    state.counters["compile_ms"] = std::chrono::duration<double, std::milli>(compile_time).count() /
                                   static_cast<double>(state.iterations());
    state.counters["ratio"] = std::chrono::duration<double>(save_time).count() /
                              std::chrono::duration<double>(compile_time).count();
}
BENCHMARK(BM_SaveAfterOneEdit)->Unit(benchmark::kMillisecond)->Iterations(8);

// 20,000 notes on 16 voices, each voice with keys and lyrics of its own.
score::ScoreDocument big_song() {
    constexpr int kBigNotes = 1250;
    score::ScoreDocument doc;
    for (int voice = 0; voice < kVoices; ++voice) {
        for (int i = 0; i < kBigNotes; ++i) {
            score::Note note;
            note.id = score::NoteId{doc.next_id++};
            note.start_tick = static_cast<std::uint32_t>(i * 240);
            note.end_tick = note.start_tick + 200;
            note.midi = static_cast<std::uint8_t>(48 + (i * 5 + voice * 7) % 24);
            note.channel = score::MidiChannel{static_cast<std::uint8_t>(voice)};
            note.lyric = kLyrics[(i * 7 + voice) % std::size(kLyrics)];
            doc.notes.push_back(note);
        }
    }
    doc.sort_notes();
    return doc;
}

// The processors this process may use, in ascending order.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// Pins the calling thread, and the threads it starts from now on, to `cpus`.
bool pin(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) {
        CPU_SET(cpu, &set);
    }
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

// The committed definitions of a project file, or none.
std::vector<store::TrackDefinition> definitions(const fs::path& path) {
    auto opened = store::ProjectStore::open(path);
    if (!opened) {
        return {};
    }
    auto read = opened->track_definitions();
    return read ? std::move(*read) : std::vector<store::TrackDefinition>{};
}

void BM_SaveBigSong(benchmark::State& state) {
    const Fixture& f = fixture();
    const score::ScoreDocument doc = big_song();
    const project::VocalRenderSettings settings = project::VocalRenderSettings::cpu(8);
    const std::vector<int> allowed = allowed_cpus();
    if (allowed.empty()) {
        state.SkipWithError("no processors to pin to");
        return;
    }
    const std::vector<int> wide(allowed.begin(),
                                allowed.begin() + std::min<std::ptrdiff_t>(8, allowed.size()));
    const std::vector<int> narrow(allowed.begin(), allowed.begin() + 1);
    const fs::path paths[] = {f.data / "big-wide.velmora", f.data / "big-narrow.velmora"};
    using Clock = std::chrono::steady_clock;
    Clock::duration times[2]{};
    bool wide_first = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const int which = (side == 0) == wide_first ? 0 : 1;
            remove_project(paths[which]);
            project::RenderSourceMemo::shared().clear();
            if (!pin(which == 0 ? wide : narrow)) {
                state.SkipWithError("sched_setaffinity failed");
                return;
            }
            const auto t0 = Clock::now();
            auto saved = project::save_with_settings(paths[which], doc, settings);
            times[which] += Clock::now() - t0;
            (void)pin(allowed);
            if (!saved) {
                state.SkipWithError(saved.error().display().c_str());
                return;
            }
        }
        wide_first = !wide_first;
        const std::vector<store::TrackDefinition> wide_saved = definitions(paths[0]);
        if (wide_saved.size() != kVoices + 1 || wide_saved != definitions(paths[1])) {
            state.SkipWithError("the two saves differ or left a voice out");
            return;
        }
    }
    for (const fs::path& path : paths) {
        remove_project(path);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["wide_s"] = std::chrono::duration<double>(times[0]).count() / iterations;
    state.counters["one_core_s"] = std::chrono::duration<double>(times[1]).count() / iterations;
    state.counters["ratio"] = std::chrono::duration<double>(times[0]).count() /
                              std::chrono::duration<double>(times[1]).count();
    state.counters["cores"] = static_cast<double>(wide.size());
}
BENCHMARK(BM_SaveBigSong)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
