// The hook chain over a structured score built from a language module's
// records: the acoustic rows, the per-frame authored notes and the label
// contexts come from Score::from_structured, the phrase's frames from the
// score's own geometry, and the F0 that comes out is checked against values
// worked out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "structured_builder.hpp"
#include "velmora/language/policy.hpp"

namespace {

using namespace score_test;
namespace qh = quorvantel::hooks;

// One tick per millisecond; frames of 10 ms.
//
//   pau  0-50 ms     gap g0
//   "a"  50-250 ms   p1 of n1 (anchor, tone 1), slurred from n1 (50-150, C4)
//                    into n2 (150-250, D4)
//   "m"  250-290 ms  p2 of n3 (pre, tone 2), tone mark position 1, -40 cents
//   "o"  290-330 ms  p3 of n3 (anchor, tone 2), tone mark position 2, +40 cents
//   pau  330-350 ms  gap g1
//
// n3 runs 250-330 ms on E4. The tone marks sit where a Vietnamese module
// writes them: the marker in an E value, the position in p12, the value in
// e59.
Builder sung_phrase() {
    Builder b;
    b.note("n1", 50, 150, 60, {"start"}).note("n2", 150, 250, 62, {"stop"});
    b.note("n3", 250, 330, 64);
    b.phone("g0", "g0", {}, lang::PhoneRole::Pre);
    b.phone("p1", "n1", {"n1", "n2"}, lang::PhoneRole::Anchor, 1);
    b.phone("p2", "n3", {"n3"}, lang::PhoneRole::Pre, 2);
    b.phone("p3", "n3", {"n3"}, lang::PhoneRole::Anchor, 2);
    b.phone("g1", "g1", {}, lang::PhoneRole::Pre);
    b.row_ticks("g0", "pau", 0, 50 * kMs, std::nullopt, "xx");
    b.row("p1", "a", 50, 250);
    b.row_ticks("p2", "m", 250 * kMs, 290 * kMs, std::nullopt, "E4");
    b.row_ticks("p3", "o", 290 * kMs, 330 * kMs, std::nullopt, "E4");
    b.row_ticks("g1", "pau", 330 * kMs, 350 * kMs, std::nullopt, "xx");
    b.complete();
    const auto mark = [&](std::size_t row, const char* position, const char* cents) {
        auto& c = b.engine.rows[row].contexts;
        c.e[2] = "x@VIE|2|y";
        c.p[11] = position;
        c.p[12] = "1";
        c.e[58] = cents;
    };
    mark(2, "1", "-40");
    mark(3, "2", "40");
    return b;
}

// Influence: compression 0.75 at amount 1, attack 20 ms (2 frames), release
// 30 ms (3 frames), easing y polynomial 3(1 - y)y^2 + y^3, and a contour for
// tone 1 rising from 0 to 0.9. Tone 2 has none.
velmora::language::PitchInfluencePolicy policy() {
    velmora::language::PitchInfluencePolicy p;
    p.id = "demo";
    p.version = "1";
    p.label = "Demo";
    p.recommended_amount = 0.5f;
    p.compression = 0.75f;
    p.envelope = {20.0f, 30.0f, 0.0f, {0.0f, 0.0f, 1.0f, 1.0f}};
    p.contours = {{1, {{0.0f, 0.0f}, {1.0f, 0.9f}}}};
    return p;
}

// Expression: n2 rises from 0 to 100 cents, n3 is held 12 cents up; n1 has
// none.
constexpr std::string_view kPlan = R"({"notes":[{"note_id":"n2","start_cents":0,"end_cents":100},)"
                                   R"({"note_id":"n3","points":[[0.5,12]]}]})";

// The predicted F0 of the 35 frames: 180 Hz under the pauses, 250 Hz under
// n1, 300 Hz under n2 (one unvoiced frame among them), 330 Hz under n3.
std::vector<float> predicted() {
    std::vector<float> f0(35, 180.0f);
    std::fill(f0.begin() + 5, f0.begin() + 15, 250.0f);
    std::fill(f0.begin() + 15, f0.begin() + 25, 300.0f);
    f0[20] = 0.0f;
    std::fill(f0.begin() + 25, f0.begin() + 33, 330.0f);
    return f0;
}

// The sung phrase's frames after the chain, worked out by hand.
//
// n1 (frames 5-14), pitch influence only. Score pitch s = 261.6256 Hz, so
// the pull is 1200 log2(s / 250) x 0.75 = 59.06 cents; the contour adds
// 120 x 0.1 l cents at frame l of the run. The frame notes turn to n2 at
// frame 15, which cuts the run there: count 10, release from l = 7. Gains:
// l = 0 has attack progress 1/2, By = 0.5; l = 7, 8, 9 have release
// progress 2/3, 1/3, 0, By = 20/27, 7/27, 0, applied twice since the cut
// fades over the release too. W = (59.06 + 12 l) g, at most 120 (l = 6).
// The last frame keeps 250 Hz exactly.
//
// n2 (frames 15-24), pitch expression only: 300 Hz x 2^(100 k / 9 / 1200)
// at frame k of the run. The unvoiced frame 20 stays 0 and keeps its place.
//
// n3 (frames 25-32): the tone group of its two labels (points at frames
// 21.5 and 25.5 of the phrase, values -40 and +40 at weight 0.5), then
// +12 cents of expression. The predicted F0 lies d = 1.955 cents above the
// score pitch s = 329.6276 Hz. Curve values -40, -40, -30, -10, 10, 30, 40,
// 40 cents; the first frame has gain 0 (attack of 2 frames), the others 1.
// Mean target k = (0.5 x 40 + 7 d) / 7 = 4.812 cents; at compression 0.5
// each frame ends at s x 2^(((0.5 v - k) g - d) x 0.5 + d) / 1200 cents, then
// 12 cents higher.
const std::vector<float> kShaped = {
    254.2978f, 260.4686f, 262.2803f, 264.1046f, 265.9416f,  // n1, l = 0-4
    267.7914f, 267.9434f, 261.5928f, 251.5092f, 250.0000f,  // n1, l = 5-9
    300.0000f, 301.9316f, 303.8756f, 305.8322f, 307.8013f,  // n2, k = 0-4
    0.0000f,   311.7778f, 313.7852f, 315.8056f, 317.8389f,  // n2, k = 5-9
    332.1078f, 329.9226f, 330.3994f, 331.3550f,             // n3, "m"
    332.3134f, 333.2745f, 333.7561f, 333.7561f,             // n3, "o"
};

// What the engine's F0 selection does for each sung phrase of the score:
// the phrase's labels, note frequencies, frame alignment, rows and frame
// notes, and a chain resolved for that phrase.
struct Selected {
    std::vector<float> f0;
    std::vector<std::vector<qh::PluginReport>> reports;  // per sung phrase
};

Selected select_f0(const qs::Score& score, const qh::PostPitchSettings& voice,
                   const qh::PitchExpressionPlan& plan) {
    Selected run{predicted(), {}};
    const auto geometry = qs::frame_geometry(score.acoustic_labels);
    EXPECT_TRUE(geometry.has_value());
    const auto notes = score.authored_frame_notes();
    EXPECT_TRUE(notes.has_value() && notes->has_value());
    if (!geometry || !notes || !notes->has_value()) {
        return run;
    }
    const std::span<const qs::Label> labels = score.acoustic_labels;
    const std::span<const qs::AcousticRow> rows = score.structured->acoustic_rows;
    const std::span<const std::string* const> frame_notes = **notes;
    for (const qs::InferencePhrase& phrase : score.acoustic_phrases) {
        if (!phrase.voiced) {
            continue;
        }
        const std::size_t end = geometry->boundaries[phrase.end];
        const std::size_t start = geometry->boundaries[phrase.start];
        const std::size_t count = phrase.end - phrase.start;
        const auto phrase_labels = labels.subspan(phrase.start, count);
        std::vector<float> score_f0;
        for (const qs::Label& l : phrase_labels) {
            score_f0.push_back(l.note_hz(36, 96));
        }
        const auto durations = qs::label_durations(phrase_labels);
        const auto alignment = qs::frame_alignment(*durations, end - start);
        EXPECT_TRUE(alignment.has_value());

        qh::PostPitchContext context;
        context.labels = phrase_labels;
        context.score_f0 = score_f0;
        context.alignment = *alignment;
        context.rows = rows.subspan(phrase.start, count);
        context.frame_notes = frame_notes.subspan(start, end - start);

        const auto slice = plan.for_label_range(phrase.start, phrase.end);
        qh::PostPitchSettings settings = voice;
        settings.expression_plan = slice ? &*slice : nullptr;
        const auto chain = qh::PluginRuntime::resolve(settings);
        EXPECT_TRUE(chain.has_value()) << chain.error().display();
        auto reports =
            chain->run_post_pitch(context, std::span(run.f0).subspan(start, end - start));
        EXPECT_TRUE(reports.has_value()) << reports.error().display();
        run.reports.push_back(std::move(*reports));
    }
    return run;
}

TEST(hook_chain_structured_score, ShapesThePhraseOfAStructuredScore) {
    const Builder b = sung_phrase();
    const auto score = qs::Score::from_structured(b.engine, b.plan, b.track);
    ASSERT_TRUE(score.has_value()) << score.error().display();

    // The slurred "a" is cut at n2; the phrase is the four sung labels.
    ASSERT_EQ(score->acoustic_labels.size(), 6U);
    EXPECT_EQ(score->acoustic_labels[1].note, qs::Note::midi(60));
    EXPECT_EQ(score->acoustic_labels[2].note, qs::Note::midi(62));
    EXPECT_EQ(score->acoustic_labels[3].note, qs::Note::midi(64));
    EXPECT_EQ(score->acoustic_phrases,
              (std::vector<qs::InferencePhrase>{{0, 1, false}, {1, 5, true}, {5, 6, false}}));
    const auto notes = score->authored_frame_notes();
    ASSERT_TRUE(notes.has_value() && notes->has_value());
    ASSERT_EQ((*notes)->size(), 35U);
    std::string sung;
    for (const std::string* note : **notes) {
        sung += note == nullptr ? "-" : note->substr(1);
    }
    EXPECT_EQ(sung, "-----1111111111222222222233333333--");

    const auto influence = policy();
    const auto plan = *qh::PitchExpressionPlan::parse(kPlan);
    qh::PostPitchSettings voice;
    voice.influence_policy = &influence;
    voice.influence_amount = 1.0f;
    voice.tone_weight = 0.5f;
    voice.tone_shape.compression = 0.5f;
    voice.tone_shape.attack_ms = 20.0f;
    voice.tone_shape.release_ms = 0.0f;
    voice.tone_shape.plateau_ms = 0.0f;
    voice.tone_shape.easing = {0.0f, 0.0f, 1.0f, 1.0f};

    const Selected run = select_f0(*score, voice, plan);
    ASSERT_EQ(run.reports.size(), 1U);
    std::vector<std::pair<std::string, std::uint64_t>> affected;
    for (const auto& r : run.reports[0]) {
        affected.emplace_back(r.id, r.affected_frames);
    }
    EXPECT_EQ(
        affected,
        (std::vector<std::pair<std::string, std::uint64_t>>{
            {"vendor-pitch-influence", 9}, {"vietnamese-tonal", 8}, {"pitch-expression", 17}}));

    ASSERT_EQ(run.f0.size(), 35U);
    const std::vector<float> before = predicted();
    for (std::size_t f = 0; f < run.f0.size(); ++f) {
        if (f < 5 || f >= 33) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(run.f0[f]),
                      std::bit_cast<std::uint32_t>(before[f]))
                << "pause frame " << f;
        } else {
            EXPECT_NEAR(run.f0[f], kShaped[f - 5], 2e-3) << "frame " << f;
        }
    }
    // Frames no hook moved keep their bits.
    for (const std::size_t f : {14U, 15U, 20U}) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(run.f0[f]), std::bit_cast<std::uint32_t>(before[f]))
            << "frame " << f;
    }
}

}  // namespace
