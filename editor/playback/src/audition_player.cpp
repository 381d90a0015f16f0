// GCC 12 takes the moved-from command that the channel destroys after a
// receive for maybe uninitialised (at -O1 and up under ThreadSanitizer); it
// is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "velmora/playback/audition_player.hpp"

#include <system_error>

#include "velmora/base/thread.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/playback/playback_runtime.hpp"
#include "velmora/playback/player_core.hpp"

namespace velmora::playback {

namespace {

// Flags and positions in PlaybackShared are written with release and read with acquire, so a
// thread that sees a new value also sees what the writer stored before it.
constexpr auto kRelease = std::memory_order_release;
constexpr auto kAcquire = std::memory_order_acquire;
// While anchored, the thread checks the clock this often.
constexpr std::chrono::milliseconds kAnchoredPoll{4};

// The stream's sample rate, or why the runtime did not open.
using StartMessage = std::expected<std::uint32_t, PlaybackError>;

// Runs until Shutdown is handled or the channel closes. With no anchor it blocks until a command
// comes and costs no wakeups; with one it wakes at least every kAnchoredPoll so that the position
// keeps up with the clock between commands.
void command_loop(base::Receiver<PlaybackCommand>& commands, PlaybackRuntime& runtime,
                  PlayerCore& core) {
    for (;;) {
        auto command = core.anchor() ? commands.recv_for(kAnchoredPoll) : commands.recv();
        if (!command) {
            if (command.error() != base::RecvError::Timeout) {
                return;  // every sender is gone: as Shutdown
            }
            core.update(PlayerCore::Clock::now());
        } else if (!core.handle(std::move(*command), PlayerCore::Clock::now())) {
            return;
        }
        // Reached after a timeout as well as after a command, so a loss during anchored play is
        // noticed within about 4 ms; when idle it waits for the next command.
        runtime.report_device_lost();
    }
}

// Body of the playback thread. The runtime is a local here, so the stream is opened and torn down
// on this thread. One message goes to the waiting open, the rate or the error, before any command
// is taken.
void run(const std::shared_ptr<AudioBackend>& backend, const AudioOutputConfig& config,
         std::shared_ptr<PlaybackShared> shared, base::Receiver<PlaybackCommand> commands,
         base::Sender<StartMessage> started) {
    auto runtime = PlaybackRuntime::open(*backend, config, shared);
    if (!runtime) {
        (void)started.send(std::unexpected(std::move(runtime.error())));
        return;
    }
    (void)started.send(runtime->sample_rate());
    // The start channel has done its work, so the sender is given up before the loop, which may
    // last as long as the player.
    started.reset();
    PlayerCore core(std::move(shared), runtime->sample_rate());
    command_loop(commands, *runtime, core);
    // The receiver goes first, so that later sends fail; then the runtime,
    // which stops the stream.
    commands.close();
}

}  // namespace

std::thread spawn_playback_thread(std::move_only_function<void()> body) {
    return base::spawn_named_thread("velmora-playback", std::move(body));
}

// Blocks until the new thread has opened its stream or failed. Three outcomes arrive through the
// start channel: a sample rate, a PlaybackError from the runtime, or a closed channel when the
// thread ended without sending.
std::expected<AuditionPlayer, PlaybackError> AuditionPlayer::open(
    std::shared_ptr<AudioBackend> backend, AudioOutputConfig config, const ThreadSpawner& spawn) {
    auto shared = std::make_shared<PlaybackShared>();
    auto [commands, receiver] = base::unbounded_channel<PlaybackCommand>();
    // Room for one message is enough, since run sends either the error or the rate and not both.
    auto [start_sender, start_receiver] = base::bounded_channel<StartMessage>(1);

    std::thread thread;
    try {
        // shared is copied into the thread because the player built below needs it too; the other
        // captures are moved and belong to the thread alone.
        thread = spawn([backend = std::move(backend), config = std::move(config), shared,
                        receiver = std::move(receiver),
                        start_sender = std::move(start_sender)]() mutable {
            try {
                run(backend, config, std::move(shared), std::move(receiver),
                    std::move(start_sender));
            } catch (...) {
                // The thread ends; an open still waiting sees its channel close.
                diagnostics::record_escaped_exception(std::current_exception());
            }
        });
    } catch (const std::system_error& error) {
        return std::unexpected(PlaybackError::ThreadFailed{error.code().message()});
    }

    auto message = start_receiver.recv();
    if (!message || !*message) {
        // Destroying a joinable std::thread ends the process, so the handle must be let go before
        // returning. The thread is already on its way out, and detaching spares the caller the
        // wait.
        thread.detach();
        if (!message) {
            return std::unexpected(PlaybackError::ThreadExited{});
        }
        return std::unexpected(std::move(message->error()));
    }
    return AuditionPlayer(std::move(commands), std::move(shared), std::move(thread), **message);
}

AuditionPlayer::AuditionPlayer(base::Sender<PlaybackCommand> commands,
                               std::shared_ptr<PlaybackShared> shared, std::thread thread,
                               std::uint32_t sample_rate)
    : commands_(std::move(commands)),
      shared_(std::move(shared)),
      thread_(std::move(thread)),
      sample_rate_(sample_rate) {}

// The player's own thread is joined first, because assigning to a std::thread that is still
// joinable calls std::terminate. Afterwards the source has no joinable thread, so its destructor
// does nothing.
AuditionPlayer& AuditionPlayer::operator=(AuditionPlayer&& other) noexcept {
    if (this != &other) {
        shut_down();
        commands_ = std::move(other.commands_);
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
        sample_rate_ = other.sample_rate_;
    }
    return *this;
}

AuditionPlayer::~AuditionPlayer() {
    shut_down();
}

// A player that was moved from or already shut down has no joinable thread and returns at once.
void AuditionPlayer::shut_down() {
    if (!thread_.joinable()) {
        return;
    }
    (void)send(playback_command::Shutdown{});
    // The sender must go before the join: with it gone, the loop ends even if the Shutdown command
    // was not delivered.
    commands_.reset();
    thread_.join();
}

// False means that the receiver is closed and the command was dropped.
bool AuditionPlayer::send(PlaybackCommand command) const {
    return commands_.send(std::move(command)).has_value();
}

// Playback is silenced here at once, while resampling happens later on the thread. Until the
// command is handled, position() and buffer_frames() still describe the old set.
void AuditionPlayer::set_tracks(std::vector<TrackBuffer> tracks) {
    shared_->playing.store(false, kRelease);
    (void)send(playback_command::SetTracks{std::move(tracks)});
}

void AuditionPlayer::set_mix_params(MixParams mix) {
    (void)send(playback_command::SetMix{std::move(mix)});
}

// The position is stored before the flag, so a reader that sees playing also sees the new start.
// The frame is not clamped here; PlayerCore does that. If the send fails, the flag is taken back
// but the position stays.
void AuditionPlayer::play_from(std::uint64_t frame, Clock::time_point instant) {
    shared_->position.store(frame, kRelease);
    shared_->playing.store(true, kRelease);
    if (!send(playback_command::PlayFrom{frame, instant})) {
        shared_->playing.store(false, kRelease);
    }
}

// Stores the result at once so that a caller reading position() next gets its own frame; the core
// then repeats it with the frame clamped. With 48000 frames held, pausing at 50000 may read as
// 50000 until the command is handled, then as 48000.
void AuditionPlayer::pause_at(std::uint64_t frame) {
    shared_->playing.store(false, kRelease);
    shared_->position.store(frame, kRelease);
    (void)send(playback_command::PauseAt{frame});
}

// The playing flag is left alone: a seek while paused moves the position without starting
// playback.
void AuditionPlayer::seek_frames_at(std::uint64_t frame, Clock::time_point instant) {
    shared_->position.store(frame, kRelease);
    (void)send(playback_command::SeekAt{frame, instant});
}

void AuditionPlayer::stop() {
    shared_->playing.store(false, kRelease);
    shared_->position.store(0, kRelease);
    (void)send(playback_command::Stop{});
}

// Setting tracks publishes a new meter object, so a pointer kept across that change reads the old
// one; fetch it again for each use.
std::shared_ptr<PeakMeters> AuditionPlayer::peak_meters() const {
    return shared_->meters.load_shared();
}

std::uint64_t AuditionPlayer::buffer_frames() const {
    return shared_->end_frames.load(kAcquire);
}

std::uint64_t AuditionPlayer::position() const {
    return shared_->position.load(kAcquire);
}

bool AuditionPlayer::playing() const {
    return shared_->playing.load(kAcquire);
}

}  // namespace velmora::playback
