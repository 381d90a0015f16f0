// Verification against a bare SHA-256 loop over the same file, and a
// loopback download against a bare libcurl transfer of the same URL into a
// callback that discards the bytes. Both pairs run in the same process.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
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
// so that the disk's flush speed does not enter the figures.
const std::filesystem::path& work_folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::filesystem::path out = base / ("velmora-bench-download-" + std::to_string(::getpid()));
        std::filesystem::create_directories(out);
        std::atexit([] { std::filesystem::remove_all(work_folder()); });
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
    benchmark::DoNotOptimize(reports);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::uint64_t*>(total) += size * count;
    return size * count;
}

void BM_BareCurlDiscard(benchmark::State& state) {
    const std::string url = server().url("/archive");
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        std::uint64_t total = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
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
BENCHMARK(BM_BareSha256Loop)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DownloadVerified)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareCurlDiscard)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
