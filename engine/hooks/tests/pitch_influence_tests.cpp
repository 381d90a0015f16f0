/*
 * Checks a hook that bends a pitch curve in place, frame by frame, toward the score and along a
 * contour chosen by tone. The pitch tests build a policy and a Phrase, hand the phrase's context
 * and a vector of F0 values to post_pitch, then look at the vector and at the returned count of
 * changed frames. Fixed cases cover the checks made before writing, the split into runs, the gains
 * and the cache texts. A random test then holds 200 generated phrases to the general rules:
 * unvoiced frames stay, changed ones land within 40 to 2000 Hz, and the count agrees with the
 * bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "phrase.hpp"
#include "quorvantel/hooks/arithmetic.hpp"
#include "quorvantel/hooks/pitch_influence.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugin/cache_key.hpp"

namespace {

using namespace quorvantel::hooks;
using hooks_test::Phone;
using hooks_test::Phones;
using hooks_test::Phrase;
using velmora::language::PhoneRole;
using velmora::language::PitchInfluenceContour;
using velmora::language::PitchInfluencePolicy;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A policy with the given compression and envelope, default easing
// (0, 0, 0.58, 1) and one contour for tone 1.
PitchInfluencePolicy policy(float compression, float attack_ms = 0, float release_ms = 0,
                            float plateau_ms = 0,
                            PitchInfluenceContour contour = {1, {{0, 0}, {1, 0}}}) {
    PitchInfluencePolicy p;
    p.id = "demo";
    p.version = "1";
    p.label = "Demo";
    // The hook works with the amount passed to its constructor, so this 0.5 does not scale the
    // moves expected below.
    p.recommended_amount = 0.5f;
    p.compression = compression;
    p.envelope = {attack_ms, release_ms, plateau_ms, {0.0f, 0.0f, 0.58f, 1.0f}};
    p.contours = {std::move(contour)};
    return p;
}

// Reads the float as its 32 bits, so that a NaN left alone compares equal to itself; with == it
// never would.
std::uint32_t bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Compares whole curves that may hold NaN. A size mismatch returns from this helper before an
// index can run past the end, but the calling test goes on.
void expect_same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(bits(a[i]), bits(b[i])) << "frame " << i;
    }
}

// `f` moved by `fraction` of its interval to `score`.
float toward(float f, float score, float fraction) {
    // The fraction applies to the interval in cents, not to the difference in Hz: half way from
    // 415.3 to 440 is about 427.5, their geometric mean. The score comes first in cents_between,
    // so a score above f gives a positive interval and raises the result.
    return f * std::exp2(cents_between(score, f) * fraction / 1200.0f);
}

// The hook needs both rows and frame notes. When either is absent it answers 0 before it checks
// the alignment, so a bad entry there is no error.
TEST(pitch_influence, PlainScoresAnswerZero) {
    const PitchInfluencePlugin hook(policy(1), 1);
    Phrase p(Phones{{3}});
    p.alignment[1] = 0;  // invalid, never looked at
    p.rows.reset();
    p.notes.reset();
    std::vector<float> f0(3, 300.0f);
    auto r = hook.post_pitch(p.context(), f0);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
    EXPECT_EQ(f0, std::vector<float>(3, 300.0f));

    // Rows without frame notes, and frame notes without rows.
    Phrase o(Phones{{3}});
    PostPitchContext rows_only = o.context();
    rows_only.frame_notes.reset();
    EXPECT_EQ(*hook.post_pitch(rows_only, f0), 0u);
    Phrase q(Phones{{3}});
    PostPitchContext notes_only = q.context();
    notes_only.rows.reset();
    EXPECT_EQ(*hook.post_pitch(notes_only, f0), 0u);
}

// Holds post_pitch to all or nothing: sizes and the whole alignment are checked before the first
// write. Each case spoils a fresh phrase of six frames in one place and expects the exact message
// and an untouched curve.
TEST(pitch_influence, FailuresComeBeforeAnyFrame) {
    const PitchInfluencePlugin hook(policy(1), 1);
    struct Case {
        const char* what;
        void (*spoil)(Phrase&);
        std::string message;
    };
    const std::string geometry =
        "invalid timing: pitch influence metadata does not match the inference geometry";
    const Case cases[] = {
        {"frame notes one short", [](Phrase& p) { p.notes->pop_back(); }, geometry},
        {"rows one short", [](Phrase& p) { p.rows->pop_back(); }, geometry},
        {"score F0 of the wrong length", [](Phrase& p) { p.frame_score = std::vector<float>(3); },
         "invalid timing: pitch influence score F0 does not match the inference geometry"},
        {"alignment 0 at the end", [](Phrase& p) { p.alignment.back() = 0; },
         "invalid timing: pitch influence alignment contains 0"},
        {"alignment negative", [](Phrase& p) { p.alignment[2] = -4; },
         "invalid timing: pitch influence alignment contains -4"},
        {"alignment L + 1", [](Phrase& p) { p.alignment.back() = 3; },
         "invalid timing: pitch influence alignment 3 exceeds 2 score rows"},
    };
    for (const Case& c : cases) {
        // Alignment entries count rows from 1, so with two phones 1 and 2 are valid, while 0, -4
        // and 3 are not.
        Phrase p(Phones{{3}, {3, "n2"}});
        c.spoil(p);
        std::vector<float> f0(6, 300.0f);
        // Frame 0 lies ahead of the bad alignment entries and would move from 300 toward the score
        // if frames were written during the check. The NaN must also come back unchanged, which is
        // why the comparison goes by bits.
        f0[1] = kNaN;
        const std::vector<float> before = f0;
        auto r = hook.post_pitch(p.context(), f0);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().display(), c.message) << c.what;
        expect_same_bits(f0, before);
    }

    // Nothing to do for an empty phrase.
    Phrase empty(Phones{});
    std::vector<float> none;
    EXPECT_EQ(*hook.post_pitch(empty.context(), none), 0u);
}

TEST(pitch_influence, WorkedValues) {
    // With compression 1, amount 1, no envelope and a contour flat at 0, a frame goes all the way
    // to the score unless it is more than 120 cents away.
    const PitchInfluencePlugin hook(policy(1), 1);
    Phrase p(Phones{{2}});
    std::vector<float> f0{415.3f, 300.0f};
    ASSERT_EQ(*hook.post_pitch(p.context(), f0), 2u);
    // From 415.3 the score of 440 is about 100 cents up, so the frame arrives. From 300 it is
    // about 663 cents up, and the move stops at 120: 300 × 2^(120 / 1200) = 321.53.
    EXPECT_NEAR(f0[0], 440.0f, 0.01f);
    EXPECT_NEAR(f0[1], 321.53f, 0.01f);

    // Above 2000 Hz with the score at the same pitch: W = 0, yet the frame is
    // brought down to 2000 and counts.
    Phrase high(Phones{{1, "n1", 1, PhoneRole::Anchor, 2500.0f}});
    std::vector<float> loud{2500.0f};
    ASSERT_EQ(*hook.post_pitch(high.context(), loud), 1u);
    EXPECT_EQ(loud[0], 2000.0f);

    // An explicit per-frame score F0 replaces the labels' pitch.
    Phrase given(Phones{{2}});
    // The first frame already sits on its given score. The second has a score of 30 Hz, below the
    // voiced range, so nothing pulls on 300. With the labels' 440 both frames would move.
    given.frame_score = std::vector<float>{415.3f, 30.0f};
    std::vector<float> same{415.3f, 300.0f};
    ASSERT_EQ(*hook.post_pitch(given.context(), same), 0u);
}

TEST(pitch_influence, WhichFramesFormRuns) {
    // No compression; the contour rises from 0 to 1 over each run, so a
    // frame moves by 120 × its position in cents and the positions show
    // where runs begin and end.
    const PitchInfluencePlugin hook(policy(0, 0, 0, 0, {1, {{0, 0}, {1, 1}}}), 1);
    // Voiced inputs in the cases are all 300 Hz, so the move alone gives the expected frequency:
    // 40 cents up is about 307.0.
    const auto shifted = [](float cents) { return 300.0f * std::exp2(cents / 1200.0f); };
    struct Case {
        const char* what;
        std::vector<Phone> phones;
        std::vector<float> f0;
        std::vector<float> cents;  // expected move of each frame
    };
    const std::vector<float> flat4(4, 300.0f);
    // Position is the frame's index in its run over the run's length less 1. Four frames sit at 0,
    // 1/3, 2/3 and 1 and move 0, 40, 80 and 120 cents; two frames move 0 and 120. A return to 0
    // after a 120 therefore marks the end of a run. A phone given by its length alone has note n1
    // and tone 1, the tone of the contour.
    const Case cases[] = {
        {"two phones, one owner and tone: one run", {{2}, {2}}, flat4, {0, 40, 80, 120}},
        {"owner changes", {{2}, {2, "n2"}}, flat4, {0, 120, 0, 120}},
        {"tone changes",
         {{2}, {2, "n1", 1}, {2, "n1", 2}},
         std::vector<float>(6, 300.0f),
         {0, 40, 80, 120, 0, 0}},
        {"tone without contour", {{4, "n1", 3}}, flat4, {0, 0, 0, 0}},
        {"tail splits",
         {{2}, {1, "n1", 1, PhoneRole::Tail}, {2}},
         std::vector<float>(5, 300.0f),
         {0, 120, 0, 0, 120}},
        {"pre and breath never start one",
         {{2, "n1", 1, PhoneRole::Pre}, {2, "n1", 1, PhoneRole::Breath}},
         flat4,
         {0, 0, 0, 0}},
        {"unvoiced frames split", {{5}}, {300, 300, 39.9f, 300, 300}, {0, 120, 0, 0, 120}},
        {"negative tone", {{2, "n1", -1}}, {300, 300}, {0, 0}},
        {"tone above 255", {{2, "n1", 257}}, {300, 300}, {0, 0}},
    };
    // Tones outside 0 to 255 must not be cut down to 8 bits: 257 would become 1 and find the
    // contour, and its second frame would move 120 cents.
    for (const Case& c : cases) {
        Phrase p(c.phones);
        std::vector<float> f0 = c.f0;
        auto r = hook.post_pitch(p.context(), f0);
        ASSERT_TRUE(r) << c.what;
        std::uint64_t moved = 0;
        for (std::size_t i = 0; i < f0.size(); ++i) {
            const float expected = is_voiced(c.f0[i]) ? shifted(c.cents[i]) : c.f0[i];
            EXPECT_NEAR(f0[i], expected, 1e-3f) << c.what << ", frame " << i;
            // The first frame of a run sits at position 0, keeps its value and is not part of the
            // answer.
            moved += c.cents[i] != 0;
        }
        EXPECT_EQ(*r, moved) << c.what;
    }
}

TEST(pitch_influence, EnvelopeGains) {
    // Compression 1 toward a score about 100 cents up: each frame moves by
    // its gain times that interval.
    const float f = 415.3f;
    // The curve's inner y values are 0 and 1, so By(0.5) = 3 × 0.5 × 0.5² × 1 + 0.5³ = 0.5. The
    // progress goes in as the curve parameter; solving for x = 0.5 first would give a larger gain.
    const float by_half = 0.5f;  // By(0.5) with the default easing
    struct Case {
        const char* what;
        PitchInfluencePolicy policy;
        std::size_t frames;
        std::size_t cut_at;  // frame notes switch to another note here
        std::vector<float> gains;
    };
    // Larger than the frame count of every case, so it means no cut.
    const std::size_t none = 99;
    // A frame lasts 10 ms here, so an attack of 20 is A = 2 and gives By(1/2), then By(2/2) = 1. A
    // single frame takes the attack gain even when a release is set, and 0 when there is only a
    // release. A cut brings the last frame before it to 0 without any release; with one, both
    // fades apply and 0.5 × 0.5 leaves 0.25.
    const Case cases[] = {
        {"no envelope", policy(1), 3, none, {1, 1, 1}},
        {"no envelope, cut", policy(1), 4, 3, {1, 1, 0}},
        {"one frame released", policy(1, 0, 50, 0), 1, none, {0}},
        {"one frame, attack first", policy(1, 20, 50, 0), 1, none, {by_half}},
        {"attack from 1 / A", policy(1, 20), 3, none, {by_half, 1, 1}},
        // R = 2: the release starts at count - R and ends at 0; the plateau
        // holds it back.
        {"release", policy(1, 0, 20), 4, none, {1, 1, by_half, 0}},
        {"release held by the plateau", policy(1, 0, 20, 30), 4, none, {1, 1, 1, 0}},
        // Cut after four frames of eight: the cut fade multiplies the release.
        {"cut with release", policy(1, 0, 20), 8, 4, {1, 1, by_half * by_half, 0}},
    };
    for (const Case& c : cases) {
        const PitchInfluencePlugin hook(c.policy, 1);
        Phrase p(Phones{{c.frames}});
        if (c.cut_at != none) {
            (*p.notes)[c.cut_at] = p.id("other");
            // Frames after the cut are not looked at again, even those that
            // would form a run of their own.
            for (std::size_t i = c.cut_at + 1; i < c.frames; ++i) {
                (*p.notes)[i] = nullptr;
            }
        }
        std::vector<float> f0(c.frames, f);
        auto r = hook.post_pitch(p.context(), f0);
        ASSERT_TRUE(r) << c.what;
        for (std::size_t i = 0; i < c.frames; ++i) {
            // Frames past the listed gains lie at or after a cut and must stay at 415.3.
            const float g = i < c.gains.size() ? c.gains[i] : 0.0f;
            // The interval is below the 120-cent limit, so the gain alone sets the move.
            EXPECT_NEAR(f0[i], toward(f, 440.0f, g), 1e-3f) << c.what << ", frame " << i;
        }
    }
}

TEST(pitch_influence, TextsAndCacheFragment) {
    const PitchInfluencePlugin hook(policy(1), 0.7f);
    EXPECT_EQ(hook.id(), "vendor-pitch-influence");
    EXPECT_EQ(hook.name(), "vendor-pitch-influence");
    EXPECT_EQ(hook.version(), "1.0.0");
    EXPECT_EQ(hook.kind(), "native");
    EXPECT_EQ(hook.order(), 20);
    EXPECT_EQ(hook.configuration(), "policy=demo@1 amount=0.700");
    // The readable text rounds the amount to three places, while this one widens the float to
    // double, where 0.7f reads 0.699999988079071. Compression, envelope and contours are not in
    // it, so a policy with new numbers needs a new version to give a different config.
    const std::string compact = velmora::json::to_compact(hook.cache_config());
    EXPECT_EQ(compact, R"({"amount":0.699999988079071,"policyId":"demo","policyVersion":"1"})");
    EXPECT_EQ(
        velmora::plugin::plugin_cache_fragment(hook.id(), hook.version(), hook.cache_config()),
        "vendor-pitch-influence@1.0.0:"
        "a2ce1aa3f0b9588dd1631f63e291c68d90ff1afb8ea56784cc875c67c6c783d3");
}

TEST(pitch_influence, RandomPhrasesKeepUnvoicedFramesAndTheWrittenRange) {
    // The fixed seed makes a build draw the same phrases on each run, so a failure can be
    // repeated.
    std::mt19937 rng(2107);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float unvoiced[] = {0.0f, 39.9f, kNaN, std::numeric_limits<float>::infinity()};
    const PhoneRole roles[] = {PhoneRole::Anchor, PhoneRole::Anchor, PhoneRole::Tail,
                               PhoneRole::Pre};
    for (int round = 0; round < 200; ++round) {
        PitchInfluenceContour contour{
            static_cast<std::uint8_t>(rng() % 3),
            {{0, unit(rng) * 2 - 1}, {unit(rng), unit(rng) * 2 - 1}, {1, unit(rng) * 2 - 1}}};
        std::sort(contour.points.begin(), contour.points.end(),
                  [](auto& a, auto& b) { return a.position < b.position; });
        // The amount starts at 0.01, so it is never 0 and the hook has something to do.
        const PitchInfluencePlugin hook(
            policy(unit(rng), unit(rng) * 300, unit(rng) * 300, unit(rng) * 300, contour),
            0.01f + unit(rng) * 0.99f);
        std::vector<Phone> phones;
        const std::size_t count = 1 + rng() % 6;
        for (std::size_t i = 0; i < count; ++i) {
            // Tones 0 to 2 cover the same range as the contour's tone, so some phones match it and
            // others do not. About one phone in eight gets a score of 0 Hz.
            phones.push_back({1 + rng() % 30, rng() % 2 ? "a" : "b",
                              static_cast<std::int32_t>(rng() % 3), roles[rng() % 4],
                              rng() % 8 ? 60.0f + unit(rng) * 3000 : 0.0f});
        }
        Phrase p(phones);
        for (auto& note : *p.notes) {
            // About one frame in ten loses its note or gets a different one, which breaks runs in
            // the middle of a phone.
            if (rng() % 10 == 0) {
                note = rng() % 2 ? nullptr : p.id("c");
            }
        }
        std::vector<float> f0;
        for (std::size_t k = 0; k < p.alignment.size(); ++k) {
            // The range of 20 to 3020 Hz reaches past both limits, so it yields unvoiced frames
            // below 40 and frames above 2000 that a move has to bring down.
            f0.push_back(rng() % 5 == 0 ? unvoiced[rng() % 4] : 20.0f + unit(rng) * 3000.0f);
        }
        const std::vector<float> before = f0;
        auto r = hook.post_pitch(p.context(), f0);
        ASSERT_TRUE(r);
        std::uint64_t changed = 0;
        for (std::size_t k = 0; k < f0.size(); ++k) {
            // The limits hold for changed frames only: a frame at 2500 Hz outside a run may stay
            // where it is.
            if (bits(f0[k]) == bits(before[k])) {
                continue;
            }
            ++changed;
            EXPECT_TRUE(is_voiced(before[k]));
            EXPECT_GE(f0[k], 40.0f);
            EXPECT_LE(f0[k], 2000.0f);
        }
        // The answer counts changed bits, not visited frames, so a frame in a run that ends up
        // where it was is left out.
        EXPECT_EQ(*r, changed);

        // The same phrase with one bad alignment entry fails and keeps every bit.
        p.alignment[rng() % p.alignment.size()] = static_cast<std::int64_t>(count + 1);
        // There are count rows, so the count + 1 just stored is the first value past the end, at a
        // random place in the phrase.
        std::vector<float> kept = before;
        ASSERT_FALSE(hook.post_pitch(p.context(), kept));
        expect_same_bits(kept, before);
    }
}

}  // namespace
