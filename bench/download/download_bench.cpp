// Verification against a bare SHA-256 loop over the same file, and a
// loopback download against what it must do at least: a bare libcurl
// transfer of the same URL into a callback that discards the bytes, then
// verify_archive of the same bytes in a file just written, as the download's
// own is when it is verified. All run in the same process. Two floor
// rows show what the download's own work costs besides: SHA-256 of the bytes
// in memory, and writing them to a new file in the same folder.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/download/download.hpp"
#include "velmora/download/testing/loopback_server.hpp"

namespace {

using namespace velmora;

constexpr std::size_t kArchiveBytes = 256ULL << 20;

const std::string& archive() {
    static const std::string bytes = [] {
        std::string out(kArchiveBytes, '\0');
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (std::size_t i = 0; i < out.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(out.data() + i, &state, 8);
        }
        return out;
    }();
    return bytes;
}

// A folder for the benchmark's files: memory-backed when the system has one,
// so that the disk's flush speed does not enter the figures. main() removes
// it: its files take half a gigabyte of that memory.
const std::filesystem::path& work_folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::filesystem::path out = base / ("velmora-bench-download-" + std::to_string(::getpid()));
        std::filesystem::create_directories(out);
        return out;
    }();
    return folder;
}

const std::filesystem::path& archive_file() {
    static const std::filesystem::path path = [] {
        std::filesystem::path out = work_folder() / "archive.bin";
        if (!base::write_file(out, archive())) {
            std::abort();
        }
        return out;
    }();
    return path;
}

download::DownloadSpec spec(std::string url) {
    return download::DownloadSpec{"bench", std::move(url), base::sha256_hex(archive()),
                                  kArchiveBytes};
}

void BM_VerifyArchive(benchmark::State& state) {
    const download::DownloadSpec s = spec("");
    const std::filesystem::path& path = archive_file();
    for (auto _ : state) {
        if (!download::verify_archive(path, s)) {
            state.SkipWithError("verification failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}

// verify_archive of a file in the state the download leaves its own in: a
// copy of the archive written just before (not timed). A file read for the
// first time since it was written reads slower than one read over and over,
// so this, not the row above, is the download's reference.
void BM_VerifyJustWritten(benchmark::State& state) {
    const download::DownloadSpec s = spec("");
    const std::filesystem::path path = work_folder() / "just-written.bin";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        if (!base::write_file(path, archive())) {
            state.SkipWithError("writing the copy failed");
            break;
        }
        state.ResumeTiming();
        if (!download::verify_archive(path, s)) {
            state.SkipWithError("verification failed");
        }
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}

void BM_BareSha256Loop(benchmark::State& state) {
    const std::filesystem::path& path = archive_file();
    std::vector<unsigned char> buffer(download::kChunkBytes);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        ::close(fd);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}

// The hasher's floor: SHA-256 of the archive in memory, in chunks.
void BM_Sha256InMemory(benchmark::State& state) {
    const std::string& bytes = archive();
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (std::size_t at = 0; at < bytes.size(); at += download::kChunkBytes) {
            EVP_DigestUpdate(ctx, bytes.data() + at,
                             std::min(download::kChunkBytes, bytes.size() - at));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}

// The writer's floor: the archive written in chunks to a new file beside the
// download's, then synced.
void BM_WriteNewFile(benchmark::State& state) {
    const std::string& bytes = archive();
    const std::filesystem::path path = work_folder() / "written.bin";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        for (std::size_t at = 0; at < bytes.size(); at += download::kChunkBytes) {
            if (::write(fd, bytes.data() + at, std::min(download::kChunkBytes, bytes.size() - at)) <
                0) {
                state.SkipWithError("write failed");
                break;
            }
        }
        ::fsync(fd);
        ::close(fd);
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}

download::testing::LoopbackServer& server() {
    static download::testing::LoopbackServer* s = [] {
        auto* out = new download::testing::LoopbackServer(download::testing::ServerOptions{
            .tls = {}, .connection_deadline = std::chrono::minutes(5)});
        out->serve("/archive", download::testing::Resource{.body = archive()});
        return out;
    }();
    return *s;
}

void BM_DownloadVerified(benchmark::State& state) {
    const download::DownloadSpec s = spec(server().url("/archive"));
    const std::filesystem::path target = work_folder() / "downloaded.bin";
    const std::atomic<std::uint8_t> cancel{0};
    std::uint64_t reports = 0;
    const download::ProgressSink sink = [&reports](float, std::string_view) { ++reports; };
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
        if (auto done = download::download_verified(s, target, cancel, sink); !done) {
            state.SkipWithError(done.error().display().c_str());
        }
    }
    std::filesystem::remove(target);
    benchmark::DoNotOptimize(reports);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::uint64_t*>(total) += size * count;
    return size * count;
}

// The reference with libcurl's defaults; with an argument, the receive buffer
// size the download uses (CURLOPT_BUFFERSIZE), to show the transfer alone.
void BM_BareCurlDiscard(benchmark::State& state) {
    const std::string url = server().url("/archive");
    const long buffer = state.range(0);
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        std::uint64_t total = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        if (buffer > 0) {
            curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, buffer);
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
        if (curl_easy_perform(curl) != CURLE_OK || total != kArchiveBytes) {
            state.SkipWithError("transfer failed");
        }
        curl_easy_cleanup(curl);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}

BENCHMARK(BM_VerifyArchive)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_VerifyJustWritten)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareSha256Loop)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DownloadVerified)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareCurlDiscard)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareCurlDiscard)
    ->Arg(static_cast<std::int64_t>(download::kChunkBytes))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WriteNewFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// After the table, the goals as ratios, each from the medians when repeated:
