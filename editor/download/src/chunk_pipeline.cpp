/*
 * Passes filled chunks between two threads through a fixed ring, tracked by two counters,
 * submitted_ and written_, under one mutex. submit() records a size and advances submitted_;
 * run_writer() writes the slot at written_ with the mutex released and advances written_
 * afterwards, which frees the slot. A write error comes back from submit() or finish_writes().
 * Callers set the descriptor first, and call finish_writes() before stop() if the queued chunks
 * matter.
 */
#include "chunk_pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "velmora/base/fd_write.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/download/download.hpp"

namespace velmora::download {

namespace {

// How often a wait for a free buffer looks at the cancel flag, which is set
// without a notification.
constexpr std::chrono::milliseconds kCancelPoll{5};

}  // namespace

ChunkPipeline::ChunkPipeline(const std::atomic<std::uint8_t>& cancel)
    : cancel_(cancel),
      ring_(std::make_unique_for_overwrite<std::byte[]>(kRingChunks * kChunkBytes)),
      sizes_(kRingChunks, 0) {
    // Started in the constructor body, once every member is initialised, because run_writer() uses
    // the mutex and the counters at once.
    writer_ = base::spawn_named_thread("download-write", [this] { run_writer(); });
}

ChunkPipeline::~ChunkPipeline() {
    stop();
}

void ChunkPipeline::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    writer_wake_.notify_one();
    if (writer_.joinable()) {
        writer_.join();
    }
}

void ChunkPipeline::write_to(int fd) {
    const std::lock_guard lock(mutex_);
    fd_ = fd;
}

std::span<std::byte> ChunkPipeline::buffer() {
    const std::lock_guard lock(mutex_);
    return slot(submitted_);
}

std::span<std::byte> ChunkPipeline::slot(std::uint64_t sequence) const {
    // Chunk 33 lands in slot 1 (33 % 32).
    return {ring_.get() + (sequence % kRingChunks) * kChunkBytes, kChunkBytes};
}

std::size_t ChunkPipeline::free_buffers() const {
    // The counters only grow: 40 submitted and 10 written leave 32 - 30 = 2 buffers free.
    return kRingChunks - static_cast<std::size_t>(submitted_ - written_);
}

bool ChunkPipeline::writer_has_batch() const {
    return submitted_ - written_ >= kWakeBatch || (flushing_ && written_ < submitted_);
}

std::expected<void, std::error_code> ChunkPipeline::submit(std::size_t size) {
    std::unique_lock lock(mutex_);
    sizes_[submitted_ % kRingChunks] = size;
    ++submitted_;
    if (writer_has_batch()) {
        writer_wake_.notify_one();
    }
    // One free buffer satisfies the predicate although the writer notifies at kWakeBatch, so a
    // timeout can also end the wait.
    while (!transfer_wake_.wait_for(
        lock, kCancelPoll, [this] { return free_buffers() > 0 || write_error_.has_value(); })) {
        if (cancel_.load(std::memory_order_relaxed) != 0) {
            return std::unexpected(std::make_error_code(std::errc::operation_canceled));
        }
    }
    if (write_error_) {
        return std::unexpected(*write_error_);
    }
    return {};
}

// Must come before stop(): with the writer gone, written_ no longer advances and pending chunks
// would keep this waiting.
std::expected<void, std::error_code> ChunkPipeline::finish_writes() {
    std::unique_lock lock(mutex_);
    flushing_ = true;
    writer_wake_.notify_one();
    transfer_wake_.wait(lock, [this] { return written_ == submitted_; });
    if (write_error_) {
        return std::unexpected(*write_error_);
    }
    return {};
}

void ChunkPipeline::run_writer() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (written_ == submitted_) {
            writer_wake_.wait(lock, [this] { return stopping_ || writer_has_batch(); });
        }
        if (stopping_) {
            return;
        }
        const std::span<const std::byte> chunk =
            slot(written_).first(sizes_[written_ % kRingChunks]);
        const int fd = fd_;
        const bool failed = write_error_.has_value();
        // Unlocked during the write so that submit() can queue more; the slot stays the writer's
        // because written_ has not moved yet.
        lock.unlock();
        // After a failure the chunks are passed over so that no wait hangs.
        std::expected<void, std::error_code> written;
        if (!failed) {
            written = base::write_all(
                fd, std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
        }
        lock.lock();
        // `written` starts as success, so a chunk passed over does not replace the first error.
        if (!written) {
            write_error_ = written.error();
            transfer_wake_.notify_one();
        }
        ++written_;
        if (free_buffers() >= kWakeBatch || written_ == submitted_) {
            transfer_wake_.notify_one();
        }
    }
}

}  // namespace velmora::download
