#include "velmora/playback_sdl/sdl_backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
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

TEST(SdlBackend, DiskDriverWritesTheRampedMix) {
    const test_support::ScratchFolder scratch;
    const std::filesystem::path raw = scratch / "out.raw";
    set_env("SDL_AUDIODRIVER", "disk");
    set_env("SDL_DISKAUDIOFILE", raw.string());
    set_env("SDL_AUDIO_SAMPLES", "256");

    const std::vector<float> cosine = cosine_second();
    const auto [gain_left, gain_right] = playback::pan_gains(1.0f, -0.5f);
    {
        auto player = AuditionPlayer::open(std::make_shared<SdlBackend>(), {"default", ""});
        ASSERT_TRUE(player) << player.error().display();
        ASSERT_EQ(player->sample_rate(), kRate);
        player->set_mix_params(mix_of("voice-1", {gain_left, gain_right}));
        player->set_tracks({TrackBuffer{
            "voice-1", std::make_shared<const std::vector<float>>(cosine), 2, kRate, 0}});
        ASSERT_TRUE(
            within(std::chrono::seconds(10), [&] { return player->buffer_frames() == kRate; }));
        // Frame 0 is due a little ahead, so that a device thread that is slow to
        // take its first buffer on a busy machine is not counted as lagging.
        player->play_from(0, Clock::now() + std::chrono::milliseconds(100));
        ASSERT_TRUE(within(std::chrono::seconds(10),
                           [&] { return !player->playing() && player->position() == kRate; }));
    }

    std::ifstream in(raw, std::ios::binary);
    std::vector<float> out;
    for (float value = 0; in.read(reinterpret_cast<char*>(&value), sizeof value);) {
        out.push_back(value);
    }
    const std::size_t frames = out.size() / 2;
    const auto left = [&](std::size_t j) { return out[2 * j]; };
    const auto right = [&](std::size_t j) { return out[2 * j + 1]; };

    // 1. Leading silence up to the first sound.
    std::size_t first = 0;
    while (first < frames && left(first) == 0.0f && right(first) == 0.0f) {
        ++first;
    }
    ASSERT_LT(first + 128, frames) << "no sound was written";

    // 2. The fade-in: 128 frames of the mix × (k + 1) / 128.
    for (std::size_t k = 0; k < 128; ++k) {
        const float ramp = static_cast<float>(k + 1) / 128.0f;
        ASSERT_FLOAT_EQ(left(first + k), ramp * (cosine[2 * k] * gain_left)) << k;
        ASSERT_FLOAT_EQ(right(first + k), ramp * (cosine[2 * k + 1] * gain_right)) << k;
    }

    // 3. The steady part is the mix, up to the last track frame written.
    std::size_t last = 128;
    while (last < kRate && first + last < frames &&
           left(first + last) == cosine[2 * last] * gain_left &&
           right(first + last) == cosine[2 * last + 1] * gain_right) {
        ++last;
    }
    ASSERT_GT(last, kRate / 2) << "the mix broke off at track frame " << last;
    double sum_left = 0.0;
    double sum_right = 0.0;
    for (std::size_t k = 128; k < last; ++k) {
        sum_left += static_cast<double>(left(first + k)) * left(first + k);
        sum_right += static_cast<double>(right(first + k)) * right(first + k);
    }
    const auto steady = static_cast<double>(last - 128);
    const double pi_8 = std::numbers::pi / 8;
    EXPECT_NEAR(std::sqrt(sum_left / steady), std::cos(pi_8) / std::sqrt(2.0),
                0.01 * std::cos(pi_8) / std::sqrt(2.0));
    EXPECT_NEAR(std::sqrt(sum_right / steady), std::sin(pi_8) / std::sqrt(2.0),
                0.01 * std::sin(pi_8) / std::sqrt(2.0));

    // 4. At most a 128-frame fade to 0 (when the thread stops playback before
    // the device took the last buffer), then exact zeros.
    const std::size_t fade_end = first + last + 128;
    for (std::size_t j = first + last; j < std::min(fade_end, frames); ++j) {
        ASSERT_LE(std::abs(left(j)), std::abs(left(j - 1))) << j;
        ASSERT_LE(std::abs(right(j)), std::abs(right(j - 1))) << j;
    }
    for (std::size_t j = fade_end; j < frames; ++j) {
        ASSERT_EQ(left(j), 0.0f) << j;
        ASSERT_EQ(right(j), 0.0f) << j;
    }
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
