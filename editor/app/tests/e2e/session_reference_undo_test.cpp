// A singer's reference recording deleted and brought back in the editor
// program: a saved song of one voice, a recording imported as voice 2
// (stored in the project and the workspace), its card's "Delete voice", then
// Ctrl+Z. The recording stays in both files, so the undone voice sings it
// again: the bake hands it to the player, the save keeps it, and the project
// started again holds it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "session_fixture.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::app::session {
namespace {

constexpr std::string_view kTune =
    "X:1\n"
    "T:Velmora take\n"
    "M:4/4\n"
    "L:1/4\n"
    "Q:1/4=120\n"
    "K:C\n"
    "C D |\n"
    "w: la la\n";

// The reference clips' tracks of a project file.
std::vector<std::string> reference_tracks(const fs::path& path) {
    std::vector<std::string> tracks;
    auto store = store::ProjectStore::open_existing(path);
    EXPECT_TRUE(store.has_value()) << path;
    if (!store) {
        return tracks;
    }
    auto entries = store->audio_entries_by_role(store::AudioRole::Reference);
    EXPECT_TRUE(entries.has_value()) << path;
    for (const store::AudioEntry& entry : entries.value_or(std::vector<store::AudioEntry>{})) {
        tracks.push_back(entry.track_id);
    }
    return tracks;
}

using SessionReferenceUndo = SessionFixture;

TEST_F(SessionReferenceUndo, AnUndoneDeleteVoiceSingsItsRecordingAgain) {
    const fs::path mid = abc_midi(kTune, "tune");
    // One second of a quiet 220 Hz tone, mono at 48 kHz.
    std::vector<float> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.25F * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * double(i) / 48000.0));
    }
    const fs::path take = folder / "take.wav";
    ASSERT_TRUE(store::write_pcm_wav(take, tone, 1).has_value());

    start();
    expect_status("Loaded demo", 10s);
    zenity.answer(mid.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_score", "import_export"));
    ASSERT_NO_FATAL_FAILURE(click("import.import"));
    ASSERT_NO_FATAL_FAILURE(expect_status("Imported " + mid.string(), 30s));
    const fs::path song = folder / "song.velmora";
    zenity.answer(song.string());
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));

    zenity.answer(take.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_reference", "import_export"));
    // The sound cache loaded after it says its own text at once.
    auto card = program->wait_probe(
        "card.1.portrait", [](const ui_testing::ProbeRecord&) { return true; }, 30s);
    ASSERT_TRUE(card.has_value()) << card.error();
    ASSERT_NO_FATAL_FAILURE(wait_idle());
    const std::vector<std::string> voice_2{"voice-2"};
    for (const fs::path& file : {song, workspace()}) {
        EXPECT_EQ(reference_tracks(file), voice_2) << file;
    }

    // The card's menu, by a secondary click on its portrait.
    auto portrait = program->wait_probe(
        "card.1.portrait", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
    ASSERT_TRUE(portrait.has_value()) << portrait.error();
    (void)ui_testing::command_output(
        fmt::format("xdotool mousemove --window {0} {1} {2} sleep 0.2 click 3", program->window(),
                    std::lround(portrait->x + 0.5F * portrait->w),
                    std::lround(portrait->y + 0.5F * portrait->h)));
    ASSERT_NO_FATAL_FAILURE(click("menu.delete"));
    auto gone = program->wait_gone("card.1.portrait", 10s);
    ASSERT_TRUE(gone.has_value()) << gone.error();
    ASSERT_NO_FATAL_FAILURE(wait_idle());
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 10s));
    for (const fs::path& file : {song, workspace()}) {
        EXPECT_EQ(reference_tracks(file), voice_2) << "kept for the undo: " << file;
    }

    program->key(chord_keys(settings::KeyAction::Undo));
    portrait = program->wait_probe(
        "card.1.portrait", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
    ASSERT_TRUE(portrait.has_value()) << portrait.error();
    // The previews the undo starts end before the bake, whose text stays.
    ASSERT_NO_FATAL_FAILURE(wait_idle());

    // Voice 1's stem and voice 2's recording, with nothing missing.
    program->key(chord_keys(settings::KeyAction::Bake));
    ASSERT_NO_FATAL_FAILURE(expect_status("2 audition stem(s) ready", kBakeLimit));
    EXPECT_FALSE(program->probe("status.save_warning").has_value());
    ASSERT_NO_FATAL_FAILURE(wait_idle());

    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    ASSERT_NO_FATAL_FAILURE(wait_idle());
    EXPECT_FALSE(program->probe("status.save_warning").has_value());
    for (const fs::path& file : {song, workspace()}) {
        EXPECT_EQ(reference_tracks(file), voice_2) << file;
    }
    auto saved = project::open(song);
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    EXPECT_TRUE(saved->document.casts.at(1).is_reference_audio());

    // Started again on the project: its voice 2 is the recording.
    program.reset();
    start({song.string()});
    auto again = program->wait_probe(
        "card.1.portrait", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(reference_tracks(song), voice_2);
}

}  // namespace
}  // namespace velmora::app::session
