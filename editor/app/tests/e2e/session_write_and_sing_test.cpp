// A singer's first song in the editor program: a MIDI file of our own tune
// (made by abc2midi) imported through the import dialog, Vietnamese lyrics
// typed into the lyrics panel, a bake through the real engine on the test
// voice, playback to the end on the sound card with the meter lit, and the
// voice exported as a WAV whose pitch per note is the tune's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "session_fixture.hpp"
#include "velmora/main_window/action_bar.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/voice_rail/meter.hpp"

namespace velmora::app::session {
namespace {

// Our own tune at 100 crotchets a minute: seven notes, the last a minim.
constexpr std::string_view kTune =
    "X:1\n"
    "T:Velmora session tune\n"
    "M:4/4\n"
    "L:1/4\n"
    "Q:1/4=100\n"
    "K:C\n"
    "C D E G | A G E2 |\n";
constexpr int kKeys[] = {60, 62, 64, 67, 69, 67, 64};
constexpr double kBeats[] = {1, 1, 1, 1, 1, 1, 2};
constexpr double kBeatSeconds = 0.6;
// One syllable a note.
constexpr std::string_view kLyrics = "trăng sáng trên đồi cao vời vợi";

double key_hz(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// The frequency in [lo, hi] Hz of the largest DFT magnitude of `x` (Hann
// windowed, Goertzel's recurrence), on a 2 Hz grid refined to 0.1 Hz
// around the best.
double dft_peak(std::span<const float> x, double rate, double lo, double hi) {
    std::vector<double> windowed(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        windowed[n] =
            x[n] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / double(x.size())));
    }
    const auto magnitude = [&](double f) {
        const double k = 2.0 * std::cos(2.0 * std::numbers::pi * f / rate);
        double s1 = 0.0;
        double s2 = 0.0;
        for (const double v : windowed) {
            const double s = v + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    };
    double best = lo;
    double best_m = -1.0;
    const auto search = [&](double from, double to, double step) {
        for (double f = from; f <= to; f += step) {
            if (const double m = magnitude(f); m > best_m) {
                best_m = m;
                best = f;
            }
        }
    };
    search(lo, hi, 2.0);
    search(best - 2.0, best + 2.0, 0.1);
    return best;
}

class SessionWriteAndSing : public SessionFixture {
  protected:
    // The tune as a MIDI file, made by abc2midi.
    fs::path tune_midi() const {
        const fs::path abc = folder / "tune.abc";
        std::ofstream(abc) << kTune;
        fs::path mid = folder / "tune.mid";
        const std::string command = "abc2midi " + abc.string() + " -o " + mid.string() + " > " +
                                    (folder / "abc2midi.txt").string() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0)
            << ui_testing::read_text(folder / "abc2midi.txt");
        EXPECT_TRUE(fs::is_regular_file(mid));
        return mid;
    }
};

TEST_F(SessionWriteAndSing, ImportTypeBakePlayAndExport) {
    const fs::path mid = tune_midi();
    start();
    expect_status("Loaded demo", 10s);

    // File › Import / export › Import score…, the file chosen in the dialog,
    // then the import dialog's Import.
    zenity.answer(mid.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_score", "import_export"));
    ASSERT_NO_FATAL_FAILURE(click("import.import"));
    auto imported = program->wait_text("status.summary", "7 notes", 30s);
    ASSERT_TRUE(imported.has_value()) << imported.error();

    // The lyrics, typed over the panel's text, filled from the first note.
    // Every note gets its own syllable, the tune's legato notes too.
    click("lyrics.fill_every_note");
    click("lyrics.clear");
    auto cleared = program->wait_probe(
        "lyrics.text", [](const ui_testing::ProbeRecord& r) { return r.text == ""; }, 10s);
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    click("lyrics.text");
    ASSERT_NO_FATAL_FAILURE(type_into("lyrics.text", kLyrics));
    click("lyrics.fill_start");

    // The bake through the engine: a stem of the one voice.
    program->key(chord_keys(settings::KeyAction::Bake));
    auto baked_now = program->wait_gone("status.stale", kBakeLimit);
    ASSERT_TRUE(baked_now.has_value()) << baked_now.error();

    // The baked song in the workspace project holds the tune and the lyrics.
    auto baked = project::open(workspace());
    ASSERT_TRUE(baked.has_value()) << baked.error().display();
    std::vector<score::Note> notes = baked->document.notes;
    std::ranges::sort(notes, {}, &score::Note::start_tick);
    ASSERT_EQ(notes.size(), std::size(kKeys));
    std::vector<std::string> words;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].midi, kKeys[i]) << i;
        words.push_back(notes[i].lyric.value_or("(none)"));
    }
    EXPECT_EQ(words,
              (std::vector<std::string>{"trăng", "sáng", "trên", "đồi", "cao", "vời", "vợi"}));

    // Playback to the end of the timeline (at least four bars): the
    // playhead moves, the meter lights, and the transport stops by itself.
    const auto idle = program->probe("action_bar.time");
    ASSERT_TRUE(idle.has_value());
    auto meter = program->probe("card.0.meter");
    ASSERT_TRUE(meter.has_value());
    const foundation::Rect bottom = voice_rail::segment_rect(meter->rect(), 0);
    const auto bottom_pixel = [&](const image::RgbaImage& picture) {
        return ui_testing::pixel_at(picture, int(bottom.centre().x), int(bottom.centre().y));
    };
    auto silent = program->screenshot(folder / "silent.png");
    ASSERT_TRUE(silent.has_value()) << silent.error();
    // The unlit segment, blended over the strip.
    const foundation::Rgba dark = bottom_pixel(*silent);
    program->key(chord_keys(settings::KeyAction::PlayPause));
    auto moving = program->wait_probe(
        "action_bar.time",
        [&](const ui_testing::ProbeRecord& r) { return r.text && r.text != idle->text; }, 10s);
    ASSERT_TRUE(moving.has_value()) << moving.error();
    bool lit = false;
    for (int shot = 0; shot < 20 && !lit; ++shot) {
        auto picture = program->screenshot(folder / "playing.png");
        ASSERT_TRUE(picture.has_value()) << picture.error();
        const foundation::Rgba now = bottom_pixel(*picture);
        lit = std::abs(int{now.r} - int{dark.r}) + std::abs(int{now.g} - int{dark.g}) +
                  std::abs(int{now.b} - int{dark.b}) >
              60;
    }
    EXPECT_TRUE(lit) << "the meter stayed dark while the song played";
    expect_status("Playback finished", 30s);
    const score::ScoreDocument& doc = baked->document;
    auto at_end = program->probe("action_bar.time");
    ASSERT_TRUE(at_end.has_value());
    EXPECT_EQ(at_end->text, main_window::playhead_time_text(doc.tick_to_seconds(doc.max_tick())));

    // The voice exported into a folder chosen in the dialog.
    const fs::path out = folder / "export";
    fs::create_directories(out);
    zenity.answer((out / "voice.wav").string());
    menu("file", "export_active_stem", "import_export");
    ASSERT_NO_FATAL_FAILURE(expect_status("Exported 1 mono voice stem(s)", kBakeLimit));
    std::vector<fs::path> wavs;
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().extension() == ".wav") {
            wavs.push_back(entry.path());
        }
    }
    ASSERT_EQ(wavs.size(), 1u);
    auto wav = store::decode_wav(wavs[0]);
    ASSERT_TRUE(wav.has_value()) << wav.error().display();
    ASSERT_EQ(wav->channels, 1);
    const double rate = wav->sample_rate;
    // The voice sings the whole song and ends within a beat of its last
    // note, where the last phone fades.
    const double song_seconds = 8 * kBeatSeconds;
    EXPECT_GE(double(wav->samples.size()) / rate, song_seconds);
    EXPECT_LE(double(wav->samples.size()) / rate, song_seconds + kBeatSeconds + 0.01);

    double start = 0.0;
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        const double length = kBeats[i] * kBeatSeconds;
        // The middle half of the note, clear of its consonants and of the
        // glides into its neighbours.
        const auto first = std::size_t((start + 0.25 * length) * rate);
        const auto count = std::size_t(0.5 * length * rate);
        ASSERT_LE(first + count, wav->samples.size()) << i;
        const double want = key_hz(kKeys[i]);
        const double got =
            dft_peak(std::span(wav->samples).subspan(first, count), rate, 100.0, 1000.0);
        EXPECT_NEAR(got / want, 1.0, 0.01)
            << "note " << i << ": " << got << " Hz for key " << kKeys[i];
        start += length;
    }
}

}  // namespace
}  // namespace velmora::app::session
