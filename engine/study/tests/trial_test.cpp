// The study's own trial on the test voice: p.bin loaded once per item, on
// several threads at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "quorvantel/score/frames.hpp"
#include "quorvantel/study/pitch_study.hpp"
#include "quorvantel/synthesis/timing_model.hpp"

namespace quorvantel::study {
namespace {

namespace fs = std::filesystem;

// The build has to define VELMORA_TESTVOICE_DIR and QUORVANTEL_ENGINE_TEST_DATA, since the code
// has no fallback for either.
const fs::path kVoice = fs::path(VELMORA_TESTVOICE_DIR) / "basic";

// Shared by the study run and the lone trials, so a differing track cannot come from differing
// load options.
onnx::LoadOptions options() {
    return onnx::LoadOptions(1, onnx::ComputeProvider::Cpu);
}

// Dereferences the geometry without a check, so the score's acoustic labels must already be valid.
std::size_t frames_of(const score::Score& score) {
    return score::frame_geometry(score.acoustic_labels)->frame_count;
}

TEST(pitch_study_e2e, RealTrialRunsOnSeveralThreadsAndRepeatsSeededTracks) {
    auto score =
        score::Score::from_lab_file(fs::path(QUORVANTEL_ENGINE_TEST_DATA) / "two_notes.lab");
    ASSERT_TRUE(score.has_value());
    auto timing = synthesis::TimingModel::load(kVoice, options());
    ASSERT_TRUE(timing.has_value()) << timing.error().display();
    auto timed = timing->infer(*score);
    ASSERT_TRUE(timed.has_value()) << timed.error().display();

    // Three trials for each of the 2 x 2 timing and randomness conditions give 3 * 4 = 12 items,
    // more than the four jobs, so jobs have to take several.
    const StudyConfig config{.sample_start = std::nullopt, .trials = 3, .jobs = 4, .seed_base = 11};
    auto study = PitchStudy::run(kVoice, options(), *score, *timed, config);
    ASSERT_TRUE(study.has_value()) << study.error().display();
    // Has to stop the test on a mismatch, because the loop below indexes observations 0 to 11
    // unchecked.
    ASSERT_EQ(study->observations.size(), 12u);

    // The same seeded item on this thread alone, outside any pool.
    const onnx::LoadOptions unseeded = options();
    const TrialContext context{.model_dir = kVoice,
                               .options = unseeded,
                               .score = *score,
                               .timed = *timed,
                               .focus_frame = std::nullopt};
    for (std::uint64_t index = 0; index < 12; ++index) {
        const StudyItem item = study_item(index, config);
        // Pairs observation and item by index, so the study must return results in item order,
        // whichever thread finishes first.
        const PitchObservation& observation = study->observations[index];
        EXPECT_EQ(observation.f0.size(),
                  item.timing == StudyTiming::Timed ? frames_of(*timed) : frames_of(*score))
            << index;
        // Items with default randomness have no seed to repeat, so only their track length is
        // checked.
        if (item.randomness == StudyRandomness::Seeded) {
            auto alone = pitch_trial(item, context);
            ASSERT_TRUE(alone.has_value()) << alone.error().display();
            // Compares the floats exactly: running beside other threads must not change a seeded
            // track at all.
            EXPECT_EQ(*alone, observation.f0) << index;
        }
    }
}

TEST(pitch_study_e2e, RealTrialPredictsOnlyTheFocusFramesPhrase) {
    auto score =
        score::Score::from_lab_file(fs::path(QUORVANTEL_ENGINE_TEST_DATA) / "two_notes.lab");
    ASSERT_TRUE(score.has_value());
    const onnx::LoadOptions unseeded = options();
    // Built by hand rather than by study_item; the fixed seed makes the whole and focused runs
    // below comparable.
    const StudyItem item{.index = 3,
                         .timing = StudyTiming::Untimed,
                         .randomness = StudyRandomness::Seeded,
                         .trial = 0,
                         .seed = 5};
    // Passes the same score as both score and timed, so the focus frame is all that differs
    // between the calls.
    const auto context = [&](std::optional<std::uint64_t> focus) {
        return TrialContext{.model_dir = kVoice,
                            .options = unseeded,
                            .score = *score,
                            .timed = *score,
                            .focus_frame = focus};
    };
    auto whole = pitch_trial(item, context(std::nullopt));
    ASSERT_TRUE(whole.has_value()) << whole.error().display();
    // A frame past the label's end lies in no phrase.
    auto outside = pitch_trial(item, context(100000));
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().display(),
              "invalid timing: acoustic frame 100000 lies outside the full track");
    // The label's two notes form one sung phrase.
    auto focused = pitch_trial(item, context(50));
    ASSERT_TRUE(focused.has_value()) << focused.error().display();
    // With a single sung phrase, focusing on frame 50 inside it leaves nothing out, so the track
    // must equal the unfocused one.
    EXPECT_EQ(*focused, *whole);
}

}  // namespace
}  // namespace quorvantel::study
