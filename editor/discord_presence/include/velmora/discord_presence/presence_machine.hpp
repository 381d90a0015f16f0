#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "velmora/discord_presence/presence_error.hpp"
#include "velmora/discord_presence/presence_mode.hpp"
#include "velmora/discord_presence/transport.hpp"

namespace velmora::discord_presence {

// What the worker waits for after a step.
enum class NextWait : std::uint8_t {
    Unlimited,  // the next mode, without limit
    Republish,  // the next mode, at most the republish period (900 s)
    Retry,      // the next mode, at most the retry period (15 s)
    Finished,   // nothing: the worker ends
};

// The presence worker's decisions, without its thread and clock: it is told
// what ended each wait and answers with the next one, driving the transport.
//
// - Silent: the activity is cleared and the connection closed, then the
//   wait is unlimited.
// - On without a connection: connect, handshake, read the reply (any JSON
//   value) and publish the current phrase; on success the phrase advances and
//   the wait is the republish period; on any failure what was opened is
//   closed without a clear, "Discord presence unavailable" is logged and the
//   wait is the retry period.
// - On while connected: a fresh republish wait, without publishing.
// - A time-out while connected publishes the current phrase: on success the
//   phrase advances; on failure "Discord presence connection lost" is
//   logged, the connection is cleared and closed and a new one is tried at
//   once.
// - The channel closed: clear and close, then finish.
class PresenceMachine {
  public:
    // `quiet`, when given and set, keeps the machine from logging (the
    // handle that owned the worker is gone).
    PresenceMachine(Transport& transport, std::uint32_t pid, std::size_t first_phrase,
                    const std::atomic<bool>* quiet = nullptr);

    NextWait on_mode(PresenceMode mode);
    NextWait on_timeout();
    NextWait on_channel_closed();

    PresenceMode mode() const { return mode_; }
    bool connected() const { return connected_; }
    std::size_t phrase_index() const { return phrase_; }

  private:
    NextWait open_and_publish();
    [[nodiscard]] std::expected<void, PresenceError> publish();
    void disconnect();
    void log(const char* message, const PresenceError& error) const;

    Transport& transport_;
    std::uint32_t pid_;
    std::size_t phrase_;
    const std::atomic<bool>* quiet_;
    PresenceMode mode_ = PresenceMode::Silent;
    bool connected_ = false;
};

}  // namespace velmora::discord_presence
