/*
 * Drives write_all and write_all_at against real descriptors: pipes, /dev/full, a temporary file
 * and the invalid descriptor -1. The bytes are read back through read_all and compared with what
 * was sent, while failures are compared as std::error_code values. A last check pins the message
 * texts of two IoErrc conditions.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "velmora/base/fd_write.hpp"

namespace velmora::base {
namespace {

// Ends on end of file and on an error alike. A blocking pipe therefore needs its write end closed
// first, while a non-blocking one gives back what it holds once read fails with EAGAIN.
std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(FdWrite, WritesEveryByteThroughAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // More than a pipe holds: the writer blocks and continues after reads.
    const std::string text(1 << 20, 'x');
    std::string got;
    // The reader has to run alongside the write, which would otherwise block on a full pipe.
    // Closing fds[1] ends its loop, so that comes before join.
    std::thread reader([&] { got = read_all(fds[0]); });
    EXPECT_TRUE(write_all(fds[1], text).has_value());
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(got, text);
}

TEST(FdWrite, AnEmptyBufferWritesNothingAndFailuresAreTheSystems) {
    EXPECT_TRUE(write_all(-1, std::string_view()).has_value());
    const auto bad = write_all(-1, std::string_view("x"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), std::error_code(EBADF, std::system_category()));
    // Where /dev/full can't be opened, the ENOSPC check is skipped.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        const auto no_space = write_all(full, std::string_view("x"));
        ASSERT_FALSE(no_space.has_value());
        EXPECT_EQ(no_space.error(), std::error_code(ENOSPC, std::system_category()));
        ::close(full);
    }
}

TEST(FdWrite, WouldBlockFailsUnlessTheCallerWaits) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string text(1 << 20, 'y');
    // Nobody reads, so the pipe fills up and the write gives EAGAIN. The bytes accepted so far are
    // drained below, or they would turn up in got.
    const auto blocked = write_all(fds[1], text);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), std::errc::resource_unavailable_try_again);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    (void)read_all(fds[0]);

    std::size_t waits = 0;
    std::string got;
    // Returning success asks write_all to try again; draining the pipe first makes room for that.
    const auto waited = write_all(fds[1], text, [&]() -> std::expected<void, std::error_code> {
        ++waits;
        got += read_all(fds[0]);
        return {};
    });
    EXPECT_TRUE(waited.has_value());
    got += read_all(fds[0]);
    EXPECT_GT(waits, 0u);
    EXPECT_EQ(got, text);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(FdWrite, WritesAtAnOffset) {
    char path[] = "/tmp/velmora_fd_write_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write_all(fd, std::string_view("abcdef")).has_value());
    const std::vector<std::uint8_t> xy{'X', 'Y'};
    // Offset 2 puts X and Y over c and d and leaves the rest alone.
    ASSERT_TRUE(write_all_at(fd, xy, 2).has_value());
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(read_all(fd), "abXYef");
    ::close(fd);
    ::unlink(path);
}

TEST(FdWrite, TheConditionsKeepTheirTexts) {
    EXPECT_EQ(std::error_code(IoErrc::WriteZero).message(), "failed to write whole buffer");
    EXPECT_EQ(std::error_code(IoErrc::UnexpectedEof).message(), "unexpected end of file");
}

}  // namespace
}  // namespace velmora::base
