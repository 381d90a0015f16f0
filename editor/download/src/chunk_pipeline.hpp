#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"

namespace velmora::download {

// Carries a body's chunks from the transfer thread to two workers: one writes
// each chunk to the partial file, the other folds it into the SHA-256 of the
// whole file, after the bytes the file held before (read back from the file
// while the request starts). So the transfer thread neither writes nor
// hashes, and the digest is ready when the transfer ends without reading the
// file again.
//
// Bounded: kRingChunks buffers of kChunkBytes, each free again once both
// workers are done with it; the transfer thread waits for a free one. Every
// wake-up of another thread costs, so a worker sleeps until kWakeBatch chunks
// wait for it (or the rest is asked for), and a waiting transfer thread
// sleeps until kWakeBatch buffers are free (or a worker has caught up).
class ChunkPipeline {
  public:
    static constexpr std::size_t kRingChunks = 32;
    static constexpr std::size_t kWakeBatch = 8;

    // Starts the workers; the hasher begins with the first `kept` bytes of
    // `partial`. A wait for a free buffer gives up once `cancel` is set.
    ChunkPipeline(std::filesystem::path partial, std::uint64_t kept,
                  const std::atomic<std::uint8_t>& cancel);
    // Stops the workers, dropping what they have not done.
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // The file no longer begins with the kept bytes (the transfer starts
    // over): the hasher stops reading them and the digest starts empty.
    // Returns once the hasher reads the file no more. Before any submit().
    void start_over();

    // From now on the writer writes to `fd`, which the caller keeps open
    // until finish_writes() or stop() has returned. Before any submit().
    void write_to(int fd);

    // The buffer to fill next, kChunkBytes long.
    std::span<std::byte> buffer();

    // Hands the first `size` bytes of buffer() to the workers, then waits
    // for the next free buffer. Fails with the writer's first error, or with
    // operation_canceled when the cancel flag is set during the wait.
    [[nodiscard]] std::expected<void, std::error_code> submit(std::size_t size);

    // Waits until every chunk handed over is written: the writer's first
    // error, if any.
    [[nodiscard]] std::expected<void, std::error_code> finish_writes();

    // Waits for the hasher: the lower-case SHA-256 of the kept bytes and
    // every chunk handed over, or why the kept bytes could not be read.
    [[nodiscard]] std::expected<std::string, base::FsError> digest();

    // Stops both workers, dropping what they have not done, and returns once
    // neither touches the file or a buffer any more.
    void stop();

  private:
    void run_writer();
    void run_hasher();
    void hash_kept_bytes();
    // The ring slot of the chunk handed over as number `sequence`.
    std::span<std::byte> slot(std::uint64_t sequence) const;
    std::size_t free_buffers() const;
    // Whether a worker that has finished `done` chunks has enough to do.
    bool worker_has_batch(std::uint64_t done) const;
    // A worker finished a chunk: `done` counts it, and the transfer thread is
    // woken when that may end its wait.
    void count_finished(std::uint64_t& done);

    std::filesystem::path partial_;
    std::uint64_t kept_;
    const std::atomic<std::uint8_t>& cancel_;
    std::unique_ptr<std::byte[]> ring_;  // kRingChunks slots of kChunkBytes
    std::vector<std::size_t> sizes_;

    // Guards everything below; the ring slot at `submitted_` belongs to the
    // transfer thread, the ones between the workers' counts and `submitted_`
    // to the workers.
    std::mutex mutex_;
    std::condition_variable writer_wake_;
    std::condition_variable hasher_wake_;
    std::condition_variable transfer_wake_;
    std::uint64_t submitted_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t hashed_ = 0;
    int fd_ = -1;
    bool flushing_ = false;   // every chunk handed over is asked for
    bool closed_ = false;     // no more chunks come; the workers end once caught up
    bool kept_done_ = false;  // the hasher no longer reads the kept bytes
    std::optional<std::error_code> write_error_;
    std::optional<base::FsError> read_error_;
    base::Sha256Hasher sha_;
    // Read by the hasher between reads of the kept bytes as well.
    std::atomic<bool> stopping_{false};
    std::atomic<bool> starting_over_{false};

    std::thread writer_;
    std::thread hasher_;
};

}  // namespace velmora::download
