// A singer's first song in the editor program: a MIDI file of our own tune
// (made by abc2midi) imported through the import dialog, Vietnamese lyrics
// typed into the lyrics panel, a bake through the real engine on the test
// voice, playback to the end on the sound card with the meter lit, and the
// voice exported as a WAV whose pitch per note is the tune's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "session_fixture.hpp"
#include "stem_pitch.hpp"
#include "velmora/main_window/action_bar.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/store/audio.hpp"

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

class SessionWriteAndSing : public SessionFixture {};

TEST_F(SessionWriteAndSing, ImportTypeBakePlayAndExport) {
    const fs::path mid = abc_midi(kTune, "tune");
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
    ASSERT_NO_FATAL_FAILURE(play_to_the_end(0));
    const score::ScoreDocument& doc = baked->document;
    auto at_end = program->probe("action_bar.time");
    ASSERT_TRUE(at_end.has_value());
    EXPECT_EQ(at_end->text, main_window::playhead_time_text(doc.tick_to_seconds(doc.max_tick())));

    // The voice exported: it sings the whole song and ends within a beat of
    // its last note, where the last phone fades, each note at its key.
    store::DecodedWav wav;
    ASSERT_NO_FATAL_FAILURE(export_active_stem(wav));
    const double song_seconds = 8 * kBeatSeconds;
    const double seconds = double(wav.samples.size()) / wav.sample_rate;
    EXPECT_GE(seconds, song_seconds);
    EXPECT_LE(seconds, song_seconds + kBeatSeconds + 0.01);
    std::vector<SungNote> sung;
    double start = 0.0;
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        sung.push_back(
            {.start_seconds = start, .seconds = kBeats[i] * kBeatSeconds, .key = kKeys[i]});
        start += sung.back().seconds;
    }
    expect_sung_pitches(wav, sung, 0.01);
}

}  // namespace
}  // namespace velmora::app::session
