#include "velmora/playback_sdl/sdl_backend.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <thread>

#include "velmora/playback/audition_player.hpp"
#include "velmora/playback/output_selection.hpp"
#include "velmora/playback/track_mix.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::playback_sdl {
namespace {

using playback::AuditionPlayer;
using playback::MixParams;
using playback::TrackBuffer;
using playback::TrackMix;
using Clock = AuditionPlayer::Clock;

constexpr std::uint32_t kRate = 48000;

// SDL reads its audio variables when a driver starts, so each test sets them
// before it opens the player.
void set_env(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

template <class Pred>
bool within(std::chrono::seconds limit, Pred pred) {
    const auto deadline = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One second of a 440 Hz cosine on both sides, full scale at frame 0.
std::vector<float> cosine_second() {
    std::vector<float> samples(std::size_t{2} * kRate);
    for (std::size_t k = 0; k < kRate; ++k) {
        const double phase = 2.0 * std::numbers::pi * 440.0 * static_cast<double>(k) / kRate;
        samples[2 * k] = samples[2 * k + 1] = static_cast<float>(std::cos(phase));
    }
    return samples;
}

MixParams mix_of(const std::string& id, std::pair<float, float> gains) {
    return {std::make_shared<const std::vector<TrackMix>>(
        std::vector<TrackMix>{{id, gains.first, gains.second, false, false}})};
}

TEST(SdlBackend, DummyDriverPlaysTheDefaultDevice) {
    set_env("SDL_AUDIODRIVER", "dummy");
    auto backend = std::make_shared<SdlBackend>();
    auto opened = AuditionPlayer::open(backend, {"default", ""});
    ASSERT_TRUE(opened) << opened.error().display();
    auto player = std::make_unique<AuditionPlayer>(std::move(*opened));
    EXPECT_EQ(player->sample_rate(), kRate);
    EXPECT_FALSE(playback::available_output_devices(*backend, "default").empty());

    const auto samples = std::make_shared<const std::vector<float>>(cosine_second());
    player->set_mix_params(mix_of("voice-1", {1.0f, 1.0f}));
    player->set_tracks({TrackBuffer{"voice-1", samples, 2, kRate, 0}});
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return player->buffer_frames() == kRate; }));
    player->play_from(0, Clock::now());
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return player->position() > 0; }));
    player.reset();  // returns: the stream is closed on the playback thread
}

// Plays the track once through the disk driver, from frame 0 until the
// player stops itself, and returns the raw interleaved floats SDL wrote.
std::vector<float> record_through_disk(const std::filesystem::path& raw,
                                       const std::vector<float>& cosine,
                                       std::pair<float, float> gains) {
    set_env("SDL_AUDIODRIVER", "disk");
    set_env("SDL_DISKAUDIOFILE", raw.string());
    set_env("SDL_AUDIO_SAMPLES", "256");
    {
        auto player = AuditionPlayer::open(std::make_shared<SdlBackend>(), {"default", ""});
        if (!player) {
            ADD_FAILURE() << player.error().display();
            return {};
        }
        EXPECT_EQ(player->sample_rate(), kRate);
        player->set_mix_params(mix_of("voice-1", gains));
        player->set_tracks({TrackBuffer{
            "voice-1", std::make_shared<const std::vector<float>>(cosine), 2, kRate, 0}});
        EXPECT_TRUE(
            within(std::chrono::seconds(10), [&] { return player->buffer_frames() == kRate; }));
        // Frame 0 is due a little ahead, so that a device thread that is slow to
        // take its first buffer is not counted as lagging.
        player->play_from(0, Clock::now() + std::chrono::milliseconds(100));
        EXPECT_TRUE(within(std::chrono::seconds(10),
                           [&] { return !player->playing() && player->position() == kRate; }));
    }
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> out;
    for (float value = 0; in.read(reinterpret_cast<char*>(&value), sizeof value);) {
        out.push_back(value);
    }
    return out;
}

// SDL takes the mix in buffers of SDL_AUDIO_SAMPLES frames.
constexpr std::size_t kBufferFrames = 256;
constexpr std::size_t kRampFrames = 128;

