/*
 * Exercises the Vietnamese tone hook in stages: reading a mark out of a label's context text,
 * evaluating the easing curve, sizing the envelope, then shaping the F0 of a whole phrase. The
 * helpers build small inputs whose results can be worked out by hand, and Phrase keeps labels,
 * score pitch, alignment and F0 in step until a test breaks them on purpose. Shaping writes into
 * the phrase's own F0 and returns how many frames changed, so tests copy the F0 before a run and
 * compare afterwards. The last test replaces hand-worked answers with rules that must hold for
 * random phrases.
 */
#include "quorvantel/hooks/vietnamese_tone.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quorvantel/hooks/arithmetic.hpp"
#include "velmora/json/write.hpp"

namespace {

namespace qh = quorvantel::hooks;
namespace vt = quorvantel::hooks::vietnamese_tone;
using quorvantel::score::Label;

// A context text with the tone after the marker, the position (and second
// number) before the first "[" and the cents value before the "/F:" group,
// in the places a Sinsy-layout label puts them.
std::string context(std::string_view tone, std::string_view position, std::string_view value,
                    std::string_view marker = "@VIE|", std::string_view second = "1") {
    // With tone "3", position "1" and value "50" this gives
    // "...@VIE|3|z/A:0-1!1[2$3/E:C4]1!50^0/F:xx". The other "!" and digits around the fields are
    // deliberate neighbours: a reader that searched from the wrong delimiter would pick up one of
    // them instead.
    return fmt::format("xx^xx-a+b=c@1_1{}{}|z/A:0-{}!{}[2$3/E:C4]1!{}^0/F:xx", marker, tone,
                       position, second, value);
}

// Float comparison would call NaN different from itself and -0 equal to +0. Comparing the bit
// patterns instead proves that a frame was left exactly as it was, whatever it held.
std::vector<std::uint32_t> bits(const std::vector<float>& frames) {
    std::vector<std::uint32_t> out;
    out.reserve(frames.size());
    for (const float f : frames) {
        out.push_back(std::bit_cast<std::uint32_t>(f));
    }
    return out;
}

// Only the context is filled in. The score pitch and the alignment reach the hook through separate
// vectors in Phrase.
Label label(std::string text) {
    Label l;
    l.context = std::move(text);
    return l;
}

// An empty `mark` means that the context must be read as carrying no tone at all, not as an error.
struct MarkCase {
    const char* name;
    std::string context;
    std::optional<vt::ToneMark> mark;
};

TEST(vietnamese_tone, MarksAreReadExactly) {
    // The numeric fields must be consumed whole, so "3a" and " 3" fail while "+3" and "03" both
    // give 3. The accepted tones here stop at 5, positions run from 1 to 255, and cents run from
    // -120 to 120 with both ends included. A value too small for a float still counts as zero,
    // whereas 1e60 gives no mark. The tone runs to the next bar or to the end of the text, and an
    // "@VIE|" marker is preferred over "@VIE&" wherever it stands.
    const std::vector<MarkCase> cases = {
        {"plain", context("3", "1", "50"), vt::ToneMark{3, 1, 50.0f}},
        {"plus tone", context("+3", "2", "0"), vt::ToneMark{3, 2, 0.0f}},
        {"leading zero tone", context("03", "2", "0"), vt::ToneMark{3, 2, 0.0f}},
        {"tone 5", context("5", "1", "0"), vt::ToneMark{5, 1, 0.0f}},
        {"tone 6", context("6", "1", "0"), std::nullopt},
        {"tone 3a", context("3a", "1", "0"), std::nullopt},
        {"tone space", context(" 3", "1", "0"), std::nullopt},
        {"tone empty", context("", "1", "0"), std::nullopt},
        {"tone negative", context("-1", "1", "0"), std::nullopt},
        {"tone 256", context("256", "1", "0"), std::nullopt},
        {"ampersand marker", context("2", "1", "0", "@VIE&"), vt::ToneMark{2, 1, 0.0f}},
        {"bar marker wins", "@VIE|4|" + context("2", "1", "0", "@VIE&"), vt::ToneMark{4, 1, 0.0f}},
        {"bar marker wins when later", context("2", "1", "0", "@VIE&") + "@VIE|4",
         vt::ToneMark{4, 1, 0.0f}},
        {"no marker", context("2", "1", "0", "@VIX|"), std::nullopt},
        {"tone to the end", "a-1!1[b/E:x!0^0/F:xx@VIE|1", vt::ToneMark{1, 1, 0.0f}},
        {"position 0", context("1", "0", "0"), std::nullopt},
        {"position 255", context("1", "255", "0"), vt::ToneMark{1, 255, 0.0f}},
        {"position 256", context("1", "256", "0"), std::nullopt},
        {"position plus", context("1", "+2", "0"), vt::ToneMark{1, 2, 0.0f}},
        {"second number 0", context("1", "1", "0", "@VIE|", "0"), std::nullopt},
        {"second number empty", context("1", "1", "0", "@VIE|", ""), std::nullopt},
        {"no bracket", "@VIE|1|a-1!1/E:x!0^0/F:xx", std::nullopt},
        {"value 120", context("1", "1", "120"), vt::ToneMark{1, 1, 120.0f}},
        {"value -120", context("1", "1", "-120"), vt::ToneMark{1, 1, -120.0f}},
        {"value 120.5", context("1", "1", "120.5"), std::nullopt},
        {"value -0", context("1", "1", "-0"), vt::ToneMark{1, 1, 0.0f}},
        {"value plus", context("1", "1", "+5"), vt::ToneMark{1, 1, 5.0f}},
        {"value fraction", context("1", "1", "-12.25"), vt::ToneMark{1, 1, -12.25f}},
        {"value exponent", context("1", "1", "1.2E2"), vt::ToneMark{1, 1, 120.0f}},
        {"value below the smallest float", context("1", "1", "-1e-60"), vt::ToneMark{1, 1, 0.0f}},
        {"value tiny fraction",
         context("1", "1", "0.00000000000000000000000000000000000000000000001"),
         vt::ToneMark{1, 1, 0.0f}},
        {"value beyond the largest float", context("1", "1", "1e60"), std::nullopt},
        {"value huge negative exponent digits", context("1", "1", "5e-99999999999"),
         vt::ToneMark{1, 1, 0.0f}},
        {"value trailing point", context("1", "1", "5."), std::nullopt},
        {"value leading point", context("1", "1", ".5"), std::nullopt},
        {"value bare exponent", context("1", "1", "1e"), std::nullopt},
        {"value two signs", context("1", "1", "+-5"), std::nullopt},
        {"value inf", context("1", "1", "inf"), std::nullopt},
        {"value empty", context("1", "1", ""), std::nullopt},
        {"no F group", "@VIE|1|a-1!1[b/E:x!0^0", std::nullopt},
    };
    for (const auto& c : cases) {
        // The table cannot tell the two zeros apart, because -0.0f == 0.0f holds; the sign needs
        // the separate check after the loop.
        EXPECT_EQ(vt::read_tone_mark(c.context), c.mark) << c.name << ": " << c.context;
    }
    // "-0" reads as negative zero, a value like any other.
    const auto negative_zero = vt::read_tone_mark(context("1", "1", "-0"));
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(std::signbit(negative_zero->value));
}

// The four numbers are the x and y of the two inner control points of a cubic curve from (0, 0) to
// (1, 1). The function must first find the curve parameter whose x equals t and then return the y
// there, so t itself is not the parameter.
TEST(vietnamese_tone, EaseBisectsTheCurve) {
    // With inner x values at one third and two thirds, x equals the parameter, and with matching y
    // values the result is t itself. That makes the expected values obvious.
    const std::array<float, 4> linear{1.0f / 3.0f, 1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f};
    const std::array<float, 4> ease_out{0.0f, 0.0f, 0.58f, 1.0f};
    struct Case {
        std::array<float, 4> easing;
        float t;
        float expected;
        float tolerance;
    };
    // Inputs outside 0 to 1 end at the nearest end of the curve: -1 gives about 0 and 2 gives
    // about 1. The tolerances are needed because bisection stops near the answer instead of
    // reaching it.
    const std::vector<Case> cases = {
        {linear, 0.0f, 0.0f, 1e-4f},      {linear, 0.25f, 0.25f, 1e-4f},
        {linear, 0.75f, 0.75f, 1e-4f},    {linear, 1.0f, 1.0f, 1e-4f},
        {ease_out, -1.0f, 0.0f, 1e-4f},   {ease_out, 2.0f, 1.0f, 1e-4f},
        {ease_out, 0.5f, 0.6846f, 1e-3f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(vt::ease(c.easing, c.t), c.expected, c.tolerance) << c.t;
    }
    // Sixteen halvings: the answer sits at the middle of an interval of 2^-16.
    EXPECT_FLOAT_EQ(vt::ease({0.0f, 0.0f, 1.0f, 1.0f}, 0.0f), [] {
        // For t = 0 every halving keeps the lower half, leaving the interval from 0 to 1/65536.
        // Its middle is 0.5/65536, so the result is a tiny positive number and not exactly 0.
        // Changing the number of halvings changes this value.
        const float u = 0.5f / 65536.0f;
        return 3.0f * (1 - u) * u * u + u * u * u;
    }());
}

// Times become frames of 10 ms. The plateau is taken off the span first, and the attack and the
// release then have to fit into what remains.
TEST(vietnamese_tone, EnvelopeLengths) {
    struct Case {
        float attack_ms, release_ms, plateau_ms;
        std::uint64_t span;
        vt::ToneEnvelope expected;  // rem, attack, release, release_start
    };
    // In the second row 80, 120 and 80 ms are 8, 12 and 8 frames, so 30 - 8 = 22 frames remain and
    // the release starts at 22 - 12 = 10. A span of 5 is shorter than the plateau and must stop at
    // 0, since an unsigned subtraction would wrap to a huge count. Negative and NaN times count as
    // 0 frames, and an infinite attack is cut to the 6 frames available.
    const std::vector<Case> cases = {
        // 8 + 10 frames share 10: a = floor(8 × 10 / 18) = 4, r = 6, rs = 4.
        {80.0f, 120.0f, 0.0f, 10, {10, 4, 6, 4}},
        {80.0f, 120.0f, 80.0f, 30, {22, 8, 12, 10}},
        {80.0f, 120.0f, 80.0f, 8, {0, 0, 0, 0}},
        {80.0f, 120.0f, 80.0f, 5, {0, 0, 0, 0}},
        {0.0f, 0.0f, 0.0f, 7, {7, 0, 0, 7}},
        {15.0f, 25.0f, 4.9f, 20, {20, 2, 3, 17}},  // halves round away from zero
        {-10.0f, NAN, 0.0f, 6, {6, 0, 0, 6}},
        {INFINITY, 0.0f, 0.0f, 6, {6, 6, 0, 6}},
    };
    for (const auto& c : cases) {
        vt::ToneSettings s;
        s.attack_ms = c.attack_ms;
        s.release_ms = c.release_ms;
        s.plateau_ms = c.plateau_ms;
        EXPECT_EQ(vt::tone_envelope(s, c.span), c.expected)
            << c.attack_ms << " " << c.release_ms << " " << c.plateau_ms << " " << c.span;
    }
}

TEST(vietnamese_tone, EnvelopeGains) {
    const std::array<float, 4> easing{0.0f, 0.0f, 0.58f, 1.0f};
    // Ten shaped frames split into an attack on frames 0 to 3 and a release on frames 4 to 9, with
    // no full-gain stretch between them.
    const vt::ToneEnvelope e{10, 4, 6, 4};
    // The first attack frame has ease(0), the last ease(1); the release ends
    // at 1 − ease(1).
    EXPECT_FLOAT_EQ(e.gain(easing, 0), vt::ease(easing, 0.0f));
    // Four attack frames have three steps between them, so frame 1 is at t = 1/3 and frame 3
    // reaches t = 1.
    EXPECT_FLOAT_EQ(e.gain(easing, 1), vt::ease(easing, 1.0f / 3.0f));
    EXPECT_FLOAT_EQ(e.gain(easing, 3), vt::ease(easing, 1.0f));
    EXPECT_FLOAT_EQ(e.gain(easing, 4), 1.0f - vt::ease(easing, 0.0f));
    EXPECT_FLOAT_EQ(e.gain(easing, 9), 1.0f - vt::ease(easing, 1.0f));
    // Frame 10 is the first one past the shaped part. Plateau frames get an exact 0, not the
    // near-zero result of bisection.
    EXPECT_EQ(e.gain(easing, 10), 0.0f);
    // One-frame attack and release take t = 1.
    const vt::ToneEnvelope single{5, 1, 1, 4};
    EXPECT_FLOAT_EQ(single.gain(easing, 0), vt::ease(easing, 1.0f));
    EXPECT_FLOAT_EQ(single.gain(easing, 2), 1.0f);
    EXPECT_FLOAT_EQ(single.gain(easing, 4), 1.0f - vt::ease(easing, 1.0f));
}

// The two descriptions serve different needs: configuration() rounds for reading, while
// cache_config() keeps the digits of each float.
TEST(vietnamese_tone, ConfigurationAndCacheConfig) {
    const qh::VietnameseTonePlugin hook(velmora::track::VietnameseToneShape::defaults(), 0.5f);
    EXPECT_EQ(hook.id(), "vietnamese-tonal");
    EXPECT_EQ(hook.name(), "vietnamese-tonal");
    EXPECT_EQ(hook.version(), "1.0.0");
    EXPECT_EQ(hook.kind(), "native");
    EXPECT_EQ(hook.order(), 30);
    EXPECT_EQ(hook.configuration(),
              "weight=50.00% compression=100.00% attack=80ms release=120ms plateau=80ms "
              "cubic-bezier(0.00,0.00,0.58,1.00)");
    // The keys come out in alphabetical order, and each float is widened to a double before
    // printing, which is why 0.58 appears as 0.5799999833106995. A change in either would alter
    // this text although the settings are the same.
    EXPECT_EQ(velmora::json::to_compact(hook.cache_config()),
              R"({"attackMs":80.0,"compression":1.0,"easing":[0.0,0.0,0.5799999833106995,1.0],)"
              R"("plateauMs":80.0,"releaseMs":120.0,"weight":0.5})");

    // These values expose the rounding. 12.5 prints as 12 and 0.125 as 0.12, because exact ties go
    // to the even digit, yet the JSON keeps 12.5 and 0.125. NaN prints as "nan" in the text but
    // becomes null in JSON, which has no NaN.
    velmora::track::VietnameseToneShape odd;
    odd.compression = 0.333f;
    odd.attack_ms = 12.5f;
    odd.easing = {0.125f, 0.5f, 1.0f, NAN};
    const qh::VietnameseTonePlugin other(odd, 0.0001f);
    EXPECT_EQ(other.configuration(),
              "weight=0.01% compression=33.30% attack=12ms release=120ms plateau=80ms "
              "cubic-bezier(0.12,0.50,1.00,nan)");
    EXPECT_EQ(velmora::json::to_compact(other.cache_config()),
              R"({"attackMs":12.5,"compression":0.3330000042915344,)"
              R"("easing":[0.125,0.5,1.0,null],"plateauMs":80.0,"releaseMs":120.0,)"
              R"("weight":0.00009999999747378752})");
}

// A phrase of labels over frames, with the hook's inputs.
struct Phrase {
    // There is one score pitch per label, and one alignment entry and one F0 value per frame.
    std::vector<Label> labels;
    std::vector<float> score_f0;
    std::vector<std::int64_t> alignment;
    std::vector<float> f0;

    // A label of `frames` frames at `hz`, its F0 at `hz` moved by `cents`.
    Phrase& add(std::string ctx, std::size_t frames, float hz = 200.0f, float cents = 0.0f) {
        labels.push_back(label(std::move(ctx)));
        score_f0.push_back(hz);
        for (std::size_t i = 0; i < frames; ++i) {
            // The label has already been appended, so size() is its one-based number: frames of
            // the first label hold 1, and 0 refers to no label. A label added with 0 frames takes
            // up a number without appearing in the alignment.
            alignment.push_back(static_cast<std::int64_t>(labels.size()));
            // 1200 cents make an octave, so 100 cents at 200 Hz give about 211.9 Hz. With 0 cents
            // the factor is exactly 1 and the F0 equals the score pitch bit for bit, which the
            // counts of changed frames rely on.
            f0.push_back(hz * std::exp2(cents / 1200.0f));
        }
        return *this;
    }

    // Changes `f0` in place, so a second run starts from the already shaped curve. Restore the F0
    // first when the same input is needed again.
    std::expected<std::uint64_t, quorvantel::error::Error> run(const vt::ToneSettings& s) {
        return vt::shape(s, labels, score_f0, alignment, f0);
    }
};

// With no attack, release or plateau the gain is 1 on every frame, so the expected cents follow
// from the tone values, weight and compression alone.
vt::ToneSettings flat(float weight = 1.0f) {
    vt::ToneSettings s;
    s.attack_ms = 0.0f;
    s.release_ms = 0.0f;
    s.plateau_ms = 0.0f;
    s.weight = weight;
    return s;
}

// The inverse of the step in Phrase::add. It needs a positive pitch and score, since the logarithm
// is not finite otherwise.
float cents_of(float hz, float score) {
    return 1200.0f * std::log2(hz / score);
}

TEST(vietnamese_tone, Failures) {
    struct Case {
        const char* name;
        Phrase phrase;
        const char* message;
    };
    // Each phrase starts as a valid pair of labels and is then broken in one place, so a failure
    // can have only that cause.
    Phrase mismatched_score;
    mismatched_score.add(context("1", "1", "10"), 2).add(context("1", "2", "-10"), 2);
    mismatched_score.score_f0.pop_back();
    Phrase mismatched_alignment;
    mismatched_alignment.add(context("1", "1", "10"), 2).add(context("1", "2", "-10"), 2);
    mismatched_alignment.alignment.pop_back();
    Phrase outside;
    outside.add(context("1", "1", "10"), 2).add(context("1", "2", "-10"), 2);
    // Only the last frame is wrong. Together with the bit comparison below, this shows that the
    // alignment is checked to its end before any F0 is written.
    outside.alignment.back() = 3;
    Phrase zero;
    zero.add(context("1", "1", "10"), 2).add(context("1", "2", "-10"), 2);
    zero.alignment.front() = 0;
    const char* requirement =
        "invalid timing: VIE tone hook requires matching nonempty labels, score F0, alignment, "
        "and F0";
    const char* alignment =
        "invalid timing: VIE tone hook alignment refers outside the label "
        "sequence";
    std::vector<Case> cases = {
        {"no labels", Phrase{}, requirement},
        {"score F0 count", mismatched_score, requirement},
        {"alignment length", mismatched_alignment, requirement},
        {"label beyond the last", outside, alignment},
        {"label 0", zero, alignment},
    };
    for (auto& c : cases) {
        const auto before = c.phrase.f0;
        const auto result = c.phrase.run(flat());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().display(), c.message) << c.name;
        EXPECT_EQ(bits(before), bits(c.phrase.f0)) << c.name;
        // Weight 0 answers before looking at anything.
        EXPECT_EQ(c.phrase.run(flat(0.0f)), 0U) << c.name;
        // -0.0f compares equal to 0, so it must take the same early exit, even for the phrase
        // without labels.
        EXPECT_EQ(c.phrase.run(flat(-0.0f)), 0U) << c.name;
    }
}

TEST(vietnamese_tone, Shaping) {
    const float s = 200.0f;
    struct Case {
        const char* name;
        Phrase phrase;
        vt::ToneSettings settings;
        std::uint64_t changed;
        std::vector<float> cents;  // expected per frame, relative to the score pitch
    };
    std::vector<Case> cases;
    {
        // Two one-frame labels: the curve runs from +60 to −60, k = 0.
        Phrase p;
        p.add(context("2", "1", "60"), 1).add(context("2", "2", "-60"), 1);
        // The phrase is copied into each case, so the three runs sharing it don't see one
        // another's shaped F0.
        cases.push_back({"weight 1", p, flat(), 2, {60.0f, -60.0f}});
        cases.push_back({"weight 0.5", p, flat(0.5f), 2, {30.0f, -30.0f}});
        auto half = flat();
        half.compression = 0.5f;
        cases.push_back({"compression 0.5", p, half, 2, {30.0f, -30.0f}});
    }
    {
        // A mean away from zero is taken out: values 50 and 10 centre on 30.
        Phrase p;
        p.add(context("2", "1", "50"), 1).add(context("2", "2", "10"), 1);
        cases.push_back({"re-centred", p, flat(), 2, {20.0f, -20.0f}});
    }
    {
        // Deviations of ±100 cents plus values of ±120 reach ±220: scaled to ±120.
        Phrase p;
        p.add(context("2", "1", "120"), 1, s, 100.0f).add(context("2", "2", "-120"), 1, s, -100.0f);
        cases.push_back({"limited to 120 cents", p, flat(), 2, {120.0f, -120.0f}});
    }
    {
        // Three labels at positions 1, 2, 3 make one group; the fourth has
        // another tone and position 2, so it ends the group and opens none.
        Phrase p;
        // Positions count up by one within a group, which opens at position 1. The last label has
        // position 3 after a position 2 of the same tone, but no group is open, so both tone-4
        // labels keep their 30 cents.
        p.add(context("1", "1", "40"), 1)
            .add(context("1", "2", "0"), 1)
            .add(context("1", "3", "-40"), 1)
            .add(context("4", "2", "90"), 1, s, 30.0f)
            .add(context("4", "3", "-90"), 1, s, 30.0f);
        // The middle frame's value and the mean are both 0: it stays, uncounted.
        cases.push_back({"group of three", p, flat(), 2, {40.0f, 0.0f, -40.0f, 30.0f, 30.0f}});
    }
    {
        // A label without a mark ends the group; the next one at position 2
        // joins nothing.
        Phrase p;
        p.add(context("1", "1", "40"), 1)
            .add("xx", 1, s, 10.0f)
            .add(context("1", "2", "-40"), 1, s, 10.0f)
            .add(context("1", "3", "-40"), 1, s, 10.0f);
        cases.push_back({"unmarked label", p, flat(), 0, {0.0f, 10.0f, 10.0f, 10.0f}});
    }
    {
        // Only one label of the group has frames: one point, unchanged.
        Phrase p;
        p.add(context("1", "1", "40"), 3, s, 10.0f).add(context("1", "2", "-40"), 0);
        cases.push_back({"one point", p, flat(), 0, {10.0f, 10.0f, 10.0f}});
    }
    {
        // No marker anywhere: no group.
        Phrase p;
        p.add(context("1", "1", "40", "@VIE#"), 2, s, 10.0f)
            .add(context("1", "2", "-40", "@VIE#"), 2, s, 10.0f);
        cases.push_back({"no marker", p, flat(), 0, {10.0f, 10.0f, 10.0f, 10.0f}});
    }
    {
        // A group no longer than the plateau: every gain 0, frames go to the
        // score pitch (the first already is and is not counted).
        Phrase p;
        p.add(context("1", "1", "40"), 2, s, 0.0f).add(context("1", "2", "-40"), 2, s, 25.0f);
        // The default plateau of 80 ms is 8 frames and the group has only 4, so nothing remains to
        // be shaped. The gain of 0 also removes the existing 25 cents of deviation, which accounts
        // for the two changed frames.
        cases.push_back(
            {"all plateau", p, vt::ToneSettings{.weight = 0.5f}, 2, {0.0f, 0.0f, 0.0f, 0.0f}});
    }
    {
        // Unvoiced frames and frames of an unvoiced score pitch are skipped
        // and count toward nothing: the voiced pair alone centres on 0.
        Phrase p;
        p.add(context("2", "1", "60"), 2)
            .add(context("2", "2", "-60"), 1)
            .add(context("2", "3", "0"), 1, 30.0f);
        // Index 1 is the second frame of the first label. At 39 Hz it counts as unvoiced although
        // its label's score pitch is voiced; the last frame tests the opposite side, a score pitch
        // of 30 Hz.
        p.f0[1] = 39.0f;
        cases.push_back({"unvoiced skipped", p, flat(), 2, {60.0f, NAN, -60.0f, NAN}});
    }
    for (auto& c : cases) {
        const auto before = c.phrase.f0;
        const auto changed = c.phrase.run(c.settings);
        ASSERT_TRUE(changed) << c.name << ": " << changed.error().display();
        EXPECT_EQ(*changed, c.changed) << c.name;
        ASSERT_EQ(c.phrase.f0.size(), c.cents.size()) << c.name;
        for (std::size_t j = 0; j < c.cents.size(); ++j) {
            // NaN in the expected list is a marker for "must keep its exact bits", not an expected
            // pitch.
            if (std::isnan(c.cents[j])) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(c.phrase.f0[j]),
                          std::bit_cast<std::uint32_t>(before[j]))
                    << c.name << " frame " << j;
                continue;
            }
            // The alignment counts labels from 1 and the vector from 0, hence the subtraction.
            const float score = c.phrase.score_f0[c.phrase.alignment[j] - 1];
            EXPECT_NEAR(cents_of(c.phrase.f0[j], score), c.cents[j], 0.01f)
                << c.name << " frame " << j;
        }
    }
}

