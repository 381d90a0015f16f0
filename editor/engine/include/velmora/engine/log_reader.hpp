#pragma once

// The engine child's standard error, read on a thread of its own.

#include "velmora/base/channel.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/diagnostics/parsed_log_line.hpp"

namespace velmora::engine {

struct LogChannel {
    // A second sending end, for the client's own lines.
    base::Sender<diagnostics::ParsedLogLine> sender;
    base::Receiver<diagnostics::ParsedLogLine> receiver;
};

// Starts the detached thread "quorvantel-studio-stderr", which owns `fd` and
// one sending end of an unbounded channel. It reads through an 8192-byte
// buffer, line by line: a line ends at a line feed, a carriage return just
// before it is dropped, and a last line without a line feed still counts. A
// line longer than 64 KiB keeps its first 64 KiB, cut so that no UTF-8
// character is split, followed by " … [truncated]"; the rest of it up to
// its line feed is dropped.
// Each line becomes one ParsedLogLine (diagnostics::parse_child_log); a line
// that is not UTF-8 is decoded lossily first (U+FFFD), so that one bad line
// loses nothing after it. The thread ends at the end of the stream, on a
// read error or when a send fails.
[[nodiscard]] LogChannel drain_stderr(base::UniqueFd fd);

}  // namespace velmora::engine
