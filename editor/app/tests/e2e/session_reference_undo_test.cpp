// A singer's reference recordings taken back and brought back in the editor
// program. A saved song of one voice, a recording imported as voice 2
// (stored in the project, never in the workspace), its card's "Delete
// voice", then Ctrl+Z: the recording stays, so the undone voice sings it
// again, the save keeps it, and the project started again holds it. An
// import is an undo step of its own: Ctrl+Z after it takes the imported
// voice away (the deletion before it stays), Ctrl+Shift+Z brings it back
// singing, and only a save after an edit that cleared Redo removes its take.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "heard_tone.hpp"
#include "session_fixture.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::app::session {
namespace {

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

class SessionReferenceUndo : public SessionFixture {
  protected:
    // The tune imported over the demo and saved as `song`.
    void save_the_tune(const fs::path& song) {
        const fs::path mid = abc_midi(kTwoNoteTune, "tune");
        start();
        expect_status("Loaded demo", 10s);
        ASSERT_NO_FATAL_FAILURE(import_score(mid, " 2 notes"));
        zenity.answer(song.string());
        program->key(chord_keys(settings::KeyAction::Save));
        ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    }

    // "Delete voice" from the menu of the card of `channel`, opened by a
    // secondary click on its portrait. On a loaded machine the menu may
    // still move after a quarter second without a frame, so a deletion the
    // click did not make is asked for again.
    void delete_voice(int channel) const {
        const std::string name = "card." + std::to_string(channel) + ".portrait";
        bool gone = false;
        for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
            if (!program->probe("menu.delete")) {
                auto portrait = program->wait_probe(
                    name, [](const ui_testing::ProbeRecord&) { return true; }, 10s);
                ASSERT_TRUE(portrait.has_value()) << portrait.error();
                (void)ui_testing::command_output(
                    fmt::format("xdotool mousemove --window {0} {1} {2} sleep 0.2 click 3",
                                program->window(), std::lround(portrait->x + 0.5F * portrait->w),
                                std::lround(portrait->y + 0.5F * portrait->h)));
            }
            ASSERT_NO_FATAL_FAILURE(click("menu.delete"));
            gone = program->wait_gone(name, 10s).has_value();
        }
        ASSERT_TRUE(gone) << name << " stayed";
        ASSERT_NO_FATAL_FAILURE(wait_idle());
    }
};

TEST_F(SessionReferenceUndo, AnUndoneDeleteVoiceSingsItsRecordingAgain) {
    // One second of a quiet 220 Hz tone, mono at 48 kHz.
    const fs::path take = tone_wav(folder.path(), "take.wav", 220.0, 1.0);
    const fs::path song = folder / "song.velmora";
    ASSERT_NO_FATAL_FAILURE(save_the_tune(song));

    zenity.answer(take.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_reference", "import_export"));
    // The sound cache loaded after it says its own text at once.
    auto card = program->wait_probe(
        "card.1.portrait", [](const ui_testing::ProbeRecord&) { return true; }, 30s);
    ASSERT_TRUE(card.has_value()) << card.error();
    ASSERT_NO_FATAL_FAILURE(wait_idle());
    const std::vector<std::string> voice_2{"voice-2"};
    EXPECT_EQ(reference_tracks(song), voice_2);
    EXPECT_TRUE(reference_tracks(workspace()).empty());

    ASSERT_NO_FATAL_FAILURE(delete_voice(1));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 10s));
    EXPECT_EQ(reference_tracks(song), voice_2) << "kept for the undo";

    program->key(chord_keys(settings::KeyAction::Undo));
    ASSERT_NO_FATAL_FAILURE(expect_card(1, true));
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
    EXPECT_EQ(reference_tracks(song), voice_2);
    EXPECT_TRUE(reference_tracks(workspace()).empty());
    auto saved = project::open(song);
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    EXPECT_TRUE(saved->document.casts.at(1).is_reference_audio());

    // Started again on the project: its voice 2 is the recording.
    ASSERT_NO_FATAL_FAILURE(start_on_voice_2_of(song));
    EXPECT_EQ(reference_tracks(song), voice_2);
}

