/*
 * Drives AuditionPlayer through a fake backend whose stream the tests pump by hand to get samples.
 * Commands are carried out on a playback thread, so results that depend on it are polled with
 * eventually, while the playing flag and position are checked right after the call that sets them.
 * Two helpers catch what the thread leaves behind: PanicRecords reads the record of a throw, and
 * StderrCapture collects messages on standard error.
 */
#include "velmora/playback/audition_player.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "playback_fixture.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/diagnostics/thread_diagnostic.hpp"
#include "velmora/playback/testing/fake_backend.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::playback {
namespace {

using testing::dc;
using testing::FakeBackend;
using testing::FakeScript;
using testing::track;
using Clock = AuditionPlayer::Clock;

// The one device is also the default, index 0, so opening "default" finds it. Tests vary only the
// stream config: channels, rate and sample format.
FakeScript one_device(StreamConfig config = {}) {
    FakeScript script;
    script.devices = {AudioDevice{"Speakers", true, false}};
    script.default_device = 0;
    script.config = config;
    return script;
}

// Waits (at most 10 s) for the playback thread to reach a state.
template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        // The deadline is looked at only after a failed try, so pred runs at least once.
        // Predicates may have side effects, such as pumping the stream or sending a command again.
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Both gains are 1 and the track is neither muted nor soloed, so samples reach the output
// unchanged.
MixParams unity(std::string id) {
    return {std::make_shared<const std::vector<TrackMix>>(
        std::vector<TrackMix>{{std::move(id), 1.0f, 1.0f, false, false}})};
}

// Ten seconds of mono 0.5 at 48 kHz on "voice-1", mixed at unity gain, loaded.
void load_ten_seconds(AuditionPlayer& player) {
    player.set_mix_params(unity("voice-1"));
    player.set_tracks({track("voice-1", dc(0.5f, 480000))});
    // Waiting here lets a test pump at once and hear the track. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(eventually([&] { return player.buffer_frames() == 480000; }));
}

// Members are destroyed in reverse order, so the player goes first and the test's handle on the
// backend outlives it.
struct Opened {
    std::shared_ptr<FakeBackend> backend;
    AuditionPlayer player;
};

Opened open_player(FakeScript script) {
    auto backend = std::make_shared<FakeBackend>(std::move(script));
    auto player = AuditionPlayer::open(backend, {"default", ""});
    if (!player) {
        // The exception makes the calling test fail with the player's own error text, which a
        // helper that returns a value cannot do with ASSERT.
        throw std::runtime_error(player.error().display());
    }
    return {std::move(backend), std::move(*player)};
}

TEST(AuditionPlayer, OpenGivesTheStreamRateAndMeters) {
    auto [backend, player] = open_player(one_device({2, 44100, SampleFormat::F32}));
    EXPECT_EQ(player.sample_rate(), 44100u);
    EXPECT_TRUE(player.peak_meters());
    EXPECT_EQ(player.buffer_frames(), 0u);
    ASSERT_TRUE(backend->stream());
    EXPECT_TRUE(backend->stream()->started());
    EXPECT_EQ(backend->activating_thread(), "velmora-playback");
}

// Walks one player through a whole session; each step starts from the state the one before it
// left, so the order matters.
TEST(AuditionPlayer, PlayPauseAndStop) {
    auto [backend, player] = open_player(one_device());
    load_ten_seconds(player);
    const auto stream = backend->stream();

    player.play_from(0, Clock::now());
    EXPECT_TRUE(player.playing());
    const std::vector<double> first = stream->pump(256);
    // Two channels of 256 frames. The indices below rely on this size, hence ASSERT.
    ASSERT_EQ(first.size(), 512u);
    EXPECT_FLOAT_EQ(first[0], 0.5f / 128);  // fading in
    // Index 510 is the left sample of frame 255, well after the 128-frame fade has ended.
    EXPECT_FLOAT_EQ(first[510], 0.5f);
    EXPECT_FLOAT_EQ(player.peak_meters()->take(PeakMeters::kMaster), 0.5f);
    // Slot 0 belongs to "voice-1": slots count from 0, voices from 1.
    EXPECT_FLOAT_EQ(player.peak_meters()->take(0), 0.5f);
    // The position moves only as frames are rendered, by at most 256 a pump, so the predicate
    // itself has to pump.
    EXPECT_TRUE(eventually([&] {
        (void)stream->pump(256);
        return player.position() >= 512;
    }));

    // Once the thread plays at the new gain, it has taken every earlier command.
    player.set_mix_params(MixParams{std::make_shared<const std::vector<TrackMix>>(
        std::vector<TrackMix>{{"voice-1", 0.5f, 0.5f, false, false}})});
    // 0.5 × 0.5 is exactly 0.25 in binary, so == is enough once the ramps are over.
    EXPECT_TRUE(eventually([&] { return stream->pump(256).back() == 0.25; }));

    player.pause_at(1000);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.position(), 1000u);
    const std::vector<double> faded = stream->pump(256);
    // The fade from the last output takes less than 256 frames, so the final sample is exactly
    // silent.
    EXPECT_EQ(faded[511], 0.0);
    EXPECT_EQ(player.position(), 1000u);

