/*
 * Tests how frames, a 4-byte big-endian length followed by the payload, are read and written.
 * ScriptedSource feeds read_frame chunks and errors without a descriptor, so the ways a read can
 * stop are repeatable and the bytes taken can be counted. The later tests run FdSource and
 * FdWriter over real pipes, with a helper thread at the other end where one side has to wait. A
 * thread that drains a pipe ends only when the write end is closed, so that close comes before the
 * join.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <variant>

#include "samples.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/studio/frame.hpp"

namespace velmora::studio {
namespace {

using samples::concat;
using samples::hex;

// A byte source that replays a script: chunks of bytes (each handed out in
// reads of at most `step` bytes) and injected errors; the end of the script
// is the end of input.
class ScriptedSource {
  public:
    using Step = std::variant<Bytes, std::error_code>;

    // The default step exceeds the longest chunk used here (16777220 bytes), so a read is then
    // limited only by the caller's buffer and the chunk.
    explicit ScriptedSource(std::deque<Step> script, std::size_t step = 1 << 30)
        : script_(std::move(script)), step_(step) {}

    std::expected<std::size_t, std::error_code> operator()(std::span<std::uint8_t> buffer) {
        ++calls_;
        while (!script_.empty()) {
            if (auto* error = std::get_if<std::error_code>(&script_.front())) {
                const auto e = *error;
                // Removed before it is returned, so an error is reported once and a further call
                // goes on with the rest of the script.
                script_.pop_front();
                return std::unexpected(e);
            }
            auto& bytes = std::get<Bytes>(script_.front());
            // A used-up chunk is dropped here on the next call. Returning 0 for it instead would
            // look like end of input in the middle of the script.
            if (bytes.empty()) {
                script_.pop_front();
                continue;
            }
            const std::size_t n = std::min({buffer.size(), bytes.size(), step_});
            std::copy_n(bytes.begin(), n, buffer.begin());
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            consumed_ += n;
            return n;
        }
        return 0;
    }

    [[nodiscard]] std::size_t consumed() const { return consumed_; }

  private:
    std::deque<Step> script_;
    std::size_t step_;
    std::size_t consumed_ = 0;
    std::size_t calls_ = 0;
};

const std::error_code eio{EIO, std::system_category()};

Bytes frame_of(const Bytes& payload) {
    auto prefix = frame_prefix(static_cast<std::uint32_t>(payload.size()));
    return concat({Bytes(prefix.begin(), prefix.end()), payload});
}

TEST(StudioFrames, PrefixIsBigEndian) {
    EXPECT_EQ(frame_prefix(70), (std::array<std::uint8_t, 4>{0, 0, 0, 0x46}));
    EXPECT_EQ(frame_prefix(0x01020304), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    // 0x01000000 is 16777216, the largest length still allowed.
    const std::array<std::uint8_t, 4> limit{0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(frame_length(limit), max_frame_length);
}

TEST(StudioFrames, ReadFrameOutcomes) {
    struct Case {
        const char* what;
        std::deque<ScriptedSource::Step> script;
        // Left empty for a clean end as well as for a failure; clean_end tells the two apart. A
        // frame of length zero is an engaged optional holding no bytes.
        std::optional<Bytes> payload;  // expected payload, if a frame is read
        bool clean_end = false;
        ProtocolError error = ProtocolError::TruncatedFrame{};
        // True only when the failure came before any byte of the frame, so no partial frame was
        // consumed.
        bool at_boundary = false;
        std::size_t consumed = 0;
    };
    std::vector<Case> cases;
    cases.push_back({.what = "empty input", .script = {}, .payload = {}, .clean_end = true});
    // One to three prefix bytes and then the end: the input stopped inside a frame, so unlike
    // empty input this is an error.
    for (std::size_t n = 1; n <= 3; ++n) {
        cases.push_back({.what = "prefix cut short",
                         .script = {Bytes(n, 0)},
                         .payload = {},
                         .error = ProtocolError::TruncatedFrame{},
                         .consumed = n});
    }
    cases.push_back({.what = "payload cut short",
                     .script = {hex("00 00 00 05 01 02")},
                     .payload = {},
                     .error = ProtocolError::TruncatedFrame{},
                     .consumed = 6});
    cases.push_back({.what = "error before the first byte",
                     .script = {eio},
                     .payload = {},
                     .error = ProtocolError::Io{eio},
                     .at_boundary = true});
    cases.push_back({.what = "error inside the prefix",
                     .script = {hex("00 00"), eio},
                     .payload = {},
                     .error = ProtocolError::Io{eio},
                     .consumed = 2});
    cases.push_back({.what = "error inside the payload",
                     .script = {hex("00 00 00 03 aa"), eio},
                     .payload = {},
                     .error = ProtocolError::Io{eio},
                     .consumed = 5});
    // 0x01000001 is 16777217, one over the limit. Only the prefix may be consumed: the length is
    // refused before the payload is read.
    cases.push_back({.what = "too large",
                     .script = {hex("01 00 00 01 aa bb cc")},
                     .payload = {},
                     .error = ProtocolError::FrameTooLarge{16777217},
                     .consumed = 4});
    cases.push_back({.what = "zero length", .script = {hex("00 00 00 00 99")}, .payload = Bytes{}});
    cases.push_back(
        {.what = "whole frame", .script = {hex("00 00 00 02 aa bb cc")}, .payload = hex("aa bb")});

    for (auto& c : cases) {
        // One-byte reads force read_frame to assemble prefix and payload from pieces; the large
        // step delivers whole chunks. The source gets a copy of the script, so both runs start
        // from the same input.
        for (std::size_t step : {std::size_t{1}, std::size_t{1} << 30}) {
            ScriptedSource source(c.script, step);
            auto got = read_frame(source);
            if (c.payload || c.clean_end) {
                ASSERT_TRUE(got) << c.what << ": " << got.error().error.display();
                if (c.clean_end) {
                    EXPECT_FALSE(got->has_value()) << c.what;
                } else {
                    ASSERT_TRUE(got->has_value()) << c.what;
                    EXPECT_EQ(**got, *c.payload) << c.what;
                }
            } else {
                ASSERT_FALSE(got) << c.what;
                EXPECT_EQ(got.error().error, c.error) << c.what;
                EXPECT_EQ(got.error().at_boundary, c.at_boundary) << c.what;
                EXPECT_EQ(source.consumed(), c.consumed) << c.what;
            }
        }
    }
}

TEST(StudioFrames, LargestPayloadIsRead) {
    Bytes payload(max_frame_length, 0x5a);
    ScriptedSource source({frame_of(payload)});
    auto got = read_frame(source);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->size(), max_frame_length);
}

TEST(StudioFrames, ErrorTextsAndCauses) {
    struct Case {
        ProtocolError error;
        std::vector<std::string> chain;  // display text, then the causes
    };
    const Case cases[] = {
        {ProtocolError::Io{eio},
         {"studio protocol I/O failed: Input/output error", "Input/output error"}},
        {ProtocolError::Json{"expected value at line 1"},
         {"malformed diagnostic JSON message: expected value at line 1",
          "expected value at line 1"}},
        {ProtocolError::Encoding{DecodeError{}},
         {"malformed binary message: unexpected end of input", "unexpected end of input"}},
        {ProtocolError::FrameTooLarge{16777217},
         {"binary frame is too large (16777217 bytes; limit 16777216)"}},
        {ProtocolError::TruncatedFrame{}, {"truncated binary frame"}},
        {ProtocolError::Invalid{"too many consecutive malformed child messages"},
         {"invalid protocol message: too many consecutive malformed child messages"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.chain.front());
        EXPECT_EQ(base::to_failure(c.error).messages(), c.chain);
    }
    EXPECT_EQ(fmt::format("{}", ProtocolError(ProtocolError::TruncatedFrame{})),
              "truncated binary frame");
    // An end of input inside a frame is reported as truncation and not as an I/O failure, while
    // eio stays wrapped in Io.
    EXPECT_EQ(frame_read_error(IoErrc::UnexpectedEof),
              ProtocolError(ProtocolError::TruncatedFrame{}));
    EXPECT_EQ(frame_read_error(eio), ProtocolError(ProtocolError::Io{eio}));
}

TEST(StudioFrames, PeerGoneErrors) {
    for (int code : {EPIPE, ECONNRESET, ECONNABORTED, ESHUTDOWN, ENOTCONN}) {
        EXPECT_TRUE(is_peer_gone({code, std::system_category()})) << code;
    }
    EXPECT_TRUE(is_peer_gone(IoErrc::UnexpectedEof));
    EXPECT_TRUE(is_peer_gone(IoErrc::WriteZero));
    for (int code : {EIO, ENOSPC, EBADF, EINVAL}) {
        EXPECT_FALSE(is_peer_gone({code, std::system_category()})) << code;
    }
    EXPECT_FALSE(is_peer_gone(std::make_error_code(std::future_errc::broken_promise)));
}

// Owns both ends; -1 marks an end as closed. Closing one early and again in the destructor
// therefore does nothing the second time, and a descriptor number the system has since reused is
// not closed by mistake.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void close_write() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

// The current flags are read first because F_SETFL replaces the whole set.
void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Everything readable from `fd` until its writers are gone.
Bytes drain(int fd) {
    Bytes out;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n);
        } else if (n == 0 || errno != EINTR) {
            // Reached when 0 reports that the writers are gone, or on an error other than EINTR;
            // either way the bytes read so far are returned.
            return out;
        }
    }
}

TEST(StudioFrames, FdSourceWaitsOnNonBlockingInput) {
    Pipe pipe;
    set_nonblocking(pipe.read);
    std::thread writer([&] {
        // Keeps the pipe empty for a while, so the reader's first read is likely to find nothing
        // and has to wait instead of failing with EAGAIN.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const Bytes frame = frame_of(hex("01 02 03"));
        ASSERT_EQ(::write(pipe.write, frame.data(), frame.size()), 7);
        pipe.close_write();
    });
    FdSource source(pipe.read);
    auto got = read_frame(source);
    // Joined before the assertions, since a failed ASSERT returns from the test and destroying a
    // joinable thread ends the process.
    writer.join();
    ASSERT_TRUE(got && got->has_value()) << (got ? "end" : got.error().error.display());
    EXPECT_EQ(**got, hex("01 02 03"));
    auto end = read_frame(source);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());
}

std::atomic<int> interruptions{0};
void count_interruption(int) {
    interruptions.fetch_add(1);
}

TEST(StudioFrames, FdSourceRetriesInterruptedReads) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = count_interruption;  // no SA_RESTART: read() fails with EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    Pipe pipe;
    std::expected<std::optional<Bytes>, FrameReadError> got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        FdSource source(pipe.read);
        got = read_frame(source);
        done = true;
    });
    const int before = interruptions.load();
    // Counts handler runs and not signals sent, because equal pending signals merge into one.
    // Reaching three more runs shows that the reader thread really was interrupted repeatedly.
    while (interruptions.load() < before + 3) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Nothing has been written yet, so a reader that is done took the interruption for an error or
    // an end.
    EXPECT_FALSE(done.load());
    const Bytes frame = frame_of(hex("aa"));
    ASSERT_EQ(::write(pipe.write, frame.data(), frame.size()), 5);
    // Joined before the previous action is restored: a SIGUSR1 still pending for the reader would
    // otherwise meet that action, which by default ends the process.
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ(**got, hex("aa"));
}

TEST(StudioFrames, WriteFrameAtAndAboveTheLimit) {
    ignore_sigpipe();
    Pipe pipe;
    Bytes received;
    // Runs alongside the writes: 16 MiB do not fit into the pipe, so without a reader the first
    // write_frame would block for good.
    std::thread reader([&] { received = drain(pipe.read); });
    {
        FdWriter out(pipe.write);
        const Bytes largest(max_frame_length, 0x11);
        ASSERT_TRUE(write_frame(out, largest));
        const Bytes too_large(max_frame_length + std::size_t{1}, 0x22);
        auto refused = write_frame(out, too_large);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), ProtocolError(ProtocolError::FrameTooLarge{16777217}));
        ASSERT_TRUE(write_frame(out, hex("33")));
        EXPECT_EQ(out.buffered(), 0U);
    }
    pipe.close_write();
    reader.join();
    // The first frame has 4 + 16777216 bytes, the refused one adds nothing, and the last has 4 +
    // 1.
    ASSERT_EQ(received.size(), 4 + max_frame_length + 5);
    EXPECT_EQ(frame_length(std::span(received).first<4>()), max_frame_length);
    EXPECT_EQ(received[4 + max_frame_length - 1], 0x11);
    EXPECT_EQ(Bytes(received.end() - 5, received.end()), hex("00 00 00 01 33"));
}

// The pipe fills while the reader sleeps, so the non-blocking write reports EAGAIN partway and the
// writer has to wait, then continue from where it stopped.
TEST(StudioFrames, WriterWaitsOnAFullNonBlockingPipe) {
    Pipe pipe;
    set_nonblocking(pipe.write);
    const Bytes payload(1 << 20, 0x44);  // far more than the pipe holds
    Bytes received;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        received = drain(pipe.read);
    });
    {
        FdWriter out(pipe.write);
        auto written = write_frame(out, payload);
        EXPECT_TRUE(written) << written.error().display();
    }
    pipe.close_write();
    reader.join();
    EXPECT_EQ(received.size(), payload.size() + 4);
}

TEST(StudioFrames, WriteToAClosedPipeIsPeerGone) {
    ignore_sigpipe();
    Pipe pipe;
    // With no read end left a write fails with EPIPE; ignore_sigpipe comes first because SIGPIPE
    // would otherwise end the process.
    pipe.close_read();
    FdWriter out(pipe.write);
    auto written = write_frame(out, hex("01 02"));
    ASSERT_FALSE(written);
    const auto* io = written.error().get_if<ProtocolError::Io>();
    ASSERT_NE(io, nullptr) << written.error().display();
    EXPECT_TRUE(is_peer_gone(io->error)) << written.error().display();
    // The failed frame does not linger in the buffer.
    EXPECT_EQ(out.buffered(), 0U);
}

}  // namespace
}  // namespace velmora::studio
