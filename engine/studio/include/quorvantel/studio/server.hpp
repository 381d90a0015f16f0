#pragma once

// Studio mode: the engine resident beside the editor. Requests arrive as
// frames on standard input, are read by the stdin reader thread and served
// strictly one at a time on the calling thread; every event leaves as one
// frame on standard output. The loop acknowledges each request, answers
// CancelJob and Shutdown itself and hands every other request to
// StudioEngine::handle. When the editor goes away or asks to stop, the
// project's WAL journal is checkpointed and studio mode returns.

#include <unistd.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "quorvantel/studio/event_writer.hpp"
#include "velmora/base/error.hpp"
#include "velmora/studio/records.hpp"

namespace quorvantel::studio {

// How a handled request ended, as the loop logs it.
enum class StudioRequestOutcome { Completed, Failed };

// "Completed" or "Failed".
std::string_view debug_text(StudioRequestOutcome outcome);

// What became of one event written by emit_or_disconnect.
enum class EmitOutcome {
    Written,
    PeerGone,  // the editor's end of standard output has gone; nothing was written
};

// Writes one event with emit_locked. A failure whose text contains "peer
// closed" is the editor gone and is dropped; any other failure is returned.
std::expected<EmitOutcome, EmitError> emit_or_disconnect(StdoutWriter& writer,
                                                         const velmora::studio::Event& event);

// Runs studio mode on the project file over the two descriptors until the
// input ends, the editor is gone or asks to stop. Success, or the failure that
// ended it: the reader thread not started, the project not opened (no event
// is written then), an event that could not be written for a reason other
// than a vanished editor, or a failed checkpoint.
velmora::base::Result<void> run_stdio(const std::filesystem::path& project,
                                      int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);

}  // namespace quorvantel::studio