// What is wrong with a recording, or nothing. It must hold, in order: leading
// silence; 128 frames of the mix × (k + 1) / 128; the mix itself, whose
// per-side RMS is within 1 % of the pan law's, up to the last track frame
// written; at most a 128-frame fade to 0 (the playback thread may stop
// playback before the device took the last buffer); then exact zeros.
//
// A busy machine can hold SDL's thread back by more than rate / 32; the
// player then moves the position forward, and the next buffer crossfades
// over 128 frames from the last output into the mix at the later frame. Such
// a jump is accepted at a buffer's start, forward only, as that crossfade.
std::string recording_fault(const std::vector<float>& out, const std::vector<float>& cosine,
                            std::pair<float, float> gains) {
    const auto [gain_left, gain_right] = gains;
    const std::size_t frames = out.size() / 2;
    const auto left = [&](std::size_t j) { return out[2 * j]; };
    const auto right = [&](std::size_t j) { return out[2 * j + 1]; };
    // The mix at a track frame; silence from the end on.
    const auto mix = [&](std::size_t p) {
        return p < kRate ? std::pair{cosine[2 * p] * gain_left, cosine[2 * p + 1] * gain_right}
                         : std::pair{0.0f, 0.0f};
    };
    const auto near = [](float a, float b) {
        return std::abs(a - b) <= 4 * std::numeric_limits<float>::epsilon() *
                                      std::max({std::abs(a), std::abs(b), 1.0f / 128});
    };
    // Whether frames j… are the crossfade from `from` into the mix at q.
    const auto crossfades = [&](std::size_t j, std::pair<float, float> from, std::size_t q) {
        for (std::size_t t = 0; t < kRampFrames && j + t < frames; ++t) {
            const float k = static_cast<float>(t + 1) / 128.0f;
            const auto [l, r] = mix(q + t);
            if (!near(left(j + t), from.first + k * (l - from.first)) ||
                !near(right(j + t), from.second + k * (r - from.second))) {
                return false;
            }
        }
        return true;
    };
    // The first track frame from `from_frame` on that frames j… crossfade into.
    const auto first_crossfade = [&](std::size_t j, std::pair<float, float> from,
                                     std::size_t from_frame) -> std::optional<std::size_t> {
        for (std::size_t q = from_frame; q <= kRate; ++q) {
            if (crossfades(j, from, q)) {
                return q;
            }
        }
        return std::nullopt;
    };

    std::size_t first = 0;
    while (first < frames && left(first) == 0.0f && right(first) == 0.0f) {
        ++first;
    }
    if (first + kRampFrames >= frames) {
        return "no sound was written";
    }
    if (!crossfades(first, {0.0f, 0.0f}, 0)) {
        return "the first sound is no fade-in from track frame 0";
    }

    double sum_left = 0.0;
    double sum_right = 0.0;
    std::size_t steady = 0;
    std::size_t p = kRampFrames;  // the track frame that frame j holds
    for (std::size_t j = first + kRampFrames; j < frames;) {
        const auto [l, r] = mix(p);
        // The cosine repeats every 1200 frames, so a jump's frame is known up
        // to that period, where the float samples may differ in the last bit.
        if (p < kRate ? near(left(j), l) && near(right(j), r) : left(j) == 0 && right(j) == 0) {
            if (p < kRate) {
                sum_left += static_cast<double>(l) * l;
                sum_right += static_cast<double>(r) * r;
                ++steady;
                ++p;
            }
            ++j;
            continue;
        }
        if ((j - first) % kBufferFrames != 0) {
            return p < kRate
                       ? fmt::format("the mix broke off at track frame {}", p)
                       : fmt::format("sound frame {}, after the track, is not silent", j - first);
        }
        const auto q = first_crossfade(j, {left(j - 1), right(j - 1)}, p);
        if (!q) {
            return fmt::format(
                "the buffer at track frame {} neither continues the mix nor crossfades into it", p);
        }
        j += kRampFrames;
        p = std::min<std::size_t>(*q + kRampFrames, kRate);
    }
    if (steady <= kRate / 2) {
        return fmt::format("only {} track frames were heard in order", steady);
    }
    const double want_left = std::cos(std::numbers::pi / 8) / std::sqrt(2.0);
    const double want_right = std::sin(std::numbers::pi / 8) / std::sqrt(2.0);
    const double rms_left = std::sqrt(sum_left / static_cast<double>(steady));
    const double rms_right = std::sqrt(sum_right / static_cast<double>(steady));
    if (std::abs(rms_left - want_left) > 0.01 * want_left ||
        std::abs(rms_right - want_right) > 0.01 * want_right) {
        return fmt::format("RMS ({}, {}), expected ({}, {})", rms_left, rms_right, want_left,
                           want_right);
    }
    return {};
}

TEST(SdlBackend, DiskDriverWritesTheRampedMix) {
    const test_support::ScratchFolder scratch;
    const std::vector<float> cosine = cosine_second();
    const std::pair<float, float> gains = playback::pan_gains(1.0f, -0.5f);
    // A thread held back for long enough can still leave a recording that
    // proves little (most of the track skipped), so a poor run is tried again.
    std::string fault;
    for (int run = 0; run < 3; ++run) {
        const auto raw = scratch / fmt::format("out{}.raw", run);
        fault = recording_fault(record_through_disk(raw, cosine, gains), cosine, gains);
        if (fault.empty()) {
            break;
        }
    }
    EXPECT_EQ(fault, "");
}

TEST(SdlBackend, NoDriverMeansNoDefaultDeviceAndFileDriversAreNotOffered) {
    set_env("SDL_AUDIODRIVER", "nosuch");
    auto backend = std::make_shared<SdlBackend>();
    const auto player = AuditionPlayer::open(backend, {"default", ""});
    ASSERT_FALSE(player);
    EXPECT_EQ(player.error().display(), "no default audio output device");

    const std::vector<std::string> hosts = playback::available_output_hosts(*backend);
    ASSERT_FALSE(hosts.empty());
    EXPECT_EQ(hosts.front(), "default");
    EXPECT_EQ(std::count(hosts.begin(), hosts.end(), "disk"), 0);
    EXPECT_EQ(std::count(hosts.begin(), hosts.end(), "dummy"), 0);
    EXPECT_TRUE(playback::available_output_devices(*backend, "default").empty());
}

}  // namespace
}  // namespace velmora::playback_sdl
