// The two reader threads and the request writer, on hand-made bytes through
// real pipes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "velmora/base/unique_fd.hpp"
#include "velmora/engine/log_reader.hpp"
#include "velmora/engine/output_reader.hpp"
#include "velmora/engine/request_writer.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/fd_io.hpp"

namespace velmora::engine {
namespace {

namespace vs = velmora::studio;
using Bytes = std::vector<std::uint8_t>;

// SIGPIPE is ignored: a writer may outlive the reader that gave up.
struct Pipe {
    // Checked with EXPECT because gtest's fatal assertions return from the function, which a
    // constructor doesn't allow.
    Pipe() {
        vs::ignore_sigpipe();
        std::array<int, 2> ends{};
        EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
        read.reset(ends[0]);
        write.reset(ends[1]);
    }
    base::UniqueFd read{-1};
    base::UniqueFd write{-1};
};

// Writes the bytes on a thread of their own (a pipe holds far less than the
// largest frame), then closes the writing end.
std::thread feed(base::UniqueFd fd, Bytes bytes) {
    // The thread owns the descriptor through the lambda, so the writing end closes when the thread
    // finishes, on either way out. That close is the end of stream the readers wait for.
    return std::thread([fd = std::move(fd), bytes = std::move(bytes)]() mutable {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // A write to a pipe may take only part of what is offered, so the loop goes on from
            // the count already done.
            const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            // Reached when the reader has given up and closed its end, since SIGPIPE is ignored
            // and the write merely fails. The thread ends quietly; the test judges the messages
            // instead.
            if (put <= 0) {
                return;
            }
            done += static_cast<std::size_t>(put);
        }
    });
}

// word() compares whole events with this one, so a test that changes a field, such as the
// revision, gets "Event(other)" from it.
vs::Event sample_event() {
    return vs::Event{std::string(vs::protocol_tag), "request-3", "job-3", 7,
                     vs::EventKind::Completed{"abc"}};
}

// The prefix counts the payload alone, not its own four bytes. A four-byte payload gives eight
// bytes in all, starting 00 00 00 04.
Bytes framed(const Bytes& payload) {
    Bytes out;
    const auto prefix = vs::frame_prefix(static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), prefix.begin(), prefix.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes good_frame() {
    return framed(vs::encode(sample_event()));
}

// The length is right and only the payload can't be decoded, so the reader knows where the next
// frame starts and can go on after reporting Malformed.
Bytes bad_frame() {
    return framed({0xff, 0xff, 0xff, 0xff});
}

Bytes repeat(const Bytes& frame, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Takes the left side by value so that a moved-in buffer is extended in place. The test that
// builds 20000 events in a loop relies on this; copying all earlier bytes on each turn would make
// it quadratic.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each message as a word: "Event", "Malformed", "Fatal(<error>)", "Closed".
std::string word(const OutputMessage& message) {
    if (const auto* event = std::get_if<output_message::Event>(&message)) {
        // A frame that decodes to something else gets its own word, so lost or mixed-up bytes
        // can't pass as the expected event.
        return event->event == sample_event() ? "Event" : "Event(other)";
    }
    if (std::holds_alternative<output_message::Malformed>(message)) {
        return "Malformed";
    }
    if (const auto* fatal = std::get_if<output_message::Fatal>(&message)) {
        if (fatal->error.is<vs::ProtocolError::FrameTooLarge>()) {
            return "Fatal(FrameTooLarge)";
        }
        if (fatal->error.is<vs::ProtocolError::TruncatedFrame>()) {
            return "Fatal(TruncatedFrame)";
        }
        return "Fatal(" + fatal->error.display() + ")";
    }
    return "Closed";
}

// Every message until the reader ends (its channel disconnects).
std::vector<std::string> read_all(const Bytes& input) {
    Pipe pipe;
    // Writing has to run beside the reading: the larger inputs don't fit in the pipe, and a write
    // on this thread would block before anybody read.
    std::thread writer = feed(std::move(pipe.write), input);
    base::Receiver<OutputMessage> messages = read_stdout(std::move(pipe.read));
    std::vector<std::string> words;
    for (;;) {
        // The time limit turns a stuck reader into a failure: Timeout is not the Disconnected
        // expected below. The loop doesn't stop at "Closed", so a message sent after it would show
        // up in the result.
        auto message = messages.recv_for(std::chrono::seconds(20));
        if (!message) {
            EXPECT_EQ(message.error(), base::RecvError::Disconnected);
            break;
        }
        words.push_back(word(*message));
    }
    writer.join();
    return words;
}

std::vector<std::string> times(int count, const std::string& text) {
    return std::vector<std::string>(static_cast<std::size_t>(count), text);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One input stream and the words that read_all should return for it, the closing message included.
struct StdoutCase {
    std::string name;
    Bytes input;
    std::vector<std::string> expected;
};

// gtest finds this function by its name and uses it in messages. Without it, a failing case would
// be printed as the raw bytes of the struct.
void PrintTo(const StdoutCase& c, std::ostream* os) {
    *os << c.name;
}

class EngineChildStdout : public testing::TestWithParam<StdoutCase> {};

TEST_P(EngineChildStdout, SendsOneMessagePerFrame) {
    EXPECT_EQ(read_all(GetParam().input), GetParam().expected);
}

// The sample event, its payload padded with zeros to `length` bytes.
Bytes padded_to(std::size_t length) {
    // length must be at least the size of the encoded event, or resize would cut it. The cases
    // expect the zeros after the event to be ignored.
    Bytes payload = vs::encode(sample_event());
    payload.resize(length, 0);
    return framed(payload);
}

// Built from the reader's own constant, so that only the prefix, the wording of an invalid
// message, is repeated here.
const std::string kTooMany =
    "Fatal(invalid protocol message: " + std::string(kTooManyMalformed) + ")";

// A clean end gives "Closed"; a fatal error comes last, with no "Closed" after it. Eight bad
// frames in a row are fatal, and the good one behind them isn't reported. Seven, a good one and
// another bad one are not, so an event restarts the count. The prefix 01 00 00 01 announces
// 16,777,217 bytes and only 64 follow, yet the answer is FrameTooLarge: the length is judged
// before the payload is awaited. The long frame is 3 MiB, and 25000 + 1 + 25000 events make 50001.
INSTANTIATE_TEST_SUITE_P(
    Frames, EngineChildStdout,
    testing::Values(
        StdoutCase{"GoodEvent", good_frame(), {"Event", "Closed"}},
        StdoutCase{"PaddedToExactlyTheLimit", padded_to(vs::max_frame_length), {"Event", "Closed"}},
        // More than the reader's buffer holds: frames lie across its end,
        // and one frame is longer than the whole buffer.
        StdoutCase{"FramesAcrossTheBufferAndOneLongerThanIt",
                   repeat(good_frame(), 25000) + padded_to(std::size_t{3} << 20) +
                       repeat(good_frame(), 25000),
                   times(50001, "Event") + std::vector<std::string>{"Closed"}},
        StdoutCase{"OneByteOverTheLimit",
                   Bytes{0x01, 0x00, 0x00, 0x01} + Bytes(64, 0),
                   {"Malformed", "Fatal(FrameTooLarge)"}},
        StdoutCase{"EndInsideTheLength", Bytes{0x00, 0x00}, {"Malformed", "Fatal(TruncatedFrame)"}},
        StdoutCase{"EndInsideThePayload",
                   Bytes{0x00, 0x00, 0x00, 0x0a, 1, 2, 3, 4},
                   {"Malformed", "Fatal(TruncatedFrame)"}},
        StdoutCase{
            "SevenBadThenGood", repeat(bad_frame(), 7) + good_frame() + bad_frame(),
            times(7, "Malformed") + std::vector<std::string>{"Event", "Malformed", "Closed"}},
        StdoutCase{"EightBad", repeat(bad_frame(), 8) + good_frame(),
                   times(8, "Malformed") + std::vector<std::string>{kTooMany}},
        StdoutCase{"ZeroLengthPayload", Bytes{0, 0, 0, 0}, {"Malformed", "Closed"}},
        StdoutCase{"ThousandsOfEventsAcrossManyReads",
                   repeat(good_frame(), 1500) + bad_frame() + repeat(good_frame(), 1500),
                   times(1500, "Event") + std::vector<std::string>{"Malformed"} +
                       times(1500, "Event") + std::vector<std::string>{"Closed"}},
        StdoutCase{"EndBetweenFrames", Bytes{}, {"Closed"}}),
    [](const testing::TestParamInfo<StdoutCase>& info) { return info.param.name; });

// Events already read are handed on before the reader waits for more: the
// child may stay silent for a long time after a frame, or stop halfway
// through the next one.
TEST(EngineChildStdoutTiming, EventsAreHandedOnBeforeTheReaderWaits) {
    Pipe pipe;
    const Bytes next = good_frame();
    // Three whole frames and six bytes of a fourth: its four length bytes and two of its payload.
    // The reader then holds a started frame that it can't finish.
    const Bytes written = repeat(good_frame(), 3) + Bytes(next.begin(), next.begin() + 6);
    // Small enough for the pipe to take at once, so no feeding thread is needed and the writing
    // end stays open in the test's hands.
    ASSERT_EQ(::write(pipe.write.get(), written.data(), written.size()),
              static_cast<ssize_t>(written.size()));
    base::Receiver<OutputMessage> messages = read_stdout(std::move(pipe.read));
    for (int i = 0; i < 3; ++i) {
        auto message = messages.recv_for(std::chrono::seconds(20));
        ASSERT_TRUE(message) << "event " << i << " still held back";
        EXPECT_EQ(word(*message), "Event");
    }
    // The unfinished frame is no error while the writing end is open; the reader just waits for
    // the rest.
    EXPECT_EQ(messages.recv_for(std::chrono::milliseconds(50)).error(), base::RecvError::Timeout);
    // Closing the pipe now ends the stream inside a frame, which the reader reports as Malformed
    // first.
    pipe.write.reset();
    auto last = messages.recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(last);
    EXPECT_EQ(word(*last), "Malformed");
}

// An application that falls behind: the reader goes on gathering while the
// events before wait to be taken, and every event still comes out once, in
// the child's order.
TEST(EngineChildStdoutTiming, AnApplicationFallingBehindGetsEveryEventInOrder) {
    constexpr std::uint64_t kEvents = 20000;
    Bytes bytes;
    for (std::uint64_t i = 0; i < kEvents; ++i) {
        vs::Event event = sample_event();
        // Numbers the events from 0, so that a lost, repeated or swapped one is seen at the first
        // revision that doesn't match next.
        event.revision = i;
        bytes = std::move(bytes) + framed(vs::encode(event));
    }
    Pipe pipe;
    std::thread writer = feed(std::move(pipe.write), std::move(bytes));
    base::Receiver<OutputMessage> messages = read_stdout(std::move(pipe.read));
    std::uint64_t next = 0;
    std::vector<std::string> after;
    while (auto message = messages.recv_for(std::chrono::seconds(20))) {
        const auto* event = std::get_if<output_message::Event>(&*message);
        // Once something other than an event has come, later events are collected too, so the
        // final comparison also fails if anything follows "Closed".
        if (event == nullptr || !after.empty()) {
            after.push_back(word(*message));
            continue;
        }
        ASSERT_EQ(event->event.revision, next);
        // Sleeps 2 ms after every 1000 events, 20 times in all, which lets the reader get ahead of
        // this loop.
        if (++next % 1000 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    writer.join();
    // The loop ends on a timeout as well as on a disconnect, so the count is what shows that no
    // event is missing.
    EXPECT_EQ(next, kEvents);
    EXPECT_EQ(after, std::vector<std::string>{"Closed"});
}

std::vector<diagnostics::ParsedLogLine> read_lines(const std::string& text) {
    Pipe pipe;
    std::thread writer = feed(std::move(pipe.write), Bytes(text.begin(), text.end()));
    LogChannel channel = drain_stderr(std::move(pipe.read));
    // The channel comes with a sender of its own. It has to be dropped, or the receiver would stay
    // connected after the reader finished and the loop below would run into its 20-second limit.
    channel.sender.reset();
    std::vector<diagnostics::ParsedLogLine> lines;
    while (auto line = channel.receiver.recv_for(std::chrono::seconds(20))) {
        lines.push_back(std::move(*line));
    }
    writer.join();
    return lines;
}

std::vector<std::string> messages_of(const std::vector<diagnostics::ParsedLogLine>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& line : lines) {
        out.push_back(line.message);
    }
    return out;
}

// A carriage return is dropped only just before a line feed; inside a line it stays. An empty line
// counts as a line, a last line needs no line feed, and a final line feed adds no empty line.
TEST(EngineChildStderr, SplitsLinesAndDropsTheCarriageReturn) {
    EXPECT_EQ(messages_of(read_lines("a\r\nb")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(messages_of(read_lines("cr\r inside\n\nlast\n")),
              (std::vector<std::string>{"cr\r inside", "", "last"}));
}

// The byte 0xff is not valid UTF-8 and becomes the replacement character, ef bf bd, while the rest
// of its line is kept. Plain and JSON lines may alternate: the JSON one yields its message field.
TEST(EngineChildStderr, ABadByteLosesNoLaterLine) {
    const auto lines = read_lines("x\xffy warn\nnext\n{\"fields\":{\"message\":\"json\"}}\nend");
    EXPECT_EQ(messages_of(lines),
              (std::vector<std::string>{"x\xef\xbf\xbdy warn", "next", "json", "end"}));
    ASSERT_FALSE(lines.empty());
    // The level of this plain line comes from the word "warn" in its text, which the replaced byte
    // before it doesn't disturb.
    EXPECT_EQ(lines[0].level, base::LogLevel::Warn);
}

// The "z" after the long line shows that the reader finds the line feed again and starts the next
// line in the right place.
TEST(EngineChildStderr, ALongLineSpanningReadsIsOneLine) {
    const std::string long_line(20000, 'q');
    EXPECT_EQ(messages_of(read_lines(long_line + "\nz")),
              (std::vector<std::string>{long_line, "z"}));
}

TEST(EngineChildStderr, ALineIsCutAt64KibAndTheNextArrivesWhole) {
    constexpr std::size_t kCap = std::size_t{64} * 1024;
    const std::string mark = " … [truncated]";
    const std::string u = "\xe1\xbb\xad";  // "ử", three bytes
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> messages;
    };
    // The cap is 65536 bytes of text, and the mark is added on top of it; a line of exactly that
    // length gets no mark. A character is never split: after 65535 letters the three-byte one
    // would end at 65538, so it goes entirely, while after 65533 it ends at 65536 and stays. The
    // rest of a cut line is skipped up to its line feed.
    const std::vector<Case> cases = {
        {"a mebibyte without a line feed for long",
         std::string(std::size_t{1024} * 1024, 'x') + "\nnext line\n",
         {std::string(kCap, 'x') + mark, "next line"}},
        {"exactly the cap", std::string(kCap, 'y') + "\nz", {std::string(kCap, 'y'), "z"}},
        {"a character straddling the cap",
         std::string(kCap - 1, 'a') + u + "b\nc",
         {std::string(kCap - 1, 'a') + mark, "c"}},
        {"a character ending at the cap",
         std::string(kCap - 3, 'a') + u + "b\nc",
         {std::string(kCap - 3, 'a') + u + mark, "c"}},
        {"a long last line without a line feed",
         std::string(kCap + 10, 'q'),
         {std::string(kCap, 'q') + mark}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messages_of(read_lines(c.text)), c.messages) << c.name;
    }
}

TEST(EngineChildWrite, AClosedPipeIsExitedAndTheProcessLives) {
    Pipe pipe;
    // With no reader left, the write fails with EPIPE. Pipe's constructor ignores SIGPIPE, which
    // would otherwise end the whole test program here.
    pipe.read.reset();
    vs::FdWriter writer(pipe.write.get());
    const vs::Request request{std::string(vs::protocol_tag), "request-1", "job-1", 0,
                              vs::RequestKind::Shutdown{}};
    auto written = write_request(writer, request);
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().is<EngineError::Exited>()) << written.error().display();
    // The failed frame must not stay in the writer, where a later flush would try to send it
    // again.
    EXPECT_EQ(writer.buffered(), 0u);
}

TEST(EngineChildWrite, AnOversizedRequestIsProtocolWithNothingWritten) {
    Pipe pipe;
    vs::FdWriter writer(pipe.write.get());
    // The text alone is as long as the largest frame, so together with the other fields the
    // encoded request is certain to be over the limit.
    const vs::Request request{std::string(vs::protocol_tag), "request-1", "job-1", 0,
                              vs::RequestKind::ExportMix{std::string(vs::max_frame_length, 'x')}};
    auto written = write_request(writer, request);
    ASSERT_FALSE(written.has_value());
    const auto* protocol = written.error().get_if<EngineError::Protocol>();
    ASSERT_NE(protocol, nullptr) << written.error().display();
    EXPECT_TRUE(protocol->error.is<vs::ProtocolError::FrameTooLarge>());
    // With the writing end closed, reading an empty pipe returns 0 at once instead of blocking. A
    // result of 1 would mean that part of the frame, such as its length, had gone out.
    pipe.write.reset();
    std::array<std::uint8_t, 1> byte{};
    EXPECT_EQ(::read(pipe.read.get(), byte.data(), 1), 0);
}

}  // namespace
}  // namespace velmora::engine
