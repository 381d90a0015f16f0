// Fingerprinting a voice-model-sized folder (about 300 MB in a few hundred
// files): the first run against hashing the same files with the base hasher
// alone, and a second run over the unchanged folder, which reads no file.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "velmora/base/hash.hpp"
#include "velmora/store/project_store.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::store::ProjectStore;

constexpr int kFiles = 300;
constexpr std::size_t kFileBytes = 1 << 20;

struct Folder {
    fs::path root;
    std::vector<fs::path> files;

    Folder() {
        std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        std::mt19937_64 random(42);
        std::string bytes(kFileBytes, '\0');
        for (int i = 0; i < kFiles; ++i) {
            for (std::size_t j = 0; j < bytes.size(); j += 8) {
                const std::uint64_t value = random();
                std::memcpy(bytes.data() + j, &value, 8);
            }
            const fs::path file =
                root / fmt::format("part-{}", i % 7) / fmt::format("{:04}.bin", i);
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary).write(bytes.data(), bytes.size());
            files.push_back(file);
        }
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Folder& folder() {
    static Folder instance;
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
    state.SetBytesProcessed(state.iterations() * kFiles * kFileBytes);
}

void BM_FingerprintFirstRun(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ProjectStore store = memory_store();
        state.ResumeTiming();
        auto digest = store.fingerprint_singer_bundle(folder().root);
        if (!digest) {
            state.SkipWithError(digest.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kFiles * kFileBytes);
}

void BM_FingerprintSecondRun(benchmark::State& state) {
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

BENCHMARK(BM_HashFilesOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FingerprintFirstRun)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FingerprintSecondRun)->Unit(benchmark::kMillisecond)->Iterations(20);

// Prints the two ratios the goals are stated in after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double hash = times_["BM_HashFilesOnly/iterations:5"];
        const double first = times_["BM_FingerprintFirstRun/iterations:5"];
        const double second = times_["BM_FingerprintSecondRun/iterations:20"];
        if (hash > 0 && first > 0) {
            std::printf("first run / hashing alone: %.3f (goal: at most 1.2)\n", first / hash);
        }
        if (first > 0 && second > 0) {
            std::printf("second run / first run: %.4f (goal: at most 0.05)\n", second / first);
        }
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    folder();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
