#pragma once

// The engine's standard output in studio mode: every event of the process
// leaves through one StdoutWriter, one whole flushed frame at a time under its
// lock, so frames written by the main thread and the stdin reader never
// interleave.

#include <unistd.h>

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "velmora/base/error.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/studio/frame.hpp"
#include "velmora/studio/records.hpp"

namespace quorvantel::studio {

namespace emit_error {

// A framing failure: FrameTooLarge, or an I/O failure other than a vanished peer.
struct Protocol {
    velmora::studio::ProtocolError error;
    [[nodiscard]] std::string display() const { return error.display(); }
    [[nodiscard]] std::optional<velmora::base::Failure> source() const;
    bool operator==(const Protocol&) const = default;
};
// Kept for the callers' sake; a std::mutex cannot be poisoned, so it never occurs.
struct StdoutLockPoisoned {
    [[nodiscard]] std::string display() const { return "studio stdout lock poisoned"; }
    bool operator==(const StdoutLockPoisoned&) const = default;
};
// The reading end of standard output has gone.
struct PeerClosed {
    std::error_code error;
    [[nodiscard]] std::string display() const;  // "peer closed the pipe: {}"
    [[nodiscard]] std::error_code source() const { return error; }
    bool operator==(const PeerClosed&) const = default;
};

}  // namespace emit_error

// Why an event was not written. Callers tell a vanished editor from other
// failures by the text "peer closed" in display().
class EmitError
    : public velmora::base::ErrorVariant<emit_error::Protocol, emit_error::StdoutLockPoisoned,
                                         emit_error::PeerClosed> {
  public:
    using Protocol = emit_error::Protocol;
    using StdoutLockPoisoned = emit_error::StdoutLockPoisoned;
    using PeerClosed = emit_error::PeerClosed;

    using ErrorVariant::ErrorVariant;
};

// An 8192-byte output buffer over one descriptor (standard output unless a
// test gives another), behind the standard-output lock.
class StdoutWriter {
  public:
    explicit StdoutWriter(int fd = STDOUT_FILENO) : out_(fd) {}
    StdoutWriter(const StdoutWriter&) = delete;
    StdoutWriter& operator=(const StdoutWriter&) = delete;

  private:
    friend std::expected<void, EmitError> emit_locked(StdoutWriter& writer,
                                                      const velmora::studio::Event& event);

    std::mutex mutex_;
    velmora::studio::FdWriter out_;
};

// Writes one event as one frame: encoded at its exact size, refused with
// nothing written when the payload exceeds the frame limit, otherwise the
// prefix and payload through the buffer and flushed. The event is consumed
// either way.
std::expected<void, EmitError> emit_locked(StdoutWriter& writer,
                                           const velmora::studio::Event& event);

}  // namespace quorvantel::studio
