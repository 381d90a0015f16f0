#pragma once

// The engine child's standard output, read on a thread of its own.

#include <string>
#include <variant>

#include "velmora/base/channel.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/studio/frame.hpp"
#include "velmora/studio/records.hpp"

namespace velmora::engine {

namespace output_message {

// One decoded event.
struct Event {
    studio::Event event;
    bool operator==(const Event&) const = default;
};
// The display text of the error of an unreadable or undecodable frame; the
// reader goes on after it.
struct Malformed {
    std::string text;
    bool operator==(const Malformed&) const = default;
};
// The error after which the reader stopped.
struct Fatal {
    studio::ProtocolError error;
    bool operator==(const Fatal&) const = default;
};
// The stream ended cleanly between two frames; the reader stopped.
struct Closed {
    bool operator==(const Closed&) const = default;
};

}  // namespace output_message

using OutputMessage = std::variant<output_message::Event, output_message::Malformed,
                                   output_message::Fatal, output_message::Closed>;

// After this many bad frames in a row the reader gives up.
inline constexpr unsigned kMaxConsecutiveMalformed = 7;
inline constexpr std::string_view kTooManyMalformed =
    "too many consecutive malformed child messages";

// Starts the detached thread "quorvantel-studio-stdout", which owns `fd` and
// the sending end of an unbounded channel, and gives the receiving end. The
// thread asks for a pipe of 1 MiB (kept as it is where that is refused),
// reads through a buffer of that size and sends one message per frame, in
// order (events decoded while the child's bytes are already there go to the
// channel together: every 2048 while the receiving end keeps up, more at once
// while it has not taken those before, and always before the thread could
// wait for the child): Event for a frame that decodes (the count
// of bad frames in a row starts again), Malformed for one that does not, followed by Fatal and the
// end of the thread for the eighth bad frame in a row (an Invalid error, "too
// many consecutive malformed child messages") and at once for a frame that is
// too long or truncated (the stream position is lost). A clean end between
// frames sends Closed. It ends at once when the receiving end is gone.
[[nodiscard]] base::Receiver<OutputMessage> read_stdout(base::UniqueFd fd);

}  // namespace velmora::engine