    player.pause_at(10'000'000);  // the thread clamps to the end
    EXPECT_TRUE(eventually([&] { return player.position() == 480000; }));

    player.stop();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.position(), 0u);
}

// The player is held through a pointer so that the test can destroy it mid-playback and still look
// at the stream.
TEST(AuditionPlayer, DroppingWhilePlayingStopsTheStream) {
    auto opened = std::make_unique<Opened>(open_player(one_device()));
    load_ten_seconds(opened->player);
    opened->player.play_from(0, Clock::now());
    // Taken before the reset, since the backend handle in Opened goes away with the player.
    const auto stream = opened->backend->stream();
    EXPECT_FALSE(stream->pump(64).empty());
    opened.reset();
    EXPECT_TRUE(stream->stopped());
    EXPECT_TRUE(stream->pump(64).empty());
}

// The playback thread's record of what it threw, under a scratch data folder.
class PanicRecords {
  public:
    // Construct this before the player, so that the folder is set before the thread can throw and
    // still exists when the player is destroyed.
    PanicRecords() { diagnostics::set_panic_data_dir(data_.path()); }
    std::string playback_record() const {
        // A record not yet written cannot be opened and reads as an empty string, so callers can
        // simply poll.
        std::ifstream in(diagnostics::panics_folder(data_.path()) /
                         diagnostics::diagnostic_file_name("velmora-playback",
                                                           std::chrono::system_clock::now()));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    test_support::ScratchFolder data_;
};

TEST(AuditionPlayer, AThrowEndsTheThreadAndLaterCommandsAreDropped) {
    const PanicRecords records;
    auto [backend, player] = open_player(one_device());
    load_ten_seconds(player);
    backend->stream()->break_device_check();
    player.stop();  // the thread throws after it, and ends
    // Once the thread is gone, play_from cannot send and clears playing again.
    EXPECT_TRUE(eventually([&] {
        // Sent again on each try: while the thread still takes commands the send succeeds and
        // playing stays set.
        player.play_from(0, Clock::now());
        return !player.playing();
    }));
    // The thread drops its command channel and its stream as it unwinds, in
    // that order, so the stream may stop a moment after sends fail.
    EXPECT_TRUE(eventually([&] { return backend->stream()->stopped(); }));
    // The record is written once the stream is gone.
    EXPECT_TRUE(eventually([&] {
        return records.playback_record().starts_with(
            "--- panic ---\nthread: velmora-playback\nlocation: unknown\n"
            "panic: fake device check throws\n\nbacktrace:\n");
    })) << records.playback_record();
}

// Covers three ways to fail: the thread throws while activating the device, there is no default
// device, and the thread cannot be created. In each, open returns an error instead of throwing.
TEST(AuditionPlayer, StartFailures) {
    const PanicRecords records;
    FakeScript throws = one_device();
    throws.activate_throws = true;
    auto player = AuditionPlayer::open(std::make_shared<FakeBackend>(throws), {"default", ""});
    ASSERT_FALSE(player);
    EXPECT_EQ(player.error().display(), "playback thread exited during startup");
    EXPECT_TRUE(eventually([&] {
        return records.playback_record().find("\npanic: fake activate throws\n") !=
               std::string::npos;
    })) << records.playback_record();

    FakeScript none;
    player = AuditionPlayer::open(std::make_shared<FakeBackend>(none), {"default", ""});
    ASSERT_FALSE(player);
    EXPECT_EQ(player.error(), PlaybackError(PlaybackError::NoDefaultDevice{}));

    // Stands in for a system that is out of threads, without having to use them up.
    const ThreadSpawner refuse = [](std::move_only_function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    player =
        AuditionPlayer::open(std::make_shared<FakeBackend>(one_device()), {"default", ""}, refuse);
    ASSERT_FALSE(player);
    // The message text differs between platforms, so it is built from the same error code rather
    // than written out.
    EXPECT_EQ(player.error().display(),
              "playback thread failed: " +
                  std::make_error_code(std::errc::resource_unavailable_try_again).message());
}

// Standard error goes into a file while the capture lives.
class StderrCapture {
  public:
    StderrCapture() : path_(::testing::TempDir() + "playback_stderr.txt") {
        // Flushing first sends text buffered earlier to the real standard error, not into the
        // file.
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }

    std::string text() {
        // Ends the capture before reading, as restore flushes what is still buffered into the
        // file.
        restore();
        std::ifstream in(path_);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            // Marks the descriptor as given back, so the destructor does nothing after text() has
            // already restored it.
            saved_ = -1;
        }
    }

    std::string path_;
    int saved_ = -1;
};

// The inner scope destroys the player before the text is read, so a message printed during
// shutdown would be caught as well.
TEST(AuditionPlayer, ALostDeviceIsReportedOnce) {
    StderrCapture capture;
    {
        auto [backend, player] = open_player(one_device());
        load_ten_seconds(player);
        backend->stream()->lose_device();
        player.stop();
        player.play_from(0, Clock::now());
        // Leaves time for a second report; comparing the whole text below would then fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a few update steps
        player.stop();
    }
    EXPECT_EQ(capture.text(),
              "audio stream error: the device associated with the stream is no longer available\n");
}

// Runs nine streams, three formats by three channel counts, and checks the last frame of each,
// where the fade-in is over.
TEST(AuditionPlayer, EveryFormatAndChannelCountPlays) {
    const struct {
        SampleFormat format;
        double half;     // 0.5 in the format
        double silence;  // 0 in the format
    } formats[] = {
        {SampleFormat::F32, 0.5, 0.0},
        {SampleFormat::I16, 16384.0, 0.0},
        {SampleFormat::U16, 49152.0, 32768.0},
    };
    for (const auto& f : formats) {
        for (const std::uint16_t channels : {1, 2, 6}) {
            auto [backend, player] = open_player(one_device({channels, 48000, f.format}));
            load_ten_seconds(player);
            player.play_from(0, Clock::now());
            const std::vector<double> out = backend->stream()->pump(256);
            ASSERT_EQ(out.size(), 256u * channels) << sample_format_name(f.format);
            // Frame 255 starts at sample 255 × channels, which is 1530 for six channels.
            const double* last = out.data() + std::ptrdiff_t{255} * channels;
            for (std::uint16_t c = 0; c < channels; ++c) {
                // Sound goes to the first two channels and the rest hold the format's silence,
                // which is 32768 rather than 0 for U16.
                EXPECT_EQ(last[c], c < 2 ? f.half : f.silence)
                    << sample_format_name(f.format) << " channel " << c << " of " << channels;
            }
        }
    }
}

}  // namespace
}  // namespace velmora::playback