TEST(vietnamese_tone, EasedCurveAcrossLongLabels) {
    // Default shape at weight 1 over two 30-frame labels on the score pitch:
    // rem = 60 − 8 = 52, a = 8, r = 12, rs = 40. Between the attack and the
    // release every gain is 1, so a frame sits at v − k: the curve holds +100
    // up to the first midpoint (14.5), eases down to −100 at the second
    // (44.5); the plateau frames end on the score pitch.
    Phrase p;
    p.add(context("3", "1", "100"), 30).add(context("3", "2", "-100"), 30);
    vt::ToneSettings s;
    s.weight = 1.0f;
    ASSERT_TRUE(p.run(s));
    const auto cents = [&](std::size_t j) { return cents_of(p.f0[j], 200.0f); };
    // Frame 8 is the first one after the attack, so it serves as the reference. Comparing the
    // other frames with it cancels the mean k, which then need not be computed here.
    for (std::size_t j = 9; j <= 14; ++j) {
        EXPECT_NEAR(cents(j), cents(8), 1e-3f) << j;
    }
    // Stops before frame 40, where the release begins to pull the pitch back to the score and the
    // fall no longer follows the curve alone.
    for (std::size_t j = 15; j < 40; ++j) {
        EXPECT_LT(cents(j), cents(j - 1)) << j;
        // Eased from +100 at 14.5 to −100 at 44.5.
        const float t = (static_cast<float>(j) - 14.5f) / 30.0f;
        EXPECT_NEAR(cents(j) - cents(8), -200.0f * vt::ease(s.easing, t), 2e-3f) << j;
    }
    EXPECT_GT(cents(8), 0.0f);
    EXPECT_LT(cents(39), 0.0f);
    for (std::size_t j = 52; j < 60; ++j) {
        // Exact equality is possible because a gain of 0 leaves a pitch factor of exactly 1.
        EXPECT_EQ(p.f0[j], 200.0f) << j;
    }
    for (std::size_t j = 0; j < 60; ++j) {
        EXPECT_LE(std::fabs(cents(j)), 120.01f) << j;
    }
}

