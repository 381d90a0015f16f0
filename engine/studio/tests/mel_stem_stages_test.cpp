/*
 * Runs the chain through to the mel and the rendered stem, and checks the events, the keys and the
 * stored samples, together with the statistics taken from a waveform. ensure_stem makes sure of
 * the timing and the selected F0 before it asks for the mel, which does the same again, so earlier
 * stages turn up several times in the expected traces. Those traces are put together from small
 * builders that follow this nesting. Tests empty the shared trace after their set-up, so that it
 * shows one request only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quorvantel/studio/stages.hpp"
#include "stage_rig.hpp"

namespace quorvantel::studio {
namespace {

using namespace velmora::stage_keys;

namespace fx = testing;
namespace vs = velmora::studio;
using test::hit;
using test::hits;
using test::StageRig;
using test::Trace;
using velmora::track::VocalTrackDefinition;
using vs::FailureCode;

// At namespace scope the array behind an initializer_list lives as long as the list itself, so it
// can be handed to hits() at any later time.
const std::initializer_list<Stage> kUpToTiming{Stage::PhonePlan, Stage::EngineScore, Stage::Timing};
const std::initializer_list<Stage> kUpToSelected{
    Stage::PhonePlan, Stage::EngineScore, Stage::Timing, Stage::PredictedF0, Stage::SelectedF0};

// A model stage's miss with its per-phrase triples.
Trace phrase_stage_miss(Stage stage, std::string_view section, std::string_view process) {
    Trace out = test::model_miss_opening(stage, section);
    const std::string s(stage_text(stage));
    // Each phrase is finished before the next one starts: start, metric and end form one group and
    // never overlap with another phrase.
    for (std::size_t i = 0; i < test::kSungPhrases; ++i) {
        out = test::join(
            {out,
             {"phrase " + s + " start", "metric " + std::string(process), "phrase " + s + " end"}});
    }
    out.push_back("progress " + s + " 1");
    return out;
}

// What ensure_mel sends before its own lookup, and ensure_stem before its own.
Trace before_mel() {
    // The timing stages come first on their own and then again as part of the selection, 3 + 5 = 8
    // stage hits.
    return test::join({hits(kUpToTiming), hits(kUpToSelected)});
}
// A warm stem request repeats the pattern one level up: 3 + 5 hits of its own and the 8 of the
// mel, 16 in all, before the mel and the stem themselves are looked up.
Trace before_stem() {
    return test::join({hits(kUpToTiming), hits(kUpToSelected), before_mel()});
}

// Only the first visit to a stage is a miss. Once the timing is made, the selection's walk finds
// it as a hit, and by the time the mel is asked for all five earlier stages are hits.
Trace stem_cold() {
    Trace f0 = test::model_miss_opening(Stage::PredictedF0, "pitch");
    f0.insert(f0.end(), test::kSungPhrases, "metric pitch");
    f0.push_back("progress predicted_f0 1");
    return test::join({test::timing_cold(),
                       hits(kUpToTiming),
                       f0,
                       {"progress selected_f0 0", "miss selected_f0", "progress selected_f0 0",
                        "progress selected_f0 1"},
                       before_mel(),
                       phrase_stage_miss(Stage::Mel, "acoustic", "mel"),
                       phrase_stage_miss(Stage::Stem, "vocoder", "vocoder")});
}

TEST(mel_stem_stages, StemColdThenAgain) {
    StageRig rig;
    // The waveform observation is counted below, so events of earlier tests have to go first.
    test::captured_log().clear();
    auto cold = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(cold.has_value()) << cold.error().message;
    EXPECT_EQ(rig.take_trace(), stem_cold());

    auto stem = rig.engine.store().audio(*cold);
    ASSERT_TRUE(stem.has_value());
    EXPECT_EQ(stem->sample_rate, 48000u);
    EXPECT_EQ(stem->channels, 1u);
    // Each frame gives 480 samples: 280 * 480 = 134400, which at 48000 a second is 2.8 seconds.
    EXPECT_EQ(stem->samples.size(), fx::kTwoNotesFrames * 480);
    const auto observed = test::take_events("studio waveform artifact observation");
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(*observed[0].find("level")->as_string(), "INFO");
    const auto& fields = *observed[0].find("fields");
    EXPECT_EQ(*fields.find("track_id")->as_string(), rig.track());
    EXPECT_EQ(*fields.find("samples")->get_if<std::uint64_t>(), stem->samples.size());
    // Only the presence of these fields is checked, as their values depend on the model's output.
    for (const char* field :
         {"model_path", "peak", "rms", "clipped_samples", "near_full_scale_samples"}) {
        EXPECT_NE(fields.find(field), nullptr) << field;
    }

    // The stem is filed under its key; the mel under M with both parents.
    const StageRig::Keys keys = rig.keys(rig.track());
    // The stem's key is kept as its metadata text, which find_audio takes together with track and
    // role.
    EXPECT_EQ(stem->metadata_ron, keys.stem);
    auto mel = rig.engine.store().find_cache(rig.track(), "mel", keys.mel);
    ASSERT_TRUE(mel.has_value() && mel->has_value());
    auto mel_values = rig.engine.store().decode_f32_cache((*mel)->artifact_id);
    ASSERT_TRUE(mel_values.has_value());
    // 100 values per frame: 280 * 100 = 28000.
    EXPECT_EQ(mel_values->size(), fx::kTwoNotesFrames * 100);

    auto again = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(*again, *cold);
    EXPECT_EQ(rig.take_trace(), test::join({before_stem(), hit(Stage::Mel), hit(Stage::Stem)}));
    // The observation is logged when a stem is rendered, not when it is found in the cache.
    EXPECT_TRUE(test::take_events("studio waveform artifact observation").empty());
}

// The timed score a request rendered, and the phrase inputs its pitch loop
// built, go on to the later stages as they are; a later request that reads
// the timing back and builds the mel's inputs itself gives the same keys, mel
// and stem.
TEST(mel_stem_stages, KeptTimedScoreAndInputsMatchTheRebuiltOnes) {
    StageRig kept;
    auto in_one = kept.engine.chain().ensure_stem(kept.req, kept.track(), kept.cancel, kept.sink);
    ASSERT_TRUE(in_one.has_value()) << in_one.error().message;

    // The second rig stops after the selection and asks for the stem in a new request, so its
    // later stages begin from stored artifacts.
    StageRig read_back;
    auto selected = read_back.engine.chain().ensure_selected_f0(read_back.req, read_back.track(),
                                                                read_back.cancel, read_back.sink);
    ASSERT_TRUE(selected.has_value()) << selected.error().message;
    auto in_two = read_back.engine.chain().ensure_stem(read_back.req, read_back.track(),
                                                       read_back.cancel, read_back.sink);
    ASSERT_TRUE(in_two.has_value()) << in_two.error().message;

    const StageRig::Keys a = kept.keys(kept.track());
    const StageRig::Keys b = read_back.keys(read_back.track());
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.mel, b.mel);
    EXPECT_EQ(a.stem, b.stem);
    auto mel_a = kept.engine.store().find_cache(kept.track(), "mel", a.mel);
    auto mel_b = read_back.engine.store().find_cache(read_back.track(), "mel", b.mel);
    ASSERT_TRUE(mel_a.has_value() && mel_a->has_value() && mel_b.has_value() && mel_b->has_value());
    // The stored bytes are compared, not rounded values, so even the smallest change from storing
    // and reading back the timing would show.
    EXPECT_EQ((*mel_a)->payload, (*mel_b)->payload);
    auto stem_a = kept.engine.store().audio(*in_one);
    auto stem_b = read_back.engine.store().audio(*in_two);
    ASSERT_TRUE(stem_a.has_value() && stem_b.has_value());
    EXPECT_EQ(stem_a->samples, stem_b->samples);
}

TEST(mel_stem_stages, ChangedStemKeyMissesAndNewestClipIsFound) {
    StageRig rig;
    auto first = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    auto old_stem = rig.engine.store().audio(*first);
    ASSERT_TRUE(old_stem.has_value());

    // Another seed: a new prediction, so new selected, mel and stem keys.
    VocalTrackDefinition reseeded = fx::two_notes_definition(rig.track(), fx::basic_voice());
    reseeded.pitch_seed = 5;
    rig.commit(rig.track(), reseeded);
    // Discards the events of the first request, so that a stem miss found below must come from the
    // second.
    rig.take_trace();
    auto second = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_NE(*second, *first);
    const Trace trace = rig.take_trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "miss stem"), trace.end());
    EXPECT_TRUE(rig.engine.store().audio(*first).has_value());  // the old row stays

    // Two clips under one track, role and text: the newer one is found.
    const std::vector<float> quiet(480, 0.25F);
    auto newer = rig.engine.store().put_audio(rig.track(), kStemRole, 48000, 1,
                                              old_stem->metadata_ron, quiet);
    ASSERT_TRUE(newer.has_value());
    auto found = rig.engine.store().find_audio(rig.track(), kStemRole, old_stem->metadata_ron);
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ(**found, *newer);
}

TEST(mel_stem_stages, WaveformObservation) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        WaveformObservation expected;
    };
    const double a = 0.5;
    // -1.2F is not exactly -1.2, so the float is widened to double; the expected root mean square
    // then uses the same value as the code under test.
    const double b = static_cast<double>(-1.2F);
    const double c = static_cast<double>(0.99F);
    const double d = static_cast<double>(-0.98F);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each result reads root mean square, clipped, near full scale, peak. In the first case -1.2
    // is clipped, it and 0.99 are near full scale, and the peak is 1.2 by magnitude. Exactly 1.0
    // is not yet clipped, and -0.98 still counts as near. The last case has 17 samples: fifteen of
    // 0.5, then 2.0 and -1.5, so the squares add up to 3.75 + 4.0 + 2.25 = 10.
    const std::vector<Case> cases{
        {"table", {0.5F, -1.2F, 0.99F}, {std::sqrt((a * a + b * b + c * c) / 3), 1, 2, 1.2F}},
        {"no samples", {}, {0.0, 0, 0, 0.0F}},
        {"full scale exactly", {1.0F, -0.98F}, {std::sqrt((1.0 + d * d) / 2.0), 0, 2, 1.0F}},
        {"over several rounds and a tail",
         {0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 2.0F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F,
          0.5F, -1.5F},
         {std::sqrt((15 * a * a + 4.0 + 2.25) / 17), 2, 2, 2.0F}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const WaveformObservation got = waveform_observation(k.samples);
        // Allows a few units in the last place, since the order in which squares are added changes
        // the rounding; the counts and the peak must match exactly.
        EXPECT_DOUBLE_EQ(got.rms, k.expected.rms);
        EXPECT_EQ(got.clipped_samples, k.expected.clipped_samples);
        EXPECT_EQ(got.near_full_scale_samples, k.expected.near_full_scale_samples);
        EXPECT_EQ(got.peak, k.expected.peak);
    }
    // NaN must not become the peak or hide a real sample, whether it comes before or after it.
    EXPECT_EQ(waveform_observation(std::vector<float>{nan, 0.5F, nan}).peak, 0.5F);
}

TEST(mel_stem_stages, StoredMelOfWrongLengthIsAnEngineFailure) {
    StageRig rig;
    // Makes every stage before the mel, so the next request finds those as hits and meets the
    // planted mel first.
    auto selected =
        rig.engine.chain().ensure_selected_f0(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(selected.has_value()) << selected.error().message;
    // One frame short: 279 * 100 = 27900 values. The shape below agrees with them, so the row is
    // consistent in itself and only disagrees with the length of the track.
    const std::vector<float> mel((fx::kTwoNotesFrames - 1) * 100, -7.0F);
    const std::array<std::uint64_t, 2> shape{fx::kTwoNotesFrames - 1, 100};
    auto stored = rig.engine.store().put_f32_cache(rig.track(), "mel", rig.keys(rig.track()).mel,
                                                   "quorvantel", false, "()", shape, mel);
    ASSERT_TRUE(stored.has_value());
    rig.take_trace();

    auto stem = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_FALSE(stem.has_value());
    // A mel of the wrong length is reported as Engine, while an F0 curve of the wrong length is
    // InvalidProject.
    EXPECT_EQ(stem.error().code, FailureCode::Engine);
    EXPECT_FALSE(stem.error().retryable);
    // The vocoder section borrowed for the run is not left loaded.
    EXPECT_TRUE(rig.engine.sections().resident.empty());
}

}  // namespace
}  // namespace quorvantel::studio
