// Pitch inference and F0 selection over a structured score: the notes of
// the metric, the rows of the diagnostic and the frame notes the hooks see.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inference_fixture.hpp"
#include "quorvantel/synthesis/f0_selection.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"
#include "structured_builder.hpp"

namespace quorvantel::synthesis {
namespace {

using namespace onnx;  // NOLINT(google-build-using-namespace)
namespace test = onnx::test;

//   pau  0-50 ms     gap g0
//   "a"  50-150 ms   p1 of n1 (C4)
//   "i"  150-250 ms  p2 of n2 (D4)
//   pau  250-300 ms  gap g1
score::Score two_notes() {
    // Phones link to notes by id, and the rows then give each phone its label and time span. The
    // gap phones have an empty note list, which keeps them out of the note count.
    score_test::Builder b;
    b.note("n1", 50, 150, 60).note("n2", 150, 250, 62);
    b.phone("g0", "g0", {}, velmora::language::PhoneRole::Pre);
    b.phone("p1", "n1", {"n1"});
    b.phone("p2", "n2", {"n2"});
    b.phone("g1", "g1", {}, velmora::language::PhoneRole::Pre);
    b.row_ticks("g0", "pau", 0, 50 * score_test::kMs, std::nullopt, "xx");
    b.row("p1", "a", 50, 150);
    b.row_ticks("p2", "i", 150 * score_test::kMs, 250 * score_test::kMs, std::nullopt, "D4");
    b.row_ticks("g1", "pau", 250 * score_test::kMs, 300 * score_test::kMs, std::nullopt, "xx");
    b.complete();
    auto score = score::Score::from_structured(b.engine, b.plan, b.track);
    EXPECT_TRUE(score.has_value()) << score.error().display();
    // A failed build is already recorded above; the empty score only gives the caller something to
    // hold.
    return score ? std::move(*score) : score::Score{};
}

TEST(pitch_inference, StructuredScoreCountsItsNotesAndLogsItsRows) {
    const score::Score score = two_notes();
    // Phrases are half-open label ranges with a sung flag. Both notes fall into the one sung
    // phrase, labels 1 and 2, between the two pauses.
    ASSERT_EQ(score.acoustic_phrases,
              (std::vector<score::InferencePhrase>{{0, 1, false}, {1, 3, true}, {3, 4, false}}));
    const PitchModel model(test::test_session("pitch", "variants/pitch_no_random.bin"),
                           test::kTestRange);
    test::MetricLog observer;
    const auto f0 = model.infer_with_observer(score.acoustic_labels, score, observer);
    ASSERT_TRUE(f0.has_value()) << f0.error().display();
    ASSERT_EQ(f0->size(), 30U);
    // At 10 ms a frame, 4 is the last frame of the opening pause, 5 the first of "a" and 24 the
    // last of "i".
    EXPECT_EQ((*f0)[4], 0.0f);
    EXPECT_EQ((*f0)[5], score.acoustic_labels[1].note_hz(48, 84));
    EXPECT_EQ((*f0)[24], score.acoustic_labels[2].note_hz(48, 84));
    ASSERT_EQ(observer.metrics.size(), 1U);
    // Two, where a plain score reports 0, because these labels are linked to authored notes.
    EXPECT_EQ(observer.metrics[0].notes, 2U);
    EXPECT_EQ(observer.metrics[0].phones, 2U);
    EXPECT_EQ(observer.metrics[0].frames, 20U);
    const auto events = test::take_inference_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].message(),
              "pre-pitch acoustic input (private rows immediately before p.bin)");
    // The index counts the opening pause as phrase 0. Each of the two labels contributes one
    // private row.
    EXPECT_EQ(events[0].number("phrase_index"), 1);
    EXPECT_EQ(events[0].number("private_rows"), 2);
}

TEST(f0_selection, AuthoredPlanFindsItsNoteThroughTheFrameNotes) {
    const score::Score score = two_notes();
    hooks::PostPitchConfig options;
    // The plan names its target by note id and not by position in a list of labels, so it depends
    // on the link from frames to notes.
    options.pitch_expression =
        R"({"notes":[{"note_id":"n2","start_cents":1200,"end_cents":1200}]})";
    const std::vector<float> predicted(30, 200.0f);
    const auto selected =
        apply_pitch_hooks(test::kVoiceRoot / "basic", options, score, score, predicted);
    ASSERT_TRUE(selected.has_value()) << selected.error().display();
    std::vector<float> expected = predicted;
    // The note n2 lasts from 150 to 250 ms, frames 15-24, and 1200 cents doubles its 200 Hz. The
    // first note and both pauses keep their values.
    std::fill(expected.begin() + 15, expected.begin() + 25, 400.0f);
    EXPECT_EQ(*selected, expected);
    test::captured_log().clear();
}

}  // namespace
}  // namespace quorvantel::synthesis
