// Two songs of one data folder, each with its own recorded take on Voice 2
// (4 s at 440 Hz and 6 s at 880 Hz), in the editor program: each bake sings
// the take of the project that is open, whatever the other project's saves,
// imports and compactions did to the shared workspace, and so does a fresh
// data folder opening one of them. A Save As carries a project's takes into
// the file it writes, a new one or another project's, whose own take goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "heard_tone.hpp"
#include "session_fixture.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::app::session {
namespace {

constexpr double kLowHz = 440.0;
constexpr double kHighHz = 880.0;
constexpr double kThirdHz = 660.0;

// The reference clips of a project file as sqlite3 lists them, one
// "track|frames|audio id" a clip in storage order.
std::string reference_rows(const fs::path& path) {
    return ui_testing::command_output(
        "sqlite3 " + path.string() +
        " \"SELECT track_id, frames, audio_id FROM audio_track WHERE role = 'reference' "
        "ORDER BY rowid\" 2>&1");
}

// The snapshot a project file's head names as committed.
std::string committed_head(const fs::path& path) {
    return ui_testing::command_output("sqlite3 " + path.string() +
                                      " 'SELECT committed_snapshot_id FROM project_head' 2>&1");
}

class SessionReferenceSongs : public SessionFixture {
  protected:
    // A song of the tune saved as `song`, with `take` imported onto its
    // Voice 2; the first one over the demo, each later one after File › New.
    void make_song(const fs::path& song, const fs::path& take, bool first) {
        if (!first) {
            program->key(chord_keys(settings::KeyAction::New));
            ASSERT_NO_FATAL_FAILURE(expect_status("New project", 10s));
        }
        ASSERT_NO_FATAL_FAILURE(import_score(tune_, " 2 notes"));
        zenity.answer(song.string());
        program->key(chord_keys(settings::KeyAction::Save));
        ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
        ASSERT_NO_FATAL_FAILURE(import_take(take, 1));
        ASSERT_NO_FATAL_FAILURE(expect_title(song, 10s));
    }

    // A recording imported through the menu, shown as the card of `channel`.
    void import_take(const fs::path& take, int channel) {
        zenity.answer(take.string());
        ASSERT_NO_FATAL_FAILURE(menu("file", "import_reference", "import_export"));
        ASSERT_NO_FATAL_FAILURE(expect_card(channel, true));
        ASSERT_NO_FATAL_FAILURE(wait_idle());
    }

    void open_song(const fs::path& song) {
        zenity.answer(song.string());
        program->key(chord_keys(settings::KeyAction::Open));
        ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
        ASSERT_NO_FATAL_FAILURE(wait_idle());
    }

    void save_as(const fs::path& song) {
        zenity.answer(song.string());
        program->key(chord_keys(settings::KeyAction::SaveAs));
        ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
        ASSERT_NO_FATAL_FAILURE(wait_idle());
        EXPECT_FALSE(program->probe("status.save_warning").has_value())
            << program->probe("status.save_warning")->text.value_or("");
    }

    // Bakes Voice 1 and the recording beside it, with nothing missing, and
    // answers the take the song then sings.
    double bake_and_hear() {
        program->key(chord_keys(settings::KeyAction::Bake));
        [&] { ASSERT_NO_FATAL_FAILURE(expect_status("2 audition stem(s) ready", kBakeLimit)); }();
        const auto warning = program->probe("status.save_warning");
        EXPECT_FALSE(warning.has_value()) << warning->text.value_or("");
        [&] { ASSERT_NO_FATAL_FAILURE(wait_idle()); }();
        return heard_tone(*program, folder.path(), {kLowHz, kHighHz, kThirdHz});
    }

    fs::path tune_;
    fs::path low_ = tone_wav(folder.path(), "low.wav", kLowHz, 4.0);
    fs::path high_ = tone_wav(folder.path(), "high.wav", kHighHz, 6.0);
    fs::path song_a_ = folder / "A.velmora";
    fs::path song_b_ = folder / "B.velmora";

