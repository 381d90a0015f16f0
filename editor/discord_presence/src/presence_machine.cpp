/*
 * Decides what to send to Discord and how long to wait before the next step, with no thread or
 * clock of its own. Each event method handles one event and returns the wait that follows it.
 * connected_ turns true only once the handshake was answered and a first activity written, and it
 * decides whether there is anything to clear. phrase_ is the index of the next phrase to publish
 * and moves on only after a successful publish.
 */
#include "velmora/discord_presence/presence_machine.hpp"

#include "velmora/base/log.hpp"
#include "velmora/base/try.hpp"
#include "velmora/discord_presence/messages.hpp"
#include "velmora/json/parse.hpp"

namespace velmora::discord_presence {

namespace {

constexpr std::string_view kLogTarget = "velmora::discord_presence";

}  // namespace

// The remainder keeps the index inside kPhrases for whatever number the caller passes. The
// transport and a non-null quiet flag must outlive the machine.
PresenceMachine::PresenceMachine(Transport& transport, std::uint32_t pid, std::size_t first_phrase,
                                 const std::atomic<bool>* quiet)
    : transport_(transport), pid_(pid), phrase_(first_phrase % kPhrases.size()), quiet_(quiet) {}

NextWait PresenceMachine::on_mode(PresenceMode mode) {
    mode_ = mode;
    if (mode == PresenceMode::Silent) {
        disconnect();
        return NextWait::Unlimited;
    }
    // When already connected, a repeated On sends nothing; it just restarts the republish wait.
    return connected_ ? NextWait::Republish : open_and_publish();
}

NextWait PresenceMachine::on_timeout() {
    if (mode_ == PresenceMode::Silent) {
        return NextWait::Unlimited;
    }
    if (!connected_) {
        return open_and_publish();
    }
    // A failed publish reconnects at once instead of waiting for a retry. The phrase has not
    // moved, so the new connection publishes the one that failed.
    if (auto published = publish(); !published) {
        log("Discord presence connection lost", published.error());
        disconnect();
        return open_and_publish();
    }
    phrase_ = (phrase_ + 1) % kPhrases.size();
    return NextWait::Republish;
}

NextWait PresenceMachine::on_channel_closed() {
    disconnect();
    return NextWait::Finished;
}

NextWait PresenceMachine::open_and_publish() {
    // The order is the protocol's: handshake, reply, then the first activity. The first failure
    // skips the rest, and the single exit below closes the transport for all of them.
    const auto attempt = [&]() -> std::expected<void, PresenceError> {
        VELMORA_TRY_VOID(transport_.connect());
        VELMORA_TRY_VOID(transport_.write_frame(kOpHandshake, handshake_message()));
        VELMORA_TRY(const Frame reply, transport_.read_frame());
        if (auto ready = json::parse(reply.payload); !ready) {
            return std::unexpected(PresenceError::bad_reply(ready.error().to_string()));
        }
        return publish();
    };
    if (auto opened = attempt(); !opened) {
        transport_.close();  // never published: nothing to clear
        log("Discord presence unavailable", opened.error());
        return NextWait::Retry;
    }
    connected_ = true;
    phrase_ = (phrase_ + 1) % kPhrases.size();
    return NextWait::Republish;
}

// Replies to earlier commands are read off first, or they would pile up unread. This is also where
// a connection closed by Discord shows up before anything is written.
std::expected<void, PresenceError> PresenceMachine::publish() {
    VELMORA_TRY_VOID(transport_.drop_pending_frames());
    return transport_.write_frame(kOpFrame, set_activity_message(pid_, kPhrases[phrase_]));
}

// The result of the clear is ignored because the connection may already be broken and is closed
// either way.
void PresenceMachine::disconnect() {
    if (!connected_) {
        return;
    }
    (void)transport_.write_frame(kOpFrame, clear_activity_message(pid_));
    transport_.close();
    connected_ = false;
}

void PresenceMachine::log(const char* message, const PresenceError& error) const {
    if (quiet_ != nullptr && quiet_->load(std::memory_order_acquire)) {
        return;
    }
    base::log_event(base::LogLevel::Warn, kLogTarget, message,
                    {{"error", base::to_failure(error).display()}});
}

}  // namespace velmora::discord_presence