// verify_archive against the bare SHA-256 loop (throughput), then the
// download against the bare transfer plus verify_archive of a file just
// written, with its floor beside it.
void print_ratios(const velmora::bench::RunTimesReporter& reporter) {
    const double verify = reporter.time("BM_VerifyArchive");
    const double verify_fresh = reporter.time("BM_VerifyJustWritten");
    const double sha_loop = reporter.time("BM_BareSha256Loop");
    const double download = reporter.time("BM_DownloadVerified");
    const double curl = reporter.time("BM_BareCurlDiscard/0");
    const double curl_large =
        reporter.time("BM_BareCurlDiscard/" + std::to_string(download::kChunkBytes));
    const double sha = reporter.time("BM_Sha256InMemory");
    const double write = reporter.time("BM_WriteNewFile");
    if (verify > 0 && sha_loop > 0) {
        std::printf("verify_archive: %.2fx the bare SHA-256 loop (target: at least 0.9x)\n",
                    sha_loop / verify);
    }
    if (download > 0 && curl > 0 && verify_fresh > 0) {
        std::printf(
            "download_verified: %.2fx the bare libcurl transfer plus verify_archive of a file "
            "just written (target: at most 1.2x)\n",
            download / (curl + verify_fresh));
    }
    if (download > 0 && curl_large > 0 && verify_fresh > 0) {
        std::printf(
            "download_verified: %.2fx the bare transfer with its receive buffer plus "
            "verify_archive of a file just written\n",
            download / (curl_large + verify_fresh));
    }
    if (download > 0 && curl > 0 && verify > 0) {
        std::printf(
            "download_verified: %.2fx the bare transfer plus verify_archive of a file read over "
            "and over\n",
            download / (curl + verify));
    }
    if (curl > 0 && verify_fresh > 0 && sha > 0 && write > 0) {
        std::printf(
            "floor: bare transfer %.0f ms, verify_archive %.0f ms of a file just written (%.0f ms "
            "of one read over and over; SHA-256 in memory %.0f ms), new file written %.0f ms; "
            "with the write overlapped with the transfer in full, at least %.2fx; with no core "
            "free to overlap it, %.2fx\n",
            curl, verify_fresh, verify, sha, write,
            (std::max(curl, write) + verify_fresh) / (curl + verify_fresh),
            (curl + write + verify_fresh) / (curl + verify_fresh));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(work_folder(), ignored);
    return 0;
}
