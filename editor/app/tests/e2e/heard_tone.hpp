#pragma once

// What the sound card hears of a session: the PulseAudio null sink's monitor
// recorded with parec while the song plays from its start, and which of a
// few tones (reference takes of one pitch each) the recording carries most.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "session_fixture.hpp"
#include "stem_pitch.hpp"
#include "velmora/base/fs.hpp"

namespace velmora::app::session {

inline constexpr double kMonitorRate = 48000.0;

// A mono 48 kHz WAV file of a sine at `hz`, `seconds` long, a quarter of
// full scale.
inline fs::path tone_wav(const fs::path& folder, std::string_view name, double hz, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * kMonitorRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.25F * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz *
                                                         static_cast<double>(i) / kMonitorRate));
    }
    fs::path path = folder / name;
    EXPECT_TRUE(store::write_pcm_wav(path, samples, 1).has_value()) << path;
    return path;
}

// Plays the song of `program` from its start until playing stops by itself (at
// the end of the song or of its longest audio), recording the null sink for
// `seconds`; answers the tone of `tones` the recording carries most, 0 when
// nothing was heard.
inline double heard_tone(const ui_testing::SessionProgram& program, const fs::path& folder,
                         std::initializer_list<double> tones, int seconds = 9) {
    static int recordings = 0;
    const fs::path raw = folder / fmt::format("heard{}.f32", ++recordings);
    const std::string command = fmt::format(
        "timeout {} parec --device=test_null.monitor --format=float32le "
        "--rate=48000 --channels=1 > {} 2> {}.err",
        seconds, raw.string(), raw.string());
    program.key(chord_keys(settings::KeyAction::SeekStart));
    auto recording =
        std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    // parec's stream is open before the first frame plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program.key(chord_keys(settings::KeyAction::PlayPause));
    auto playing = program.wait_probe(
        "action_bar.play", [](const ui_testing::ProbeRecord& r) { return r.text != "Play"; },
        std::chrono::seconds(10));
    EXPECT_TRUE(playing.has_value()) << playing.error();
    auto stopped = program.wait_probe(
        "action_bar.play", [](const ui_testing::ProbeRecord& r) { return r.text == "Play"; },
        std::chrono::seconds(30));
    EXPECT_TRUE(stopped.has_value()) << stopped.error();
    (void)recording.get();
    const std::string bytes = base::read_file(raw).value_or(std::string());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    EXPECT_GT(samples.size(), 48000U) << ui_testing::read_text(fs::path(raw.string() + ".err"));
    double best = 0.0;
    double best_power = 1e-6;
    for (const double hz : tones) {
        if (const double power = tone_power(std::span<const float>(samples), kMonitorRate, hz);
            power > best_power) {
            best_power = power;
            best = hz;
        }
    }
    return best;
}

}  // namespace velmora::app::session
