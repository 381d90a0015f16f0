#pragma once

// The playback unit, the audition player's audio side: track and mix records (track_mix.hpp), the
// lock-free snapshot cell (snapshot_cell.hpp), the per-buffer render (frame_mix.hpp), pan law,
// resamplers (resample.hpp), peak meters and their ballistics; the audio backend interface
// (audio_backend.hpp), host and device choice (output_selection.hpp) with `PlaybackError`, the
// runtime that opens the stream (playback_runtime.hpp), and the audition player here with its
// playback thread (`PlayerCore`, player_core.hpp: commands, anchor, end detection).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "velmora/base/channel.hpp"
#include "velmora/playback/audio_backend.hpp"
#include "velmora/playback/audio_output_config.hpp"
#include "velmora/playback/peak_meters.hpp"
#include "velmora/playback/playback_command.hpp"
#include "velmora/playback/playback_error.hpp"
#include "velmora/playback/playback_shared.hpp"
#include "velmora/playback/track_buffer.hpp"
#include "velmora/playback/track_mix.hpp"

namespace velmora::playback {

// Starts the playback thread's body; throws std::system_error when the
// thread cannot be started.
using ThreadSpawner = std::function<std::thread(std::move_only_function<void()> body)>;

// The spawner of the real player: a thread named "velmora-playback".
std::thread spawn_playback_thread(std::move_only_function<void()> body);

// The audition player the application holds. A thread "velmora-playback"
// owns the output stream (PlaybackRuntime) and applies the commands the
// methods send (PlayerCore). Every method runs on the UI thread and returns
// at once: it first writes the shared state that makes the change audible,
// then sends its command; a command the ended thread cannot take is dropped.
// Frames are output frames at sample_rate() (seconds_to_frames).
class AuditionPlayer {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts the thread, which opens the runtime on the backend, and waits for
    // it without a time-out. Fails with ThreadFailed and the system's text when
    // the thread cannot start, with the runtime's error when it cannot open,
    // and with ThreadExited when the thread ends without a word.
    [[nodiscard]] static std::expected<AuditionPlayer, PlaybackError> open(
        std::shared_ptr<AudioBackend> backend, AudioOutputConfig config,
        const ThreadSpawner& spawn = spawn_playback_thread);

    AuditionPlayer(AuditionPlayer&&) noexcept = default;
    AuditionPlayer& operator=(AuditionPlayer&& other) noexcept;
    AuditionPlayer(const AuditionPlayer&) = delete;
    AuditionPlayer& operator=(const AuditionPlayer&) = delete;
    // Sends Shutdown and joins the thread, which stops the stream.
    ~AuditionPlayer();

    // playing := false; the thread prepares the tracks and rewinds.
    void set_tracks(std::vector<TrackBuffer> tracks);
    void set_mix_params(MixParams mix);
    // position := frame, playing := true (false again when the thread is gone).
    void play_from(std::uint64_t frame, Clock::time_point instant);
    // playing := false, position := frame.
    void pause_at(std::uint64_t frame);
    // position := frame.
    void seek_frames_at(std::uint64_t frame, Clock::time_point instant);
    // playing := false, position := 0.
    void stop();

    // The current meters (the callback raises them; the UI takes them).
    std::shared_ptr<PeakMeters> peak_meters() const;
    // The end of the current track set in frames.
    std::uint64_t buffer_frames() const;
    std::uint64_t position() const;
    bool playing() const;
    std::uint32_t sample_rate() const { return sample_rate_; }

  private:
    AuditionPlayer(base::Sender<PlaybackCommand> commands, std::shared_ptr<PlaybackShared> shared,
                   std::thread thread, std::uint32_t sample_rate);
    bool send(PlaybackCommand command) const;
    void shut_down();

    base::Sender<PlaybackCommand> commands_;
    std::shared_ptr<PlaybackShared> shared_;
    std::thread thread_;
    std::uint32_t sample_rate_ = 0;
};

}  // namespace velmora::playback
