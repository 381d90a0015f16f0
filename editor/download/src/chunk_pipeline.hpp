#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::download {

// Carries a body's chunks from the transfer thread to a writer thread, which
// writes each one to the partial file, so that the transfer thread receives
// while the file is written.
//
// Bounded: kRingChunks buffers of kChunkBytes, each free again once written;
// the transfer thread waits for a free one. Every wake-up of another thread
// costs, so the writer sleeps until kWakeBatch chunks wait for it (or the
// rest is asked for), and a waiting transfer thread sleeps until kWakeBatch
// buffers are free (or the writer has caught up).
class ChunkPipeline {
  public:
    static constexpr std::size_t kRingChunks = 32;
    static constexpr std::size_t kWakeBatch = 8;

    // Starts the writer. A wait for a free buffer gives up once `cancel` is
    // set.
    explicit ChunkPipeline(const std::atomic<std::uint8_t>& cancel);
    // Stops the writer, dropping what it has not written.
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // From now on the writer writes to `fd`, which the caller keeps open
    // until finish_writes() or stop() has returned. Before any submit().
    void write_to(int fd);

    // The buffer to fill next, kChunkBytes long.
    std::span<std::byte> buffer();

    // Hands the first `size` bytes of buffer() to the writer, then waits for
    // the next free buffer. Fails with the writer's first error, or with
    // operation_canceled when the cancel flag is set during the wait.
    [[nodiscard]] std::expected<void, std::error_code> submit(std::size_t size);

    // Waits until every chunk handed over is written: the writer's first
    // error, if any.
    [[nodiscard]] std::expected<void, std::error_code> finish_writes();

    // Stops the writer, dropping what it has not written, and returns once
    // it touches the file and the buffers no more.
    void stop();

  private:
    void run_writer();
    // The ring slot of the chunk handed over as number `sequence`.
    std::span<std::byte> slot(std::uint64_t sequence) const;
    std::size_t free_buffers() const;
    // Whether the writer has enough to do.
    bool writer_has_batch() const;

    const std::atomic<std::uint8_t>& cancel_;
    std::unique_ptr<std::byte[]> ring_;  // kRingChunks slots of kChunkBytes
    std::vector<std::size_t> sizes_;

    // Guards everything below; the ring slot at `submitted_` belongs to the
    // transfer thread, the ones between `written_` and `submitted_` to the
    // writer.
    std::mutex mutex_;
    std::condition_variable writer_wake_;
    std::condition_variable transfer_wake_;
    std::uint64_t submitted_ = 0;
    std::uint64_t written_ = 0;
    int fd_ = -1;
    bool flushing_ = false;  // every chunk handed over is asked for
    bool stopping_ = false;
    std::optional<std::error_code> write_error_;

    std::thread writer_;
};

}  // namespace velmora::download
