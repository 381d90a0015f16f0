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
    std::vector<float> samples(2 * kRate);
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

// What is wrong with a recording, or nothing. It must hold, in order: leading
// silence; 128 frames of the mix × (k + 1) / 128; the mix itself, whose
// per-side RMS is within 1 % of the pan law's, up to the last track frame
// written; at most a 128-frame fade to 0 (the playback thread may stop
// playback before the device took the last buffer); then exact zeros.
std::string recording_fault(const std::vector<float>& out, const std::vector<float>& cosine,
                            std::pair<float, float> gains) {
    const auto [gain_left, gain_right] = gains;
    const std::size_t frames = out.size() / 2;
    const auto left = [&](std::size_t j) { return out[2 * j]; };
    const auto right = [&](std::size_t j) { return out[2 * j + 1]; };
    const auto near = [](float a, float b) {
        return std::abs(a - b) <= 4 * std::numeric_limits<float>::epsilon() * std::abs(b);
    };

    std::size_t first = 0;
    while (first < frames && left(first) == 0.0f && right(first) == 0.0f) {
        ++first;
    }
    if (first + 128 >= frames) {
        return "no sound was written";
    }
    for (std::size_t k = 0; k < 128; ++k) {
        const float ramp = static_cast<float>(k + 1) / 128.0f;
        if (!near(left(first + k), ramp * (cosine[2 * k] * gain_left)) ||
            !near(right(first + k), ramp * (cosine[2 * k + 1] * gain_right))) {
            return fmt::format("the fade-in differs at its frame {}", k);
        }
    }

    std::size_t last = 128;
    while (last < kRate && first + last < frames &&
           left(first + last) == cosine[2 * last] * gain_left &&
           right(first + last) == cosine[2 * last + 1] * gain_right) {
        ++last;
    }
    if (last <= kRate / 2) {
        return fmt::format("the mix broke off at track frame {}", last);
    }
    double sum_left = 0.0;
    double sum_right = 0.0;
    for (std::size_t k = 128; k < last; ++k) {
        sum_left += static_cast<double>(left(first + k)) * left(first + k);
        sum_right += static_cast<double>(right(first + k)) * right(first + k);
    }
    const auto steady = static_cast<double>(last - 128);
    const double want_left = std::cos(std::numbers::pi / 8) / std::sqrt(2.0);
    const double want_right = std::sin(std::numbers::pi / 8) / std::sqrt(2.0);
    const double rms_left = std::sqrt(sum_left / steady);
    const double rms_right = std::sqrt(sum_right / steady);
    if (std::abs(rms_left - want_left) > 0.01 * want_left ||
        std::abs(rms_right - want_right) > 0.01 * want_right) {
        return fmt::format("RMS ({}, {}), expected ({}, {})", rms_left, rms_right, want_left,
                           want_right);
    }

    const std::size_t fade_end = first + last + 128;
    for (std::size_t j = first + last; j < std::min(fade_end, frames); ++j) {
        if (std::abs(left(j)) > std::abs(left(j - 1)) ||
            std::abs(right(j)) > std::abs(right(j - 1))) {
            return fmt::format("frame {} after the track grows louder", j - first - last);
        }
    }
    for (std::size_t j = fade_end; j < frames; ++j) {
        if (left(j) != 0.0f || right(j) != 0.0f) {
            return fmt::format("frame {} after the fade is not silent", j - fade_end);
        }
    }
    return {};
}

TEST(SdlBackend, DiskDriverWritesTheRampedMix) {
    const test_support::ScratchFolder scratch;
    const std::vector<float> cosine = cosine_second();
    const std::pair<float, float> gains = playback::pan_gains(1.0f, -0.5f);
    // A busy machine can hold the playback thread or SDL's thread back by
    // more than the player tolerates, which it answers with a jump; a fault
    // of the player shows in every run, so a disturbed run is tried again.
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
