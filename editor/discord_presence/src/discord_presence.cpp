/*
 * Runs the presence state machine on a thread of its own and gives the caller a handle to it.
 * Modes go from send through an unbounded channel to run, which turns each message, time-out or
 * closed channel into one call on the machine and then waits as long as that call asks. Handle and
 * thread share one Shared block: the worker reports there that it has ended, the handle that it
 * has gone. Dropping the handle closes the channel first, since that is what ends the loop, and
 * then waits for a bounded time.
 */
#include "velmora/discord_presence/discord_presence.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "velmora/base/log.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/discord_presence/messages.hpp"
#include "velmora/discord_presence/presence_machine.hpp"
#include "velmora/discord_presence/unix_ipc_transport.hpp"

namespace velmora::discord_presence {

// What the handle and the worker share; held by both, so that either may
// outlive the other.
struct DiscordPresence::Shared {
    std::atomic<bool> abandoned{false};  // the handle is gone: log nothing more
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by mutex. Set as the worker's last step, after its transport is destroyed.
    bool finished = false;
};

namespace {

constexpr std::string_view kThreadName = "velmora-discord-presence";
constexpr std::string_view kLogTarget = "velmora::discord_presence";

// Takes the receiver by value, so that leaving this function, by return or by throw, destroys it
// and later sends fail.
void run(base::Receiver<PresenceMode> receiver, Transport& transport, PresenceMode mode,
         const PresenceTiming& timing, const std::atomic<bool>& abandoned) {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    PresenceMachine machine(transport, pid, first_phrase_index(pid), &abandoned);
    NextWait next = machine.on_mode(mode);
    while (next != NextWait::Finished) {
        // A message cuts the wait short, and the next wait starts again in full. With nothing to
        // publish or retry the wait has no limit, so a silent worker does not wake up.
        std::expected<PresenceMode, base::RecvError> message =
            next == NextWait::Unlimited
                ? receiver.recv()
                : receiver.recv_for(next == NextWait::Republish ? timing.republish : timing.retry);
        if (message) {
            next = machine.on_mode(*message);
        } else if (message.error() == base::RecvError::Timeout) {
            next = machine.on_timeout();
        } else {
            next = machine.on_channel_closed();
        }
    }
}

}  // namespace

DiscordPresence::DiscordPresence(base::Sender<PresenceMode> sender, std::shared_ptr<Shared> shared,
                                 std::thread thread, std::chrono::milliseconds drop_wait)
    : sender_(std::move(sender)),
      shared_(std::move(shared)),
      thread_(std::move(thread)),
      drop_wait_(drop_wait) {}

// Ends this handle's own worker before taking the other's, which can block for drop_wait_. Without
// that, assigning to a thread_ that still runs would terminate the program. The move leaves
// other.shared_ null, so the other handle's release does nothing.
DiscordPresence& DiscordPresence::operator=(DiscordPresence&& other) noexcept {
    if (this != &other) {
        release();
        sender_ = std::move(other.sender_);
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
        drop_wait_ = other.drop_wait_;
    }
    return *this;
}

DiscordPresence::~DiscordPresence() {
    release();
}

// A null shared_ marks a handle that was moved from or already released.
void DiscordPresence::release() {
    if (!shared_) {
        return;
    }
    sender_.reset();  // the worker sees its channel closed
    {
        std::unique_lock lock(shared_->mutex);
        // The predicate covers a worker that finished before this wait began, as well as spurious
        // wake-ups.
        shared_->ended.wait_for(lock, drop_wait_, [&] { return shared_->finished; });
    }
    // The wait may have run out with the worker still blocked in I/O. It is then left to end by
    // itself, without logging; a join here would hold the caller until that I/O returned.
    shared_->abandoned.store(true, std::memory_order_release);
    shared_.reset();
    thread_.detach();
}

bool DiscordPresence::send(PresenceMode mode) const {
    return sender_.send(mode).has_value();
}

std::optional<DiscordPresence> spawn_worker(PresenceMode mode, PresenceTiming timing) {
    return spawn_worker_with(std::make_unique<UnixIpcTransport>(timing.io), mode, timing);
}

std::optional<DiscordPresence> spawn_worker_with(std::unique_ptr<Transport> transport,
                                                 PresenceMode mode, PresenceTiming timing) {
    auto [sender, receiver] = base::unbounded_channel<PresenceMode>();
    auto shared = std::make_shared<DiscordPresence::Shared>();
    std::thread thread;
    try {
        // The worker owns the receiver and the transport, and copies the shared pointer so that
        // the block outlives a handle dropped early.
        thread =
            base::spawn_named_thread(std::string(kThreadName), [receiver = std::move(receiver),
                                                                transport = std::move(transport),
                                                                shared, mode, timing]() mutable {
                try {
                    run(std::move(receiver), *transport, mode, timing, shared->abandoned);
                } catch (...) {
                    // The worker ends; its receiver is gone with `run`'s frame.
                    diagnostics::record_escaped_exception(std::current_exception());
                }
                // The transport goes before finished is set, so a handle that sees finished knows
                // that the transport has been destroyed.
                transport.reset();
                std::lock_guard lock(shared->mutex);
                shared->finished = true;
                shared->ended.notify_all();
            });
    } catch (const std::system_error& error) {
        base::log_event(base::LogLevel::Error, kLogTarget,
                        "Could not start Discord presence worker",
                        {{"error", std::string(error.what())}});
        return std::nullopt;
    }
    return DiscordPresence(std::move(sender), std::move(shared), std::move(thread),
                           timing.drop_wait);
}

}  // namespace velmora::discord_presence