    void SetUp() override {
        SessionFixture::SetUp();
        tune_ = abc_midi(kTwoNoteTune, "tune");
        start();
        expect_status("Loaded demo", 10s);
        ASSERT_NO_FATAL_FAILURE(make_song(song_a_, low_, true));
        ASSERT_NO_FATAL_FAILURE(make_song(song_b_, high_, false));
    }
};

TEST_F(SessionReferenceSongs, EachSongSingsItsOwnTake) {
    const std::string a_rows = reference_rows(song_a_);
    EXPECT_NE(a_rows.find("voice-2|192000|"), std::string::npos) << a_rows;
    EXPECT_NE(reference_rows(song_b_).find("voice-2|288000|"), std::string::npos);
    EXPECT_EQ(reference_rows(workspace()), "") << "the workspace holds no take";

    ASSERT_NO_FATAL_FAILURE(open_song(song_a_));
    EXPECT_EQ(bake_and_hear(), kLowHz);

    // The other song opened and saved between, then this one compacted.
    ASSERT_NO_FATAL_FAILURE(open_song(song_b_));
    const std::string b_head = committed_head(song_b_);
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_status("Saving…", 10s));
    ASSERT_NO_FATAL_FAILURE(wait_idle());
    EXPECT_NE(committed_head(song_b_), b_head) << "saved";
    EXPECT_EQ(bake_and_hear(), kHighHz);
    ASSERT_NO_FATAL_FAILURE(open_song(song_a_));
    ASSERT_NO_FATAL_FAILURE(menu("file", "compact"));
    ASSERT_NO_FATAL_FAILURE(expect_status("Compacting project cache…", 10s));
    ASSERT_NO_FATAL_FAILURE(wait_idle());
    EXPECT_FALSE(program->probe("status.failure.0").has_value());
    EXPECT_EQ(bake_and_hear(), kLowHz);
    EXPECT_EQ(reference_rows(song_a_), a_rows);

    // Another computer: a fresh data folder opening the song.
    program.reset();
    set("VELMORA_PORTABLE_DIR", (folder / "fresh").string());
    ASSERT_NO_FATAL_FAILURE(prepare_data_folder());
    ASSERT_NO_FATAL_FAILURE(start_on_voice_2_of(song_a_));
    EXPECT_EQ(bake_and_hear(), kLowHz);
}

// Save As to a new file, a take imported there, Save As again, then Save As
// over the other song: every file written holds exactly the takes of the
// one it was saved from, the first one untouched, and the song saved over
// sings the take it was given.
TEST_F(SessionReferenceSongs, SaveAsCarriesTheTakes) {
    const std::string a_rows = reference_rows(song_a_);
    ASSERT_NO_FATAL_FAILURE(open_song(song_a_));

    const fs::path song_c = folder / "C.velmora";
    ASSERT_NO_FATAL_FAILURE(save_as(song_c));
    EXPECT_EQ(reference_rows(song_c), a_rows);
    ASSERT_NO_FATAL_FAILURE(import_take(tone_wav(folder.path(), "third.wav", kThirdHz, 2.0), 2));
    const std::string c_rows = reference_rows(song_c);
    EXPECT_NE(c_rows.find("voice-3|96000|"), std::string::npos) << c_rows;

    const fs::path song_d = folder / "D.velmora";
    ASSERT_NO_FATAL_FAILURE(save_as(song_d));
    EXPECT_EQ(reference_rows(song_d), c_rows);
    EXPECT_EQ(reference_rows(song_a_), a_rows);

    ASSERT_NO_FATAL_FAILURE(open_song(song_a_));
    ASSERT_NO_FATAL_FAILURE(save_as(song_b_));
    EXPECT_EQ(reference_rows(song_b_), a_rows) << "the other song's own take went";
    auto saved = project::open(song_b_);
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    EXPECT_TRUE(saved->document.casts.at(1).is_reference_audio());

    ASSERT_NO_FATAL_FAILURE(start_on_voice_2_of(song_b_));
    EXPECT_EQ(bake_and_hear(), kLowHz);
}

}  // namespace
}  // namespace velmora::app::session
