/*
 * Writes studio events into a pipe and checks what comes out at the other end: the size limit of a
 * frame, the error once the reader has gone, and that frames of two threads stay whole. Where much
 * is written, a second thread drains the pipe meanwhile. The order at the end matters: the writer
 * goes out of scope, the write end is closed, and only then is the draining thread joined, since
 * it reads until the end of the stream.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "pipes.hpp"
#include "quorvantel/studio/event_writer.hpp"

namespace quorvantel::studio {
namespace {

namespace vs = velmora::studio;

using pipes::Pipe;

// Gives an event that encodes to exactly payload_size bytes: it is measured with an empty message,
// and the missing bytes are filled with x. This needs an encoding that grows by one byte per
// message byte, and a payload_size no smaller than the empty event, or the unsigned subtraction
// wraps round.
vs::Event failed_with_payload_size(std::size_t payload_size) {
    vs::Event event =
        vs::Event::for_request(pipes::request("1", vs::RequestKind::Shutdown{}),
                               vs::EventKind::Failed{vs::FailureCode::Engine, "", false});
    const std::size_t base = vs::encoded_size(event);
    event.kind.get_if<vs::EventKind::Failed>()->message.assign(payload_size - base, 'x');
    return event;
}

TEST(StudioEmit, LargestEventIsWrittenAndALargerOneRefused) {
    Pipe out;
    pipes::ReadEvents seen;
    // The reader has to run before anything is written: the largest frame is far bigger than a
    // pipe's usual buffer, so the write would block for good.
    std::thread drain([&] { seen = pipes::read_events(out.read); });
    {
        StdoutWriter writer(out.write);
        const vs::Event largest = failed_with_payload_size(vs::max_frame_length);
        // Proves that the helper hits the limit exactly; otherwise the test could pass without
        // touching the edge.
        ASSERT_EQ(vs::encoded_size(largest), vs::max_frame_length);
        EXPECT_TRUE(emit_locked(writer, largest));

        // One byte too many: 16777216 + 1 = 16777217, the size named in the message.
        auto refused = emit_locked(writer, failed_with_payload_size(vs::max_frame_length + 1));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(),
                  "binary frame is too large (16777217 bytes; limit 16777216)");

        const vs::Event small = vs::Event::for_request(
            pipes::request("2", vs::RequestKind::Shutdown{}), vs::EventKind::Accepted{});
        // The refusal must leave the stream intact; half a frame left behind would make this event
        // unreadable.
        EXPECT_TRUE(emit_locked(writer, small));
    }
    out.close_write();
    drain.join();
    EXPECT_TRUE(seen.clean_end);
    EXPECT_EQ(seen.undecodable, 0U);
    ASSERT_EQ(seen.events.size(), 2U);  // nothing of the refused event reached the pipe
    EXPECT_EQ(vs::encoded_size(seen.events[0]), vs::max_frame_length);
    EXPECT_EQ(seen.events[1].request_id, "request-2");
}

TEST(StudioEmit, VanishedPeerIsPeerClosed) {
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process before
    // an error can be returned.
    vs::ignore_sigpipe();  // as both programs do at start-up
    Pipe out;
    out.close_read();
    StdoutWriter writer(out.write);
    const vs::Event accepted = vs::Event::for_request(
        pipes::request("1", vs::RequestKind::Shutdown{}), vs::EventKind::Accepted{});
    auto written = emit_locked(writer, accepted);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().display().starts_with("peer closed the pipe: "))
        << written.error().display();
    EXPECT_TRUE(written.error().is<EmitError::PeerClosed>());
    // The first message already includes the cause, and the cause then follows as a message of its
    // own.
    EXPECT_EQ(velmora::base::to_failure(written.error()).messages(),
              (std::vector<std::string>{"peer closed the pipe: Broken pipe", "Broken pipe"}));
    // Still alive, and the writer stays usable for the caller's own decisions.
    EXPECT_FALSE(emit_locked(writer, accepted));
}

TEST(StudioEmit, OtherFailuresKeepTheirTexts) {
    const EmitError poisoned = EmitError::StdoutLockPoisoned{};
    EXPECT_EQ(poisoned.display(), "studio stdout lock poisoned");
    const EmitError io =
        EmitError::Protocol{vs::ProtocolError::Io{std::error_code(EIO, std::system_category())}};
    EXPECT_EQ(velmora::base::to_failure(io).messages(),
              (std::vector<std::string>{"studio protocol I/O failed: Input/output error",
                                        "Input/output error"}));
    EXPECT_EQ(io.display().find("peer closed"), std::string::npos);
    // A descriptor that is not open is an I/O failure, not a vanished peer.
    StdoutWriter closed(-1);
    auto written = emit_locked(closed, vs::Event{});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is<EmitError::Protocol>()) << written.error().display();
}

TEST(StudioEmit, ConcurrentWritersNeverInterleaveFrames) {
    constexpr std::uint64_t per_thread = 10000;
    Pipe out;
    pipes::ReadEvents seen;
    std::thread drain([&] { seen = pipes::read_events(out.read); });
    {
        // Both threads share this one writer and take no lock themselves, so keeping the frames
        // apart is left to emit_locked.
        StdoutWriter writer(out.write);
        auto produce = [&](const std::string& track) {
            const vs::Request header = pipes::request(track, vs::RequestKind::Shutdown{});
            for (std::uint64_t i = 0; i < per_thread; ++i) {
                vs::EventKind kind = vs::EventKind::TrackProgress{track, i, per_thread};
                if (i % 500 == 0) {  // now and then one larger than the output buffer
                    kind = vs::EventKind::ArtifactDescription{track, track, vs::Stage::Mel, "f32",
                                                              std::string(20000, 'p')};
                }
                // A failed ASSERT in a lambda leaves only the lambda. That thread then stops
                // early, and the event count below fails too.
                ASSERT_TRUE(emit_locked(writer, vs::Event::for_request(header, std::move(kind))));
            }
        };
        std::thread a(produce, "a");
        std::thread b(produce, "b");
        a.join();
        b.join();
    }
    out.close_write();
    drain.join();
    EXPECT_TRUE(seen.clean_end);
    EXPECT_EQ(seen.undecodable, 0U);
    ASSERT_EQ(seen.events.size(), 2 * per_thread);
    // Holds the next index expected per track. The two threads may mix in any order, but the
    // events of one thread must arrive in the order sent.
    std::map<std::string, std::uint64_t> next;
    for (const auto& event : seen.events) {
        const std::string track = event.request_id.substr(std::string("request-").size());
        const std::uint64_t i = next[track]++;
        // The producer's own rule again: event 500 of a track must be the large one, event 501
        // progress with index 501.
        if (i % 500 == 0) {
            EXPECT_TRUE(event.kind.holds<vs::EventKind::ArtifactDescription>());
        } else {
            EXPECT_EQ(event.kind,
                      vs::EventKind(vs::EventKind::TrackProgress{track, i, per_thread}));
        }
    }
    EXPECT_EQ(next["a"], per_thread);
    EXPECT_EQ(next["b"], per_thread);
}

}  // namespace
}  // namespace quorvantel::studio
