#include "chunk_pipeline.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <utility>

#include "velmora/base/fd_write.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/download/download.hpp"

namespace velmora::download {

namespace {

// How often a wait for a free buffer looks at the cancel flag, which is set
// without a notification.
constexpr std::chrono::milliseconds kCancelPoll{5};

std::error_code last_error() {
    return {errno, std::generic_category()};
}

}  // namespace

ChunkPipeline::ChunkPipeline(std::filesystem::path partial, std::uint64_t kept,
                             const std::atomic<std::uint8_t>& cancel)
    : partial_(std::move(partial)),
      kept_(kept),
      cancel_(cancel),
      ring_(std::make_unique_for_overwrite<std::byte[]>(kRingChunks * kChunkBytes)),
      sizes_(kRingChunks, 0) {
    writer_ = base::spawn_named_thread("download-write", [this] { run_writer(); });
    hasher_ = base::spawn_named_thread("download-hash", [this] { run_hasher(); });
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
    hasher_wake_.notify_one();
    if (writer_.joinable()) {
        writer_.join();
    }
    if (hasher_.joinable()) {
        hasher_.join();
    }
}

void ChunkPipeline::start_over() {
    std::unique_lock lock(mutex_);
    starting_over_ = true;
    transfer_wake_.wait(lock, [this] { return kept_done_; });
    // No chunk has been handed over yet, so the hasher holds no reference to
    // the state while it waits for one.
    sha_ = base::Sha256Hasher{};
    read_error_.reset();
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
    return {ring_.get() + (sequence % kRingChunks) * kChunkBytes, kChunkBytes};
}

std::size_t ChunkPipeline::free_buffers() const {
    return kRingChunks - static_cast<std::size_t>(submitted_ - std::min(written_, hashed_));
}

bool ChunkPipeline::worker_has_batch(std::uint64_t done) const {
    return submitted_ - done >= kWakeBatch || ((flushing_ || closed_) && done < submitted_);
}

void ChunkPipeline::count_finished(std::uint64_t& done) {
    ++done;
    if (free_buffers() >= kWakeBatch || done == submitted_) {
        transfer_wake_.notify_one();
    }
}

std::expected<void, std::error_code> ChunkPipeline::submit(std::size_t size) {
    std::unique_lock lock(mutex_);
    sizes_[submitted_ % kRingChunks] = size;
    ++submitted_;
    if (worker_has_batch(written_)) {
        writer_wake_.notify_one();
    }
    if (worker_has_batch(hashed_)) {
        hasher_wake_.notify_one();
    }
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

std::expected<std::string, base::FsError> ChunkPipeline::digest() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    writer_wake_.notify_one();
    hasher_wake_.notify_one();
    transfer_wake_.wait(lock, [this] { return kept_done_ && hashed_ == submitted_; });
    if (read_error_) {
        return std::unexpected(*read_error_);
    }
    return sha_.finish_hex();
}

void ChunkPipeline::run_writer() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (written_ == submitted_) {
            writer_wake_.wait(
                lock, [this] { return stopping_ || closed_ || worker_has_batch(written_); });
        }
        if (stopping_ || written_ == submitted_) {
            return;  // closed and caught up
        }
        const std::span<const std::byte> chunk =
            slot(written_).first(sizes_[written_ % kRingChunks]);
        const int fd = fd_;
        const bool failed = write_error_.has_value();
        lock.unlock();
        // After a failure the chunks are passed over so that no wait hangs.
        std::expected<void, std::error_code> written;
        if (!failed) {
            written = base::write_all(
                fd, std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
        }
        lock.lock();
        if (!written) {
            write_error_ = written.error();
            transfer_wake_.notify_one();
        }
        count_finished(written_);
    }
}

void ChunkPipeline::hash_kept_bytes() {
    const base::UniqueFd fd(::open(partial_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        read_error_ = base::FsError{base::FsOp::Open, partial_, {}, last_error()};
        return;
    }
    std::vector<std::byte> buffer(kChunkBytes);
    std::uint64_t left = kept_;
    while (left > 0 && !stopping_ && !starting_over_) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkBytes));
        const ssize_t n = ::read(fd.get(), buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            read_error_ = base::FsError{base::FsOp::Read, partial_, {}, last_error()};
            return;
        }
        if (n == 0) {
            return;  // shorter than it was: the digest shows it
        }
        sha_.update(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(n)));
        left -= static_cast<std::uint64_t>(n);
    }
}

void ChunkPipeline::run_hasher() {
    if (kept_ > 0) {
        // Before kept_done_ is set nobody else touches the state or the
        // error, so the kept bytes are read without the lock.
        hash_kept_bytes();
    }
    std::unique_lock lock(mutex_);
    kept_done_ = true;
    transfer_wake_.notify_one();
    for (;;) {
        if (hashed_ == submitted_) {
            hasher_wake_.wait(lock,
                              [this] { return stopping_ || closed_ || worker_has_batch(hashed_); });
        }
        if (stopping_ || hashed_ == submitted_) {
            return;  // closed and caught up
        }
        const std::span<const std::byte> chunk = slot(hashed_).first(sizes_[hashed_ % kRingChunks]);
        const bool failed = read_error_.has_value();
        lock.unlock();
        if (!failed) {
            sha_.update(chunk);
        }
        lock.lock();
        count_finished(hashed_);
    }
}

}  // namespace velmora::download
