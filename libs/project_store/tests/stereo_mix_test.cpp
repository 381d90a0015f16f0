/*
 * Tests the mixdown of several tracks into one interleaved stereo buffer at 48 kHz. mix_stereo
 * picks the inputs that take part by mute and solo, validates those, brings them to the output
 * rate, shifts them by their offsets, applies gain and pan, and sums them under a master gain. It
 * also reports the peak and whether full scale is exceeded. Most tests pan hard left, where the
 * left gain is exactly 1 and the right exactly 0, so that even-numbered samples show the mixed
 * value unscaled.
 */
#include <cmath>
#include <limits>

#include "audio_test_support.hpp"

namespace velmora::store {
namespace {

using testing::expect_error;
using testing::expect_ok;

// The defaults give a mono input already at the output rate, so no resampling takes part unless a
// test asks for it. Fields not set here keep the defaults of MixInput.
MixInput input(const std::vector<float>& samples, std::uint16_t channels = 1,
               std::uint32_t rate = 48000) {
    MixInput in;
    in.track_id = "t";
    in.samples = samples;
    in.channels = channels;
    in.sample_rate = rate;
    return in;
}

TEST(StereoMix, SelectionFollowsMuteAndSolo) {
    // The levels are chosen so that different sets of tracks give different sums: 0.5 can only be
    // a and c, 0.6 only b and c. The first output sample thus tells which tracks were mixed.
    const std::vector<float> a(10, 0.1f);
    const std::vector<float> b(10, 0.2f);
    const std::vector<float> c(10, 0.4f);
    struct Case {
        const char* name;
        bool a_mute, a_solo, b_mute, b_solo, c_mute, c_solo;
        float expected;  // the left value of frame 0, pan -1
    };
    // A track that is both soloed and muted does not silence the others: with a in that state, b
    // and c still play and give 0.6.
    for (const Case& k : std::vector<Case>{
             {"none soloed", false, false, false, false, false, false, 0.7f},
             {"one soloed", false, true, false, false, false, false, 0.1f},
             {"two soloed", false, true, false, false, false, true, 0.5f},
             {"soloed and muted does not count", true, true, false, false, false, false, 0.6f},
             {"muted", false, false, true, false, false, false, 0.5f},
         }) {
        std::vector<MixInput> inputs = {input(a), input(b), input(c)};
        const bool mutes[] = {k.a_mute, k.b_mute, k.c_mute};
        const bool solos[] = {k.a_solo, k.b_solo, k.c_solo};
        for (std::size_t i = 0; i < 3; ++i) {
            inputs[i].pan = -1.0f;
            inputs[i].mute = mutes[i];
            inputs[i].solo = solos[i];
        }
        const StereoMix mix = expect_ok(mix_stereo(inputs, 1.0f));
        // Ten mono frames become ten stereo frames, hence 20 samples.
        ASSERT_EQ(mix.samples.size(), 20u) << k.name;
        EXPECT_FLOAT_EQ(mix.samples[0], k.expected) << k.name;
        EXPECT_EQ(mix.samples[1], 0.0f) << k.name;
    }
}

TEST(StereoMix, NonParticipantsAreNotValidated) {
    // The first two inputs would be refused if they took part, one for its NaN and the other for
    // its three channels as well. The solo on the third leaves them out, so neither is looked at.
    const std::vector<float> bad = {std::numeric_limits<float>::quiet_NaN()};
    const std::vector<float> good(4, 0.5f);
    MixInput muted = input(bad);
    muted.mute = true;
    MixInput unsoloed = input(bad, 3);
    MixInput soloed = input(good);
    soloed.solo = true;
    const std::vector<MixInput> inputs = {muted, unsoloed, soloed};
    EXPECT_EQ(expect_ok(mix_stereo(inputs, 1.0f)).samples.size(), 8u);

    // Three samples cannot form whole two-channel frames. This input is neither muted nor left out
    // by a solo, so its fault fails the whole mix.
    const std::vector<float> odd = {0.1f, 0.2f, 0.3f};
    const std::vector<MixInput> failing = {input(good), input(odd, 2)};
    EXPECT_EQ(expect_error(mix_stereo(failing, 1.0f)).display(),
              "invalid project data: audio sample count is not frame-aligned");
}

TEST(StereoMix, AllMutedOrNoInputsGiveAnEmptyMix) {
    const std::vector<float> a(100, 0.5f);
    MixInput muted = input(a);
    muted.mute = true;
    // Having nothing to play is a success with no samples and a peak of 0, not an error.
    const std::vector<MixInput> inputs = {muted};
    for (const auto& list : {std::vector<MixInput>{}, inputs}) {
        const StereoMix mix = expect_ok(mix_stereo(list, 1.0f));
        EXPECT_TRUE(mix.samples.empty());
        EXPECT_EQ(mix.peak, 0.0f);
        EXPECT_FALSE(mix.exceeds_full_scale);
    }
    // An input that takes part but has no frames leads to the same empty result.
    const std::vector<float> empty;
    EXPECT_TRUE(
        expect_ok(mix_stereo(std::vector<MixInput>{input(empty, 2)}, 1.0f)).samples.empty());
}

TEST(StereoMix, TheLongestStemSetsTheLength) {
    const std::vector<float> two(std::size_t{2} * 48000, 0.25f);
    const std::vector<float> three(std::size_t{3} * 48000, 0.5f);
    std::vector<MixInput> inputs = {input(two), input(three)};
    for (auto& in : inputs) {
        in.pan = 1.0f;
    }
    const StereoMix mix = expect_ok(mix_stereo(inputs, 1.0f));
    ASSERT_EQ(mix.samples.size(), 2u * 3 * 48000);
    // Index 2 * 100 + 1 is the right sample of frame 100, where both tracks sound: 0.25 + 0.5.
    EXPECT_FLOAT_EQ(mix.samples[2 * 100 + 1], 0.75f);
    // Frame 96000 is the first after the two-second track has ended, so the longer one is heard
    // alone.
    EXPECT_FLOAT_EQ(mix.samples[2 * (2 * 48000) + 1], 0.5f);
    EXPECT_FLOAT_EQ(mix.samples.back(), 0.5f);
}

TEST(StereoMix, PanLawAndClampedPans) {
    const std::vector<float> one = {1.0f, 0.5f};
    struct Case {
        float pan;
        float gain;
        float left;
        float right;
    };
    // Centre pan gives both sides cos 45°, about 0.7071, and pans beyond -1 or 1 act as the
    // nearest limit. The last row takes its left value from pan_gains because the cosine of a
    // float near π/2 is tiny but not zero, and the comparison is exact.
    for (const Case& c : std::vector<Case>{{0.0f, 1.0f, 0.70710677f, 0.70710677f},
                                           {-1.0f, 1.0f, 1.0f, 0.0f},
                                           {-7.0f, 1.0f, 1.0f, 0.0f},
                                           {3.0f, 2.0f, pan_gains(2.0f, 1.0f).first, 2.0f}}) {
        MixInput in = input(one);
        in.pan = c.pan;
        in.gain = c.gain;
        const StereoMix mix = expect_ok(mix_stereo(std::vector<MixInput>{in}, 1.0f));
        ASSERT_EQ(mix.samples.size(), 4u);
        EXPECT_EQ(mix.samples[0], c.left) << c.pan;
        EXPECT_EQ(mix.samples[1], c.right) << c.pan;
        EXPECT_EQ(mix.samples[2], 0.5f * c.left) << c.pan;
    }
}

TEST(StereoMix, StereoInputsKeepTheirSides) {
    const std::vector<float> stereo = {0.5f, -0.25f, 0.1f, 0.2f};
    MixInput in = input(stereo, 2);
    in.pan = -1.0f;
    // A stereo input keeps its channels apart, and pan only scales each one. Hard left silences
    // the right channel instead of folding it into the left: frame 0 comes out as 0.5 * 1 * 2 = 1
    // on the left and 0 on the right.
    const auto [left, right] = pan_gains(1.0f, -1.0f);
    const StereoMix mix = expect_ok(mix_stereo(std::vector<MixInput>{in}, 2.0f));
    EXPECT_EQ(mix.samples, (std::vector<float>{0.5f * left * 2.0f, -0.25f * right * 2.0f,
                                               0.1f * left * 2.0f, 0.2f * right * 2.0f}));
}

TEST(StereoMix, ResamplesLinearlyTo48kHz) {
    struct Case {
        std::uint32_t rate;
        std::size_t frames;
    };
    for (const Case& c : std::vector<Case>{{44100, 441}, {44100, 1000}, {24000, 7}, {96000, 5}}) {
        std::vector<float> ramp(c.frames);
        for (std::size_t i = 0; i < c.frames; ++i) {
            // Dividing by a power of two keeps the ramp values exact in float, so rounding enters
            // in the interpolation alone.
            ramp[i] = static_cast<float>(i) / 1024.0f;
        }
        MixInput in = input(ramp, 1, c.rate);
        in.pan = -1.0f;
        const StereoMix mix = expect_ok(mix_stereo(std::vector<MixInput>{in}, 1.0f));
        // The length is rounded down: 1000 frames at 44100 Hz give 1088 of the exact 1088.4, and 5
        // frames at 96000 Hz give 2.
        const std::size_t expected_frames = c.frames * 48000 / c.rate;
        ASSERT_EQ(mix.samples.size(), 2 * expected_frames) << c.rate;
        for (std::size_t j = 0; j < expected_frames; ++j) {
            const double t = static_cast<double>(j) * c.rate / 48000.0;
            const auto k = static_cast<std::size_t>(std::floor(t));
            // Past the last source frame both neighbours are held at that frame, so the tail
            // repeats it and never reads beyond the input.
            const std::size_t k0 = std::min(k, c.frames - 1);
            const std::size_t k1 = std::min(k + 1, c.frames - 1);
            // The check below is for exact equality, so the steps here have to round as the
            // mixer's do: the position in double, the weight narrowed to float before it is
            // multiplied.
            const auto w = static_cast<float>(t - std::floor(t));
            const float value = ramp[k0] + (ramp[k1] - ramp[k0]) * w;
            ASSERT_EQ(mix.samples[2 * j], value * pan_gains(1.0f, -1.0f).first)
                << c.rate << " " << j;
        }
    }
    // 24 kHz doubles each frame's position: frame 1 of the output lies halfway.
    const std::vector<float> two = {0.0f, 1.0f};
    MixInput half = input(two, 1, 24000);
    half.pan = -1.0f;
    EXPECT_EQ(expect_ok(mix_stereo(std::vector<MixInput>{half}, 1.0f)).samples,
              (std::vector<float>{0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}));
}

TEST(StereoMix, OffsetsShiftAndTrim) {
    const std::vector<float> a = {0.1f, 0.2f, 0.3f};
    const std::vector<float> b = {0.5f, 0.5f};
    struct Case {
        std::int64_t offset;
        std::vector<float> left;
    };
    // A positive offset delays the second track and can lengthen the mix: at 2 it overlaps the
    // last frame of the first, 0.3 + 0.5, and adds one more. A negative offset drops its leading
    // frames: -1 leaves one of its two, and -5 leaves none without failing the mix.
    for (const Case& c : std::vector<Case>{{0, {0.6f, 0.7f, 0.3f}},
                                           {2, {0.1f, 0.2f, 0.8f, 0.5f}},
                                           {-1, {0.6f, 0.2f, 0.3f}},
                                           {-5, {0.1f, 0.2f, 0.3f}}}) {
        MixInput first = input(a);
        MixInput second = input(b);
        first.pan = second.pan = -1.0f;
        second.offset_frames = c.offset;
        const StereoMix mix = expect_ok(mix_stereo(std::vector<MixInput>{first, second}, 1.0f));
        ASSERT_EQ(mix.samples.size(), 2 * c.left.size()) << c.offset;
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            EXPECT_FLOAT_EQ(mix.samples[2 * i], c.left[i]) << c.offset << " " << i;
        }
    }
    MixInput far = input(a);
    // The largest offset plus three frames does not fit the frame count, which has to be reported
    // and not wrapped round.
    far.offset_frames = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(expect_error(mix_stereo(std::vector<MixInput>{far}, 1.0f)).display(),
              "invalid project data: mix frame count overflows");
}

TEST(StereoMix, PeakAndFullScale) {
    const std::vector<float> loud = {1.3f, -0.2f};
    MixInput in = input(loud);
    in.pan = -1.0f;
    // Samples above 1 are kept as they are and only flagged. The peak is taken after the master
    // gain: at 0.5 the same input peaks at 1.3 * 0.5 = 0.65 and no longer exceeds full scale.
    StereoMix mix = expect_ok(mix_stereo(std::vector<MixInput>{in}, 1.0f));
    EXPECT_FLOAT_EQ(mix.peak, 1.3f);
    EXPECT_TRUE(mix.exceeds_full_scale);
    EXPECT_FLOAT_EQ(mix.samples[0], 1.3f);

    mix = expect_ok(mix_stereo(std::vector<MixInput>{in}, 0.5f));
    EXPECT_FLOAT_EQ(mix.peak, 0.65f);
    EXPECT_FALSE(mix.exceeds_full_scale);

    // A NaN master gain makes every sample NaN; none of them is a peak.
    mix = expect_ok(mix_stereo(std::vector<MixInput>{in}, std::nanf("")));
    EXPECT_EQ(mix.peak, 0.0f);
    EXPECT_FALSE(mix.exceeds_full_scale);
}

}  // namespace
}  // namespace velmora::store
