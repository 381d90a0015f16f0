// Extracting a voice model's five deflated files (200 MiB in all) out of
// its archive into a folder, against a bare zlib inflate of the same five
// streams into a buffer that discards the bytes. Both run in the same
// process on the same archive.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/archive/zip_reader.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/models/model_install.hpp"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

// 40 MiB, a multiple of the four bytes weights() writes at a time; five entries make the 200 MiB.
constexpr std::size_t kEntryBytes = 40ULL << 20;
constexpr std::array<const char*, 5> kNames = {"VOICE1/info.toml", "VOICE1/t.bin", "VOICE1/p.bin",
                                               "VOICE1/s.bin", "VOICE1/v.bin"};

// Network weights: float32 values on a coarse grid, which deflate to about
// half their size.
std::string weights(std::uint32_t seed) {
    // The top 12 bits of the state give 0 to 4095, so the values run from -2.048 to 2.047 in steps
    // of 0.001. The same seed gives the same bytes in every run.
    std::string out(kEntryBytes, '\0');
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        state = state * 1664525U + 1013904223U;
        const float value = static_cast<float>(static_cast<int>(state >> 20) - 2048) * 1e-3F;
        std::memcpy(out.data() + i, &value, 4);
    }
    return out;
}

std::string deflate_raw(const std::string& data) {
    z_stream z{};
    // Negative window bits leave out the zlib header and checksum, as a zip entry needs;
    // BM_PlainInflate must pass the same value to read the stream.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call has room for the whole
    // stream; the string is then cut to the bytes written.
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

// Low byte first, as zip stores its numbers: 0x0314 becomes 14 03.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Owns the temporary folder with the archive in it, and keeps the raw streams in memory, so that
// both benchmarks decode the same compressed bytes.
struct Fixture {
    fs::path folder;
    fs::path archive;
    std::vector<std::string> streams;  // the raw deflate data of each entry
    std::uint64_t total = 0;

    Fixture() {
        // /dev/shm is held in memory on Linux, which keeps the disk out of the timing where it
        // exists.
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        // The process id keeps two runs at the same time out of each other's folder.
        folder = base / ("velmora-bench-model-extract-" + std::to_string(::getpid()));
        fs::create_directories(folder / "out");
        archive = folder / "VOICE1.zip";
        std::string zip;
        std::string central;
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            const std::string data = weights(static_cast<std::uint32_t>(i + 1));
            const auto crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
            std::string stream = deflate_raw(data);
            const std::string name = kNames[i];
            // Taken before the local header is appended, since the central record must point at
            // that header: 0 for the first entry, and for the second 30 header bytes, 16 name
            // bytes and the first stream's length.
            const auto offset = static_cast<std::uint32_t>(zip.size());
            // Both headers share most of their fields in the same order, so one pass writes each;
            // the fields under !local exist in the central record alone.
            for (std::string* header : {&zip, &central}) {
                const bool local = header == &zip;
                put32(*header, local ? 0x04034b50 : 0x02014b50);
                if (!local) {
                    put16(*header, 0x0314);
                }
                put16(*header, 20);
                put16(*header, 0);
                put16(*header, 8);
                // One 32-bit zero fills two 16-bit fields, the time and the date.
                put32(*header, 0);
                put32(*header, crc);
                put32(*header, static_cast<std::uint32_t>(stream.size()));
                put32(*header, static_cast<std::uint32_t>(data.size()));
                put16(*header, static_cast<std::uint32_t>(name.size()));
                put16(*header, 0);
                if (!local) {
                    put16(*header, 0);
                    put16(*header, 0);
                    put16(*header, 0);
                    put32(*header, 0);
                    put32(*header, offset);
                }
                *header += name;
            }
            // The stream must directly follow its local header and name. The central records
            // gather in their own string, as they come after the last entry.
            zip += stream;
            total += data.size();
            // The move comes last: the headers and the archive have already used the stream.
            streams.push_back(std::move(stream));
        }
        // Read before the central directory is appended, because the end record stores where that
        // directory starts.
        const auto central_offset = static_cast<std::uint32_t>(zip.size());
        zip += central;
        put32(zip, 0x06054b50);
        put16(zip, 0);
        put16(zip, 0);
        put16(zip, static_cast<std::uint32_t>(kNames.size()));
        put16(zip, static_cast<std::uint32_t>(kNames.size()));
        put32(zip, static_cast<std::uint32_t>(central.size()));
        put32(zip, central_offset);
        put16(zip, 0);
        if (!base::write_file(archive, zip)) {
            std::abort();
        }
    }
    ~Fixture() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// Built on the first call, which both benchmarks make before their timed loop, and removed at
// exit. Later repetitions reuse the same archive.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ExtractModelFiles(benchmark::State& state) {
    Fixture& f = fixture();
    models::ModelMetadata model;
    model.id = "VOICE1";
    model.name = "Voice One";
    const std::atomic<std::uint8_t> cancel{0};
    for (auto _ : state) {
        // An installation extracts into a freshly made staging folder: the
        // files of the previous round are removed outside the timing.
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(f.folder / "out", ec);
        fs::create_directories(f.folder / "out", ec);
        state.ResumeTiming();
        // Opening the archive and making its reader belong to the timed work, once per round.
        base::UniqueFd fd(::open(f.archive.c_str(), O_RDONLY | O_CLOEXEC));
        auto reader = archive::ZipReader::read(std::move(fd));
        if (!reader) {
            state.SkipWithError(reader.error().display().c_str());
            return;
        }
        auto done = models::extract_model_files(*reader, model, f.folder / "out", cancel,
                                                [](float, std::string_view) {});
        if (!done) {
            state.SkipWithError(done.error().display().c_str());
            return;
        }
    }
    // Counts uncompressed bytes, as BM_PlainInflate does, so the two rates compare directly: a
    // round of half a second reads as 400 MiB/s.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
}

void BM_PlainInflate(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<unsigned char> sink(models::kExtractChunkBytes);
    for (auto _ : state) {
        for (const std::string& stream : f.streams) {
            z_stream z{};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
            z.avail_in = static_cast<uInt>(stream.size());
            int status = Z_OK;
            // Z_OK means that more output may follow, so the same buffer is offered again from its
            // start. The end of the stream or any error leaves the loop, and only Z_STREAM_END
            // passes the check below.
            while (status == Z_OK) {
                z.next_out = sink.data();
                z.avail_out = static_cast<uInt>(sink.size());
                status = inflate(&z, Z_NO_FLUSH);
                benchmark::DoNotOptimize(sink.data());
            }
            // Comes before the status check, so that the failing path frees the inflate state too.
            inflateEnd(&z);
            if (status != Z_STREAM_END) {
                state.SkipWithError("inflate failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
}

// Medians of repeated runs: the machine may be busy with other work. Wall
// time is the figure, with the CPU time of the whole process beside it.
BENCHMARK(BM_ExtractModelFiles)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ReportAggregatesOnly(true);
// The same settings as the extraction, 15 timed rounds each, so that the two medians rest on equal
// work.
BENCHMARK(BM_PlainInflate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