TEST(vietnamese_tone, SeededRandomPhrases) {
    // The fixed seed makes a build repeat the same phrases on each run, so the round number in a
    // failure message is enough to find the phrase again.
    std::mt19937 rng(20);
    // Gives 0 to n - 1. `n` must be positive, since a remainder by zero is undefined.
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const float specials[] = {NAN, INFINITY, -INFINITY, 0.0f, 39.9f, -200.0f, 2500.0f, 1e30f};
    for (int round = 0; round < 300; ++round) {
        Phrase p;
        const int labels = 1 + pick(12);
        for (int l = 0; l < labels; ++l) {
            // About one label in six has no mark. The ranges of the others deliberately overshoot:
            // tone 6, position 0 and values beyond 120 cents either way are also read as no mark,
            // so groups break off at random places.
            const std::string ctx = pick(6) == 0
                                        ? std::string("xx")
                                        : context(std::to_string(pick(7)), std::to_string(pick(4)),
                                                  std::to_string(pick(300) - 150));
            const float hz =
                pick(8) == 0 ? specials[pick(8)] : 60.0f + static_cast<float>(pick(1500));
            p.add(ctx, static_cast<std::size_t>(pick(15)), hz, static_cast<float>(pick(400) - 200));
        }
        for (float& f : p.f0) {
            if (pick(10) == 0) {
                f = specials[pick(8)];
            }
        }
        vt::ToneSettings s;
        // Runs from 0.01 to 1.00. Weight 0 would return before looking at the alignment, and the
        // failure expected at the end of the round would not come.
        s.weight = 0.01f + static_cast<float>(pick(100)) / 100.0f;
        s.compression = static_cast<float>(pick(101)) / 100.0f;
        s.attack_ms = static_cast<float>(pick(200));
        s.release_ms = static_cast<float>(pick(200));
        s.plateau_ms = static_cast<float>(pick(100));
        const auto before = p.f0;

        const auto changed = p.run(s);
        ASSERT_TRUE(changed) << round;
        std::uint64_t differing = 0;
        for (std::size_t j = 0; j < before.size(); ++j) {
            // Compares bits because the special values include NaN, which would otherwise count as
            // changed in every round.
            const bool same =
                std::bit_cast<std::uint32_t>(before[j]) == std::bit_cast<std::uint32_t>(p.f0[j]);
            if (same) {
                continue;
            }
            ++differing;
            EXPECT_TRUE(qh::is_voiced(before[j])) << round << " frame " << j << " " << before[j];
            // The limits hold for changed frames only; an untouched special value may lie far
            // outside them.
            EXPECT_GE(p.f0[j], 40.0f) << round << " frame " << j;
            EXPECT_LE(p.f0[j], 2000.0f) << round << " frame " << j;
        }
        // The returned count must match the frames whose bits differ, so a frame rewritten with
        // its old value is not counted.
        EXPECT_EQ(*changed, differing) << round;

        // The same phrase with one frame pointing outside fails untouched.
        if (!p.alignment.empty()) {
            // The first run has already shaped the F0, so it is put back before the comparison
            // with `before`. The test for an empty alignment also keeps pick() from being called
            // with 0.
            p.f0 = before;
            p.alignment[static_cast<std::size_t>(pick(static_cast<int>(p.alignment.size())))] =
                labels + 1;
            ASSERT_FALSE(p.run(s)) << round;
            EXPECT_EQ(bits(before), bits(p.f0)) << round;
        }
    }
}

}  // namespace
