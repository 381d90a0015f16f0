/*
 * Checks the ready-made test songs against each other, and the temporary project that stores them.
 * The first two tests stay in memory: label text is parsed into a score and compared with the
 * score built from engine rows, then the long song's phrasing is measured. The last two create a
 * project on disk, open its store and read the definitions and cached artifacts back through their
 * own parsers. Parsed and opened results are asserted before use, because a failed one holds no
 * value to read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvantel/score/score.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/score/document.hpp"

namespace quorvantel::studio::testing {
namespace {

namespace qs = quorvantel::score;

// Each song's label text and the engine score of its definition describe
// the same phones, times and notes.
TEST(studio_fixture, EngineScoreMatchesTheLabelText) {
    struct Case {
        std::string name;
        std::string lab;
        velmora::language::EngineScore rows;
        std::uint64_t frames;
    };
    // Each case owns its text and rows, so the three-minute rows outlive the temporary definition
    // they are taken from.
    const std::vector<Case> cases{
        {"two notes", two_notes_lab(), two_notes_engine_score("voice-1"), kTwoNotesFrames},
        {"three minutes", three_minute_lab(),
         *three_minute_definition("voice-1", realistic_voice()).engine_score, kThreeMinutesFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lab = qs::Score::parse_lab_from(c.lab, c.name);
        ASSERT_TRUE(lab.has_value()) << lab.error().display();
        auto rows = qs::Score::from_engine_score(c.rows);
        ASSERT_TRUE(rows.has_value()) << rows.error().display();
        // The loop below indexes both lists by the label text's count, so a size mismatch has to
        // end the test here.
        ASSERT_EQ(rows->labels.size(), lab->labels.size());
        for (std::size_t i = 0; i < lab->labels.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows->labels[i].start, lab->labels[i].start);
            EXPECT_EQ(rows->labels[i].end, lab->labels[i].end);
            EXPECT_EQ(rows->labels[i].phone, lab->labels[i].phone);
            EXPECT_EQ(rows->labels[i].note, lab->labels[i].note);
        }
        // Matching labels alone would also pass if both sides had the same wrong length, so the
        // total is pinned to the constant as well.
        EXPECT_EQ(lab->frame_count(), c.frames);
    }
    EXPECT_EQ(two_notes_f0().size(), kTwoNotesFrames);

    // The score, plan and track all name the same voice, and it differs from the one used above,
    // so the builders are also tried with a second id.
    auto structured = qs::Score::from_structured(
        two_notes_engine_score("voice-2"), two_notes_plan("voice-2"), two_notes_track("voice-2"));
    ASSERT_TRUE(structured.has_value()) << structured.error().display();
}

// The three-minute song is sung in phrases of four to eight notes between
// pauses, and its definition is a valid one for the voice it names.
TEST(studio_fixture, ThreeMinuteSongSingsShortPhrases) {
    // Two separate calls must give identical text, which rules out anything random or
    // time-dependent in the generator.
    EXPECT_EQ(three_minute_lab(), three_minute_lab());
    auto lab = qs::Score::parse_lab_from(three_minute_lab(), "three minutes");
    ASSERT_TRUE(lab.has_value()) << lab.error().display();
    std::size_t sung = 0;
    for (const auto& phrase : lab->phrases) {
        if (!phrase.voiced) {
            continue;
        }
        ++sung;
        // Two labels make one note, so a phrase of 12 labels counts as 6 notes.
        const std::size_t notes = (phrase.end - phrase.start) / 2;  // consonant and vowel
        EXPECT_GE(notes, 4u);
        EXPECT_LE(notes, 8u);
    }
    // Without this the loop would pass even if no phrase were voiced.
    EXPECT_GT(sung, 30u);

    const auto definition = three_minute_definition("voice-1", realistic_voice());
    EXPECT_TRUE(definition.validate().has_value());
    // The definition stores the voice folder as an absolute, normalised path, so the expected
    // value goes through the same two steps.
    EXPECT_EQ(definition.model_path,
              std::filesystem::absolute(realistic_voice()).lexically_normal().string());
    EXPECT_FALSE(definition.authored_track.has_value());
    EXPECT_TRUE(definition.labels.empty());
}

// Creates a project with default settings, follows the ids it reports into the store, and then
// checks that dropping the project removes its folder.
TEST(studio_fixture, ProjectHoldsCommittedVoicesAndArtifacts) {
    auto made = FixtureProject::create();
    ASSERT_TRUE(made.has_value()) << made.error().display();
    // Copied now, because the project object is gone by the time the folder is checked at the end.
    const std::filesystem::path folder = made->folder();
    {
        // The inner block destroys the store before the project itself is dropped.
        auto store = made->open();
        ASSERT_TRUE(store.has_value());
        auto definitions = store->track_definitions();
        ASSERT_TRUE(definitions.has_value());
        ASSERT_EQ(definitions->size(), 2u);
        // Order matters here: the score row comes first and the voice's row second, and the checks
        // below index them that way.
        EXPECT_EQ((*definitions)[0].track_id, "__score__");
        auto document = velmora::score::ScoreDocument::deserialize((*definitions)[0].ron);
        ASSERT_TRUE(document.has_value()) << document.error().to_string();
        ASSERT_EQ(document->notes.size(), 2u);
        EXPECT_EQ(document->notes[1].lyric, "sa");
        EXPECT_EQ((*definitions)[1].track_id, "voice-1");

        auto voice = velmora::track::VocalTrackDefinition::from_ron_str((*definitions)[1].ron);
        ASSERT_TRUE(voice.has_value());
        EXPECT_TRUE(voice->validate().has_value());
        EXPECT_TRUE(std::filesystem::path(voice->model_path).is_absolute());
        EXPECT_TRUE(voice->phone_plan.has_value());
        EXPECT_TRUE(voice->engine_score.has_value());
        // The definition refers to its chosen pitch track only by artifact id, so this ties it to
        // the cache entry read next.
        EXPECT_EQ(voice->selected_f0_artifact, made->pinned_f0_id());

        auto pinned = store->cache_by_id(made->pinned_f0_id());
        ASSERT_TRUE(pinned.has_value());
        EXPECT_TRUE(pinned->pinned);
        EXPECT_EQ(pinned->stage, "selected_f0");
        EXPECT_EQ(store->decode_f32_cache(made->pinned_f0_id()), two_notes_f0());

        auto preview = store->cache_by_id(made->preview_definition_id());
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(preview->stage, "preview_definition");
        EXPECT_EQ(preview->codec, "ron");
        // The payload is raw bytes, so its length is passed along instead of relying on a
        // terminating zero.
        auto previewed = velmora::track::VocalTrackDefinition::from_ron_str(std::string(
            reinterpret_cast<const char*>(preview->payload.data()), preview->payload.size()));
        ASSERT_TRUE(previewed.has_value());
        EXPECT_EQ(previewed->pitch_seed, 7u);
    }
    // Assigning an error destroys the project held until now, and its folder must disappear with
    // it.
    made = std::unexpected(FixtureError{});
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Passes in a single track with its own voice and expects the first cast of the stored score to
// point at that voice's folder, in absolute form.
TEST(studio_fixture, TheScoreNamesTheFixturesVoice) {
    const std::filesystem::path voice = test_voice_root() / "no_timing";
    auto made = FixtureProject::create({.tracks = {{"lead", two_notes_definition("lead", voice)}}});
    ASSERT_TRUE(made.has_value()) << made.error().display();
    auto store = made->open();
    ASSERT_TRUE(store.has_value());
    auto definitions = store->track_definitions();
    ASSERT_TRUE(definitions.has_value());
    ASSERT_FALSE(definitions->empty());
    auto document = velmora::score::ScoreDocument::deserialize((*definitions)[0].ron);
    ASSERT_TRUE(document.has_value()) << document.error().to_string();
    ASSERT_FALSE(document->casts.empty());
    EXPECT_EQ(document->casts[0].model_path,
              std::filesystem::absolute(voice).lexically_normal().string());
}

}  // namespace
}  // namespace quorvantel::studio::testing
