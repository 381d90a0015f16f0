#pragma once

// The studio streams over POSIX file descriptors. Neither class owns or closes
// its descriptor. Interrupted calls are retried; a descriptor in non-blocking
// mode waits in poll() instead of failing with EAGAIN.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

#include "velmora/studio/frame.hpp"

namespace velmora::studio {

// Unbuffered reads from one descriptor (a ReadSome source).
class FdSource {
  public:
    explicit FdSource(int fd) noexcept : fd_(fd) {}

    std::expected<std::size_t, std::error_code> operator()(std::span<std::uint8_t> buffer);

    [[nodiscard]] int fd() const noexcept { return fd_; }

  private:
    int fd_;
};

// Writes to one descriptor through an 8192-byte buffer. After a failed write
// the buffered bytes are discarded, so a later frame never starts with the
// remains of a broken one.
class FdWriter {
  public:
    static constexpr std::size_t capacity = 8192;

    explicit FdWriter(int fd) noexcept : fd_(fd) {}
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

    std::expected<void, std::error_code> write(std::span<const std::uint8_t> data);
    std::expected<void, std::error_code> flush();

    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] std::size_t buffered() const noexcept { return used_; }

  private:
    std::expected<void, std::error_code> write_all(std::span<const std::uint8_t> data);

    int fd_;
    std::size_t used_ = 0;
    std::array<std::uint8_t, capacity> buffer_{};
};

// Writes the length prefix and the payload, then flushes, so the frame leaves
// whole. A payload above the limit is FrameTooLarge with nothing written; an
// I/O failure is Io carrying the system error.
std::expected<void, ProtocolError> write_frame(FdWriter& out,
                                               std::span<const std::uint8_t> payload);

// Both programs call this before any pipe is written: otherwise the first write
// to a pipe whose reader has gone kills the process instead of failing.
void ignore_sigpipe() noexcept;

}  // namespace velmora::studio
