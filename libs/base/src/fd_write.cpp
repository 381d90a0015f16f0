#include "velmora/base/fd_write.hpp"

#include "velmora/base/fs.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace velmora::base {

namespace {

class IoCategory final : public std::error_category {
  public:
    // The name the studio protocol has always given these conditions.
    [[nodiscard]] const char* name() const noexcept override { return "velmora.studio.io"; }
    [[nodiscard]] std::string message(int value) const override {
        switch (static_cast<IoErrc>(value)) {
            case IoErrc::UnexpectedEof:
                return "unexpected end of file";
            case IoErrc::WriteZero:
                return "failed to write whole buffer";
            case IoErrc::NotRegularFile:
                return "not a regular file";
        }
        return "unknown studio I/O condition";
    }
};

std::error_code last_error() {
    return {errno, std::system_category()};
}

// The write call of this thread's whole-buffer writes: write(2) unless a
// test has put another in with ScopedWriteCall.
std::ptrdiff_t system_write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

thread_local WriteCall write_call = system_write;

bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The loop over one write call: `put(data, size)` returns what ::write or
// ::pwrite returns and advances its own offset.
template <class Put>
std::expected<void, std::error_code> write_loop(std::span<const std::uint8_t> data,
                                                const WaitWritable& wait, Put&& put) {
    while (!data.empty()) {
        const ssize_t n = put(data.data(), data.size());
        if (n > 0) {
            data = data.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            return std::unexpected(make_error_code(IoErrc::WriteZero));
        }
        if (errno == EINTR) {
            continue;
        }
        if (wait && would_block(errno)) {
            if (auto ready = wait(); !ready) {
                return std::unexpected(ready.error());
            }
            continue;
        }
        return std::unexpected(last_error());
    }
    return {};
}

}  // namespace

const std::error_category& io_category() noexcept {
    // Never destroyed: a detached reader thread may still use it while the
    // process exits.
    // NOLINTNEXTLINE(bugprone-unhandled-exception-at-new): no memory here ends the process
    static const IoCategory* category = new IoCategory;
    return *category;
}

std::error_code make_error_code(IoErrc value) noexcept {
    return {static_cast<int>(value), io_category()};
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes,
                                               const WaitWritable& wait) {
    return write_loop(bytes, wait, [fd](const std::uint8_t* data, std::size_t size) {
        return write_call(fd, data, size);
    });
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes,
                                               const WaitWritable& wait) {
    return write_all(
        fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), wait);
}

std::expected<void, std::error_code> write_all_at(int fd, std::span<const std::uint8_t> bytes,
                                                  off_t offset) {
    return write_loop(bytes, {}, [fd, &offset](const std::uint8_t* data, std::size_t size) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n > 0) {
            offset += n;
        }
        return n;
    });
}

ScopedWriteCall::ScopedWriteCall(WriteCall call) : previous_(write_call) {
    write_call = call;
}

ScopedWriteCall::~ScopedWriteCall() {
    write_call = previous_;
}

}  // namespace velmora::base
