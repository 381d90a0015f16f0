// Reading a 64 MiB mel file with read_f32_le against a plain read() of the
// same file into a buffer reserved for it. The reader should stay within 1.2
// times the plain read; BM_ReadF32LeOverhead runs both alternately and
// reports the ratio as the counter "ratio".

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "quorvantel/cli/model_loading.hpp"

namespace {

namespace fs = std::filesystem;

// 64 << 20 is 67,108,864 bytes, or 16,777,216 floats. It must stay a multiple of sizeof(float),
// since the write below takes kBytes from a vector of kBytes / sizeof(float) values.
constexpr std::size_t kBytes = std::size_t{64} << 20;

// The mel file, written once per run under the temporary folder.
const fs::path& mel_file() {
    // Built on the first call, which each benchmark makes before its timed loop, so writing the
    // file is not measured.
    static const fs::path path = [] {
        const fs::path p =
            fs::temp_directory_path() / ("bench-read-f32-le-" + std::to_string(::getpid()));
        std::vector<float> values(kBytes / sizeof(float));
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A ramp that repeats every 800 values: i = 0 gives -7.0, i = 799 about 0.99, and i =
            // 800 starts again at -7.0.
            values[i] = -7.0f + static_cast<float>(i % 800) * 0.01f;
        }
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anyone reads it.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()),
                   static_cast<std::streamsize>(kBytes));
        std::atexit([] { fs::remove(mel_file()); });
        return p;
    }();
    return path;
}

// Opens, sizes, reserves and reads; the bytes stay uninitialised until read.
std::size_t plain_read(const fs::path& path, std::unique_ptr<char[]>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    // Plain new[] leaves the chars unset; std::make_unique<char[]>(size) would zero them first and
    // add a pass over the memory to the reference time.
    buffer.reset(new char[size]);
    std::size_t used = 0;
    // read() may return fewer bytes than asked for, so each call continues at the offset reached.
    // End of file or an error ends the loop with a short count.
    while (used < size) {
        const ssize_t n = ::read(fd, buffer.get() + used, size - used);
        if (n <= 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return used;
}

void BM_PlainRead(benchmark::State& state) {
    const fs::path& path = mel_file();
    std::unique_ptr<char[]> buffer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plain_read(path, buffer));
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

void BM_ReadF32Le(benchmark::State& state) {
    const fs::path& path = mel_file();
    for (auto _ : state) {
        auto values = quorvantel::cli::read_f32_le(path, "mel-spectrogram");
        if (!values) {
            state.SkipWithError(values.error().display().c_str());
            break;
        }
        // The result lives inside the loop body, so freeing it is part of each timed iteration.
        benchmark::DoNotOptimize(values->data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

void BM_ReadF32LeOverhead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const fs::path& path = mel_file();
    std::unique_ptr<char[]> buffer;
    Clock::duration plain{};
    Clock::duration reader{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(plain_read(path, buffer));
        // Freed before t1 so that the plain side pays for releasing its memory, as the reader does
        // below, and allocates afresh in every iteration.
        buffer.reset();
        const auto t1 = Clock::now();
        auto values = quorvantel::cli::read_f32_le(path, "mel-spectrogram");
        benchmark::DoNotOptimize(values);
        values = {};
        const auto t2 = Clock::now();
        plain += t1 - t0;
        reader += t2 - t1;
    }
    // A ratio of the summed times, not a mean of ratios: 600 ms against 500 ms gives 1.2. The 1
    // avoids dividing by zero.
    state.counters["ratio"] = static_cast<double>(reader.count()) /
                              static_cast<double>(plain.count() > 0 ? plain.count() : 1);
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadF32Le)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadF32LeOverhead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
