// Fingerprinting a voice-model-sized folder (about 300 MB in a few hundred
// files): the first run against hashing the same files with the base hasher
// alone, and a second run over the unchanged folder, which reads no file.
// Then a voice folder of four 75 MB model files: its first fingerprint, which
// hashes the files together, against hashing them one after another.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "velmora/base/hash.hpp"
#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/store/project_store.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::store::ProjectStore;

// 300 files of 1 MiB make 314,572,800 bytes, and four model files of 75 MiB make exactly the same
// total, so both halves of the benchmark hash equal amounts of data.
constexpr int kFiles = 300;
constexpr std::size_t kFileBytes = 1 << 20;
constexpr int kModelFiles = 4;
constexpr std::size_t kModelFileBytes = std::size_t{75} << 20;

// Owns a temporary folder on disk: the constructor creates and fills it, the destructor deletes
// it. `files` holds the paths in creation order for the benchmarks that hash file by file, while
// the fingerprint benchmarks are given only `root`.
struct Folder {
    fs::path root;
    std::vector<fs::path> files;

    // `count` files of `bytes` random bytes each, `subfolders` > 0 spreads
    // them over that many subfolders.
    Folder(int count, std::size_t size, int subfolders) {
        std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so `pattern` holds the real path only
        // after this call.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        // The fixed seed gives the same bytes in every run. The generator carries on from file to
        // file, so the files differ from one another.
        std::mt19937_64 random(42);
        std::string bytes(size, '\0');
        for (int i = 0; i < count; ++i) {
            // Fills the buffer eight bytes at a time, so `size` must be a multiple of 8; otherwise
            // the last copy would write past the end.
            for (std::size_t j = 0; j < bytes.size(); j += 8) {
                const std::uint64_t value = random();
                std::memcpy(bytes.data() + j, &value, 8);
            }
            // With 7 subfolders, file 9 becomes part-2/0009.bin. With 0, it would be model-9.bin
            // directly under the root, and the modulo is not evaluated.
            const fs::path file = subfolders > 0 ? root / fmt::format("part-{}", i % subfolders) /
                                                       fmt::format("{:04}.bin", i)
                                                 : root / fmt::format("model-{}.bin", i);
            fs::create_directories(file.parent_path());
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before its path is recorded.
            std::ofstream(file, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            files.push_back(file);
        }
    }
    // A copy would delete the same folder in its own destructor, while the other object still used
    // it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        // The error_code overload reports a failed removal instead of throwing, which inside a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Folder& folder() {
    // Built on the first call and kept until the program exits. 300 files over 7 subfolders put 43
    // files in each of the first six and 42 in the last.
    static Folder instance(kFiles, kFileBytes, 7);
    return instance;
}

Folder& model_folder() {
    static Folder instance(kModelFiles, kModelFileBytes, 0);
    return instance;
}

ProjectStore memory_store() {
    auto store = ProjectStore::open_in_memory();
    if (!store) {
        std::abort();
    }
    return std::move(*store);
}

void BM_HashFilesOnly(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& file : folder().files) {
            auto hash = velmora::base::hash_file_hex(file, velmora::base::HashAlgorithm::Blake3);
            benchmark::DoNotOptimize(hash);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFiles * kFileBytes));
}

void BM_FingerprintFirstRun(benchmark::State& state) {
    for (auto _ : state) {
        // Opening the store is kept out of the time. It is opened anew in each iteration, because
        // a store that had already seen the folder would turn this into the second-run case.
        state.PauseTiming();
        ProjectStore store = memory_store();
        state.ResumeTiming();
        auto digest = store.fingerprint_singer_bundle(folder().root);
        if (!digest) {
            state.SkipWithError(digest.error().display().c_str());
            // After SkipWithError the loop must not go on, so the function leaves at once.
            return;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFiles * kFileBytes));
}

void BM_FingerprintSecondRun(benchmark::State& state) {
    // One store serves the whole benchmark. The untimed call below fills it, so each timed
    // iteration repeats a fingerprint the store has already made.
    ProjectStore store = memory_store();
    if (!store.fingerprint_singer_bundle(folder().root)) {
        state.SkipWithError("first run failed");
        return;
    }
    for (auto _ : state) {
        auto digest = store.fingerprint_singer_bundle(folder().root);
        benchmark::DoNotOptimize(digest);
    }
}

// The reference: the four model files hashed one after another.
void BM_ModelFilesInTurn(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& file : model_folder().files) {
            auto hash = velmora::base::hash_file_hex(file, velmora::base::HashAlgorithm::Blake3);
            if (!hash) {
                state.SkipWithError(hash.error().display().c_str());
                return;
            }
            benchmark::DoNotOptimize(hash);
        }
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(kModelFiles * kModelFileBytes));
}

void BM_ModelFirstFingerprint(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ProjectStore store = memory_store();
        state.ResumeTiming();
        auto digest = store.fingerprint_singer_bundle(model_folder().root);
        if (!digest) {
            state.SkipWithError(digest.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(kModelFiles * kModelFileBytes));
}

BENCHMARK(BM_HashFilesOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FingerprintFirstRun)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FingerprintSecondRun)->Unit(benchmark::kMillisecond)->Iterations(20);
// The model pair is judged by wall-clock time: by default the processor time covers only the main
// thread and would miss hashing done on other threads.
BENCHMARK(BM_ModelFilesInTurn)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ModelFirstFingerprint)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Prints the two ratios the goals are stated in after the usual table.
void print_ratios(const velmora::bench::RunTimesReporter& reporter) {
    // The times are looked up by benchmark function name, so renaming a function above needs the
    // same change here.
    const double hash = reporter.time("BM_HashFilesOnly");
    const double first = reporter.time("BM_FingerprintFirstRun");
    const double second = reporter.time("BM_FingerprintSecondRun");
    // Both times must be positive, which also rules out a division by zero. For example, 100 ms
    // for hashing and 115 ms for the first run print 1.150.
    if (hash > 0 && first > 0) {
        std::printf("first run / hashing alone: %.3f (goal: at most 1.2)\n", first / hash);
    }
    if (first > 0 && second > 0) {
        std::printf("second run / first run: %.4f (goal: at most 0.05)\n", second / first);
    }
    const double in_turn = reporter.time("BM_ModelFilesInTurn");
    const double model = reporter.time("BM_ModelFirstFingerprint");
    // This ratio is the other way up, reference over measured, so larger is better: 400 ms in turn
    // against 130 ms prints 3.08.
    if (in_turn > 0 && model > 0) {
        std::printf(
            "four model files in turn / first fingerprint: %.2f on %u hardware threads "
            "(goal: at least 2.5 on 4 or more)\n",
            in_turn / model, std::thread::hardware_concurrency());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Both folders are written here so that no benchmark pays for creating them within its time.
    // They are removed when the statics are destroyed after main returns.
    folder();
    model_folder();
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
