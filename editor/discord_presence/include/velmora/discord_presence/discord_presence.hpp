#pragma once

// The chat-presence worker: its messages and frames (messages.hpp), the state machine
// (presence_machine.hpp), the Unix-socket IPC client (unix_ipc_transport.hpp) and the handle the
// application keeps (this header).

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "velmora/base/channel.hpp"
#include "velmora/discord_presence/presence_mode.hpp"
#include "velmora/discord_presence/transport.hpp"

namespace velmora::discord_presence {

// The worker's waits. Tests shorten them.
struct PresenceTiming {
    std::chrono::milliseconds republish{900'000};  // the phrase changes this often
    std::chrono::milliseconds retry{15'000};       // a missing Discord is tried again
    std::chrono::milliseconds io{2'000};           // each socket read or write at most
    std::chrono::milliseconds drop_wait{1'000};    // dropping the handle waits this long at most

    friend bool operator==(const PresenceTiming&, const PresenceTiming&) = default;
};

// The application's handle to the presence worker, the detached thread
// "velmora-discord-presence" that owns the IPC connection and follows
// PresenceMachine. Dropping the handle closes the worker's channel, so that
// it clears the activity and ends, and waits for that at most the drop wait
// (a peer that stopped reading cannot hold the editor's exit); the thread is
// then detached, left to end on its own, and logs nothing more.
class DiscordPresence {
  public:
    DiscordPresence(DiscordPresence&&) noexcept = default;
    DiscordPresence& operator=(DiscordPresence&&) noexcept;
    DiscordPresence(const DiscordPresence&) = delete;
    DiscordPresence& operator=(const DiscordPresence&) = delete;
    ~DiscordPresence();

    // Switches the worker; false once the worker has ended (the application
    // then starts a new one).
    bool send(PresenceMode mode) const;

  private:
    struct Shared;
    friend std::optional<DiscordPresence> spawn_worker_with(std::unique_ptr<Transport>,
                                                            PresenceMode, PresenceTiming);
    DiscordPresence(base::Sender<PresenceMode> sender, std::shared_ptr<Shared> shared,
                    std::thread thread, std::chrono::milliseconds drop_wait);
    void release();

    base::Sender<PresenceMode> sender_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;  // detached once the drop wait is over
    std::chrono::milliseconds drop_wait_{};
};

// Starts the worker in `mode` on the Discord desktop program's local IPC.
// When the thread cannot start, "Could not start Discord presence worker" is
// logged and the result is empty.
std::optional<DiscordPresence> spawn_worker(PresenceMode mode, PresenceTiming timing = {});

// The same over a transport of the caller's. A throw escaping the transport
// ends the worker; send then returns false.
std::optional<DiscordPresence> spawn_worker_with(std::unique_ptr<Transport> transport,
                                                 PresenceMode mode, PresenceTiming timing = {});

}  // namespace velmora::discord_presence
