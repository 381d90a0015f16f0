// Extracting the libraries of a 300 MiB gzip-tar runtime archive into a
// staging folder (the versioned library, and the entry name as its second
// link), against a bare zlib gzip inflate of the same file, read through
// the same 32 KiB buffer, into a buffer that discards the bytes. Both run in
// the same process on the same archive.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/archive/tar_gz_reader.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/runtime/archive.hpp"
#include "velmora/runtime/host.hpp"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr std::size_t kLibraryBytes = 300ULL << 20;

// Machine code stands in poorly for itself; float32 values on a coarse grid
// compress about as well as a real library (to about half).
std::string library_bytes() {
    std::string out(kLibraryBytes, '\0');
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        state = state * 1664525U + 1013904223U;
        const float value = static_cast<float>(static_cast<int>(state >> 20) - 2048) * 1e-3F;
        std::memcpy(out.data() + i, &value, 4);
    }
    return out;
}

// One ustar header for a regular file.
std::string tar_header(const std::string& name, std::size_t size) {
    std::string h(512, '\0');
    std::memcpy(h.data(), name.data(), name.size());
    std::snprintf(h.data() + 100, 8, "%07o", 0644);
    std::snprintf(h.data() + 108, 8, "%07o", 0);
    std::snprintf(h.data() + 116, 8, "%07o", 0);
    std::snprintf(h.data() + 124, 12, "%011zo", size);
    std::snprintf(h.data() + 136, 12, "%011o", 0);
    h[156] = '0';
    std::memcpy(h.data() + 257,
                "ustar\0"
                "00",
                8);
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) {
        sum += c;
    }
    std::snprintf(h.data() + 148, 8, "%06o", sum);
    return h;
}

std::string gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Fixture {
    fs::path folder;
    fs::path archive;

    Fixture() {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        folder = base / ("velmora-bench-runtime-extract-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        archive = folder / "runtime.tgz";
        const std::string library = library_bytes();
        std::string tar =
            tar_header("onnxruntime-linux-x64-1.24.1/lib/libonnxruntime.so.1.24.1", library.size());
        tar += library;
        tar.append((512 - library.size() % 512) % 512, '\0');
        tar.append(1024, '\0');
        if (!base::write_file(archive, gzip(tar))) {
            std::abort();
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ExtractLibraries(benchmark::State& state) {
    Fixture& f = fixture();
    const std::atomic<std::uint8_t> cancel{0};
    for (auto _ : state) {
        // An installation extracts into a freshly made staging folder: the
        // files of the previous round are removed outside the timing.
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(f.folder / "staging", ec);
        state.ResumeTiming();
        auto done = runtime::archive::extract_libraries(
            f.archive, runtime::archive::ArchiveKind::TarGz, f.folder / "staging",
            runtime::HOST_ENTRY_LIBRARY, cancel);
        if (!done) {
            state.SkipWithError(done.error().message.c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLibraryBytes));
}

void BM_PlainGzipInflate(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<unsigned char> input(archive::TarGzReader::kInputBytes);
    std::vector<unsigned char> sink(runtime::archive::kCopyBytes);
    for (auto _ : state) {
        base::UniqueFd fd(::open(f.archive.c_str(), O_RDONLY | O_CLOEXEC));
        z_stream z{};
        inflateInit2(&z, 15 + 16);
        int status = Z_OK;
        while (status == Z_OK) {
            if (z.avail_in == 0) {
                const ssize_t n = ::read(fd.get(), input.data(), input.size());
                if (n <= 0) {
                    break;
                }
                z.next_in = input.data();
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = sink.data();
            z.avail_out = static_cast<uInt>(sink.size());
            status = inflate(&z, Z_NO_FLUSH);
            benchmark::DoNotOptimize(sink.data());
        }
        inflateEnd(&z);
        if (status != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLibraryBytes));
}

// Medians of repeated runs: the machine may be busy with other work.
BENCHMARK(BM_ExtractLibraries)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainGzipInflate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