// Import take 1 (Voice 2), Delete voice, import take 2 (Voice 3), then
// Undo, Redo, Undo, an edit and Save: after each step, the voices on the
// rail, whether the window shows unsaved edits, and the takes the project
// holds (the workspace holds none). The first Undo takes back the import
// as its own step, the deletion before it staying; Redo brings the voice
// back singing take 2; the last Save removes take 2 only after the edit
// cleared Redo, the singer's own choice, while take 1 stays for the undo
// step that casts it still.
TEST_F(SessionReferenceUndo, AnImportIsAnUndoStepOfItsOwn) {
    const fs::path song = folder / "song.velmora";
    ASSERT_NO_FATAL_FAILURE(save_the_tune(song));
    const fs::path take_1 = tone_wav(folder.path(), "take1.wav", 440.0, 1.0);
    const fs::path take_2 = tone_wav(folder.path(), "take2.wav", 880.0, 2.0);
    const std::vector<std::string> one{"voice-2"};
    const std::vector<std::string> both{"voice-2", "voice-3"};
    const auto check = [&](std::string_view step, bool voice_2, bool voice_3,
                           const std::vector<std::string>& takes, bool unsaved) {
        SCOPED_TRACE(step);
        ASSERT_NO_FATAL_FAILURE(expect_card(1, voice_2));
        ASSERT_NO_FATAL_FAILURE(expect_card(2, voice_3));
        ASSERT_NO_FATAL_FAILURE(wait_idle());
        ASSERT_NO_FATAL_FAILURE(
            expect_title(main_window::window_title(song.filename().string(), unsaved), 10s));
        EXPECT_EQ(reference_tracks(song), takes);
        EXPECT_TRUE(reference_tracks(workspace()).empty());
    };

    zenity.answer(take_1.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_reference", "import_export"));
    ASSERT_NO_FATAL_FAILURE(check("import take 1", true, false, one, false));
    ASSERT_NO_FATAL_FAILURE(delete_voice(1));
    ASSERT_NO_FATAL_FAILURE(check("delete voice 2", false, false, one, false));
    zenity.answer(take_2.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_reference", "import_export"));
    ASSERT_NO_FATAL_FAILURE(expect_status("on Voice 3", 30s));
    ASSERT_NO_FATAL_FAILURE(check("import take 2", false, true, both, false));

    program->key(chord_keys(settings::KeyAction::Undo));
    ASSERT_NO_FATAL_FAILURE(check("undo: the import goes", false, false, both, true));

    program->key(chord_keys(settings::KeyAction::Redo));
    ASSERT_NO_FATAL_FAILURE(check("redo: the import is back", false, true, both, true));
    program->key(chord_keys(settings::KeyAction::Bake));
    ASSERT_NO_FATAL_FAILURE(expect_status("2 audition stem(s) ready", kBakeLimit));
    EXPECT_FALSE(program->probe("status.save_warning").has_value());
    ASSERT_NO_FATAL_FAILURE(wait_idle());
    EXPECT_EQ(heard_tone(*program, folder.path(), {440.0, 880.0}, 5), 880.0);

    program->key(chord_keys(settings::KeyAction::Undo));
    ASSERT_NO_FATAL_FAILURE(check("undo again", false, false, both, true));

    // An edit clears Redo: the voice can no longer come back.
    click("ruler");
    program->key(chord_keys(settings::KeyAction::SelectAll));
    program->key(chord_keys(settings::KeyAction::Delete));
    auto emptied = program->wait_text("status.summary", "0 notes", 10s);
    ASSERT_TRUE(emptied.has_value()) << emptied.error();
    ASSERT_NO_FATAL_FAILURE(check("an edit", false, false, both, true));

    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(check("save", false, false, one, false));
    EXPECT_FALSE(program->probe("status.save_warning").has_value());
}

}  // namespace
}  // namespace velmora::app::session
