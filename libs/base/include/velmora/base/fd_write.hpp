#pragma once

// The one loop that writes a whole buffer to a file descriptor, used by every
// writer of the two programs (the standard streams, the log, crash-safe
// files, WAV files, the model-file rewriting and the studio's frames), and
// the I/O conditions the system has no error code for.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

namespace velmora::base {

// I/O conditions of byte streams that the system has no error code for.
enum class IoErrc {
    UnexpectedEof = 1,   // the stream ended inside a record
    WriteZero = 2,       // a write call accepted no bytes
    NotRegularFile = 3,  // a file read or written whole is a folder, FIFO, device or socket
};

const std::error_category& io_category() noexcept;
std::error_code make_error_code(IoErrc value) noexcept;

}  // namespace velmora::base

template <>
struct std::is_error_code_enum<velmora::base::IoErrc> : std::true_type {};

namespace velmora::base {

// Called when a non-blocking descriptor would block: returns once it may
// take more bytes, or the error that ends the write.
using WaitWritable = std::function<std::expected<void, std::error_code>()>;

// Writes every byte: a call interrupted by a signal is made again, a short
// write continues with the rest, and a call that accepts no byte of a
// non-empty rest fails with `IoErrc::WriteZero` (never a retry, never a
// spin). EAGAIN/EWOULDBLOCK is an error unless `wait` is given, which is then
// called before the next attempt. Any other failure is the system's errno.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes,
                                               const WaitWritable& wait = {});
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes,
                                               const WaitWritable& wait = {});

// The same at a file offset (pwrite), the offset advancing with each write.
std::expected<void, std::error_code> write_all_at(int fd, std::span<const std::uint8_t> bytes,
                                                  off_t offset);

}  // namespace velmora::base
