// BLAKE3 over a 256 MiB file: the base library's streamed file hasher against
// the b3sum program on the same file. b3sum is timed both single-threaded
// (--num-threads 1, the like-for-like comparison, which should stay within
// 1.2 times the file hasher's time) and with its default thread pool.
// BM_Blake3FileVsB3sum reports the file hasher's time over single-threaded
// b3sum's as the counter "ratio".

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"

namespace {

namespace vb = velmora::base;

constexpr std::size_t kFileSize = 256u * 1024 * 1024;

// The input file, written once per run and removed at exit.
class BenchFile {
  public:
    BenchFile() {
        path_ = std::filesystem::temp_directory_path() /
                ("velmora-bench-blake3-" + std::to_string(::getpid()) + ".bin");
        std::string contents(kFileSize, '\0');
        std::uint64_t x = 0x9e3779b97f4a7c15u;
        for (std::size_t i = 0; i < contents.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            for (std::size_t k = 0; k < 8; ++k) {
                contents[i + k] = static_cast<char>(x >> (8 * k));
            }
        }
        if (!vb::write_file_crash_safe(path_, contents)) {
            std::fprintf(stderr, "cannot write %s\n", path_.c_str());
            std::exit(1);
        }
    }
    ~BenchFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

const BenchFile& bench_file() {
    static const BenchFile file;
    return file;
}

// The digest b3sum prints, or empty when the program is missing or fails.
std::string run_b3sum(const std::string& options) {
    const std::string command = "b3sum " + options + " '" + bench_file().path().string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char digest[65] = {};
    std::size_t n = std::fread(digest, 1, 64, pipe);
    char rest[512];
    while (std::fread(rest, 1, sizeof rest, pipe) > 0) {
    }
    if (::pclose(pipe) != 0 || n != 64) {
        return {};
    }
    return std::string(digest, 64);
}

std::string hash_with_base() {
    auto digest = vb::hash_file_hex(bench_file().path(), vb::HashAlgorithm::Blake3);
    return digest ? *digest : std::string();
}

void BM_Blake3File(benchmark::State& state) {
    bench_file();
    std::string digest;
    for (auto _ : state) {
        digest = hash_with_base();
    }
    if (digest.empty()) {
        state.SkipWithError("file hasher failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

void BM_B3sumProgram(benchmark::State& state, const char* options) {
    bench_file();
    std::string digest;
    for (auto _ : state) {
        digest = run_b3sum(options);
    }
    if (digest.empty()) {
        state.SkipWithError("b3sum is missing or failed");
    } else if (digest != hash_with_base()) {
        state.SkipWithError("b3sum and the file hasher disagree");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// Alternating runs of both on the same file; "ratio" is the file hasher's
// time over single-threaded b3sum's.
void BM_Blake3FileVsB3sum(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    bench_file();
    Clock::duration ours{};
    Clock::duration theirs{};
    bool agree = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::string a = hash_with_base();
        const auto t1 = Clock::now();
        const std::string b = run_b3sum("--num-threads 1");
        const auto t2 = Clock::now();
        agree = agree && !a.empty() && a == b;
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    if (!agree) {
        state.SkipWithError("b3sum is missing, failed or disagrees");
        return;
    }
    state.counters["ratio"] = static_cast<double>(ours.count()) /
                              static_cast<double>(theirs.count() > 0 ? theirs.count() : 1);
}

BENCHMARK(BM_Blake3File)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_B3sumProgram, single_thread, "--num-threads 1")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);
BENCHMARK_CAPTURE(BM_B3sumProgram, default_threads, "")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);
BENCHMARK(BM_Blake3FileVsB3sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
