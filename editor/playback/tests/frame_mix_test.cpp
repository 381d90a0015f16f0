/*
 * Checks how tracks, mix entries and meters combine into stereo frames. The first test states the
 * rules for single frames as a table of cases. Later ones take mix_output_frame as the reference
 * and require mix_frames to give the same samples and peaks for a block, so a change to one must
 * be matched in the other. The last tests cover which track ids own a meter slot and that other
 * tracks raise none.
 */
#include "velmora/playback/frame_mix.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "playback_fixture.hpp"

namespace velmora::playback {
namespace {

using testing::audio;
using testing::dc;
using testing::samples;
using testing::track;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each case mixes one timeline frame. A row gives its tracks, entries as id, left gain, right
// gain, muted and solo, then the frame and the expected pair.
TEST(FrameMix, TracksReachTheMixByTheirEntries) {
    struct Case {
        const char* name;
        std::vector<TrackBuffer> tracks;
        std::vector<TrackMix> mix;
        std::uint64_t frame;
        std::pair<float, float> expected;
    };
    // Worked rows: the stereo track at frame 1 gives 0.6 × 0.5 = 0.3 and 0.8 × 2 = 1.6. With start
    // -2, frame 0 reads sample 0 + 2, which is 0.125. When the only solo is muted, solo has no
    // effect, and the two unmuted tracks add up to 0.25 + 0.125 = 0.375.
    const std::vector<Case> cases = {
        {"a mono track repeats left on the right, each side with its gain",
         {track("a", dc(0.8f, 10))},
         {{"a", 0.5f, 0.25f}},
         3,
         {0.4f, 0.2f}},
        {"a stereo track reads left and right",
         {track("a", samples({0.2f, 0.4f, 0.6f, 0.8f}), 2)},
         {{"a", 0.5f, 2.0f}},
         1,
         {0.3f, 1.6f}},
        {"an odd last sample plays on both sides",
         {track("a", samples({0.2f, 0.4f, 0.6f}), 2)},
         {{"a", 1.0f, 0.5f}},
         1,
         {0.6f, 0.3f}},
        {"a last frame with two of three samples reads both",
         {track("a", samples({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}), 3)},
         {{"a", 1.0f, 1.0f}},
         1,
         {0.4f, 0.5f}},
        {"zero channels count as one",
         {track("a", samples({0.1f, 0.2f, 0.3f}), 0)},
         {{"a", 1.0f, 1.0f}},
         2,
         {0.3f, 0.3f}},
        {"two tracks with one id take the first entry's gains",
         {track("a", dc(0.5f, 10)), track("a", dc(0.25f, 10))},
         {{"a", 1.0f, 0.5f}, {"a", 4.0f, 4.0f}},
         0,
         {0.75f, 0.375f}},
        {"A soloed, B soloed and muted: only A",
         {track("a", dc(0.5f, 10)), track("b", dc(0.25f, 10)), track("c", dc(0.125f, 10))},
         {{"a", 1.0f, 1.0f, false, true},
          {"b", 1.0f, 1.0f, true, true},
          {"c", 1.0f, 1.0f, false, false}},
         0,
         {0.5f, 0.5f}},
        {"A soloed and muted alone: every unmuted track",
         {track("a", dc(0.5f, 10)), track("b", dc(0.25f, 10)), track("c", dc(0.125f, 10))},
         {{"a", 1.0f, 1.0f, true, true},
          {"b", 1.0f, 1.0f, false, false},
          {"c", 1.0f, 1.0f, false, false}},
         0,
         {0.375f, 0.375f}},
        {"a track without an entry is silent",
         {track("a", dc(0.5f, 10)), track("b", dc(0.25f, 10))},
         {{"b", 1.0f, 1.0f}},
         0,
         {0.25f, 0.25f}},
        {"ids match byte for byte",
         {track("Voice-1", dc(0.5f, 10))},
         {{"voice-1", 1.0f, 1.0f}},
         0,
         {0.0f, 0.0f}},
        {"before start_frame 480: silent",
         {track("a", samples({0.5f, 0.25f}), 1, 480)},
         {{"a", 1.0f, 1.0f}},
         479,
         {0.0f, 0.0f}},
        {"at start_frame 480: the first sample",
         {track("a", samples({0.5f, 0.25f}), 1, 480)},
         {{"a", 1.0f, 1.0f}},
         480,
         {0.5f, 0.5f}},
        {"a negative start cuts the beginning",
         {track("a", samples({0.5f, 0.25f, 0.125f}), 1, -2)},
         {{"a", 1.0f, 1.0f}},
         0,
         {0.125f, 0.125f}},
        {"past the last sample: silent",
         {track("a", samples({0.5f, 0.25f}), 2)},
         {{"a", 1.0f, 1.0f}},
         1,
         {0.0f, 0.0f}},
        {"an index beyond 64 bits is silent",
         {track("a", dc(0.5f, 10), 2, std::numeric_limits<std::int64_t>::min())},
         {{"a", 1.0f, 1.0f}},
         std::numeric_limits<std::uint64_t>::max(),
         {0.0f, 0.0f}},
        {"the sum is not clipped",
         {track("a", dc(0.75f, 10)), track("b", dc(0.75f, 10))},
         {{"a", 1.0f, 1.0f}, {"b", 1.0f, 1.0f}},
         0,
         {1.5f, 1.5f}},
        {"no mix entries: silent", {track("a", dc(0.5f, 10))}, {}, 0, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedAudio shared = audio(c.tracks, c.mix);
        // Exact comparison works because the gains in the table are powers of two: 0.8f × 0.25f is
        // the very float 0.2f. No meters are passed, so a null pointer must be accepted.
        EXPECT_EQ(mix_output_frame(true, c.frame, shared, shared.any_solo(), nullptr), c.expected);
    }
}

// The track would give 0.5 at frame 0, so the silence can come only from the playing flag.
TEST(FrameMix, NotPlayingIsSilent) {
    const SharedAudio shared = audio({track("a", dc(0.5f, 10))}, {{"a", 1.0f, 1.0f}});
    PeakMeters meters;
    EXPECT_EQ(mix_output_frame(false, 0, shared, false, &meters), std::pair(0.0f, 0.0f));
}

TEST(FrameMix, ABlockEqualsFrameByFrame) {
    std::vector<float> ramp(200);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // Dividing by 256 keeps each value exact. The ramp runs from -0.5 to about 0.28, so
        // neighbouring samples differ and an index off by one shows up.
        ramp[i] = static_cast<float>(i) / 256.0f - 0.5f;
    }
    // A stereo track ending in a lone left sample, a mono track cut at its
    // start and a three-channel track whose last frame lacks its third sample.
    const SharedAudio shared =
        audio({track("voice-1", samples({ramp.begin(), ramp.end() - 1}), 2, 30),
               track("voice-2", samples(ramp), 1, -20), track("voice-3", samples(ramp), 3, 50)},
              {{"voice-1", 0.5f, 0.75f}, {"voice-2", 0.25f, 1.0f}, {"voice-3", 1.0f, 0.5f}});
    // The block covers frames 10 to 189. voice-1 sounds from 30 to 129, voice-2 from before the
    // block up to 179 and voice-3 from 50 to 116, so tracks begin and end inside it and the last
    // ten frames are silent.
    PeakMeters block_meters;
    std::vector<float> block(std::size_t{2} * 180);
    mix_frames(true, 10, shared, false, &block_meters, block);
    PeakMeters frame_meters;
    for (std::size_t k = 0; k < 180; ++k) {
        const auto [left, right] = mix_output_frame(true, 10 + k, shared, false, &frame_meters);
        // Equality is exact, not approximate: both paths must round alike, which includes adding
        // the tracks in the same order.
        ASSERT_EQ(block[2 * k], left) << k;
        ASSERT_EQ(block[2 * k + 1], right) << k;
    }
    for (std::size_t slot = 0; slot < 3; ++slot) {
        const float peak = frame_meters.take(slot);
        // Without this check two meters that were never raised would agree at 0.
        EXPECT_GT(peak, 0.0f);
        EXPECT_EQ(block_meters.take(slot), peak) << slot;
    }
}

// Peaks are taken after the gains. A NaN side is ignored and the other side still counts, while an
// infinite side drops its whole frame.
TEST(FrameMix, VoicePeaksOfABlockEqualThoseFrameByFrame) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Finite as a float, but doubling it goes past the largest float, about 3.4e38.
    constexpr float kHuge = 3e38f;
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::uint16_t channels;
        TrackMix mix;
        float peak;
    };
    // In the overflow row, frame 0 has an infinite left side, so its finite right side of 3e38 is
    // dropped too and 0.5 × 2 = 1 remains. With an infinite gain, 0.5 gives infinity and 0 gives
    // NaN, which leaves the right side's 0. In the stereo row the 0.5 beside the infinity is lost,
    // so the peak is 0.25.
    const std::vector<Case> cases = {
        {"mono", {0.25f, -0.75f, 0.5f}, 1, {"voice-1", 0.5f, 2.0f}, 1.5f},
        {"mono with NaN and infinite samples",
         {0.25f, kInf, kNaN, -0.5f},
         1,
         {"voice-1", 1.0f, 0.5f},
         0.5f},
        {"mono whose product overflows", {kHuge, 0.5f}, 1, {"voice-1", 2.0f, 1.0f}, 1.0f},
        {"mono with a NaN gain", {0.5f, -0.25f}, 1, {"voice-1", kNaN, 0.25f}, 0.125f},
        {"mono with an infinite gain", {0.5f, 0.0f}, 1, {"voice-1", kInf, 0.25f}, 0.0f},
        {"negative gains", {0.5f}, 1, {"voice-1", -1.0f, -0.25f}, 0.5f},
        {"stereo with an infinite side",
         {0.5f, kInf, 0.25f, 0.125f},
         2,
         {"voice-1", 1.0f, 1.0f},
         0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedAudio shared =
            audio({track("voice-1", samples(c.samples), c.channels)}, {c.mix});
        const std::size_t frames = c.samples.size() / c.channels;
        PeakMeters block_meters;
        std::vector<float> block(2 * frames);
        mix_frames(true, 0, shared, false, &block_meters, block);
        PeakMeters frame_meters;
        for (std::size_t k = 0; k < frames; ++k) {
            (void)mix_output_frame(true, k, shared, false, &frame_meters);
        }
        // Read once into a variable, because take also resets the slot.
        const float peak = frame_meters.take(0);
        // The reference is checked against the table first, so that both paths being wrong in the
        // same way does not pass.
        EXPECT_EQ(peak, c.peak);
        EXPECT_EQ(block_meters.take(0), peak);
    }
}

// Slot numbers here run from 1 to 16, and 0 means the track has no meter.
TEST(FrameMix, VoiceIdsNameTheirMeterSlot) {
    struct Case {
        std::string id;
        std::uint8_t slot;
    };
    std::vector<Case> cases;
    for (std::uint8_t v = 1; v <= 16; ++v) {
        cases.push_back({"voice-" + std::to_string(v), v});
    }
    // Each id breaks one rule: 0, 00 and 17 are out of range, 001 has three digits, and a sign, a
    // letter or a missing number is not a digit string. The prefix must match in case.
    for (const char* id : {"voice-0", "voice-17", "voice-001", "voice-+1", "voice--1", "voice-",
                           "voice-1a", "voice-00", "ref", "Voice-1"}) {
        cases.push_back({id, 0});
    }
    // One leading zero is accepted, as the number still has two digits.
    cases.push_back({"voice-01", 1});
    cases.push_back({"voice-09", 9});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(voice_peak_slot(c.id), c.slot);
    }
}

TEST(FrameMix, VoiceTracksRaiseTheirPeakOthersNone) {
    const SharedAudio shared =
        audio({track("voice-3", samples({0.5f, -0.8f, 0.1f, kNaN}), 2), track("ref", dc(0.9f, 2)),
               track("voice-17", dc(0.9f, 2))},
              {{"voice-3", 0.5f, 1.0f}, {"ref", 1.0f, 1.0f}, {"voice-17", 1.0f, 1.0f}});
    PeakMeters meters;
    std::vector<float> block(4);
    // Four floats hold two stereo frames, all the samples voice-3 has.
    mix_frames(true, 0, shared, false, &meters, block);
    // max(|0.5 × 0.5|, |−0.8 × 1|) and, ignoring the NaN side, |0.1 × 0.5|.
    EXPECT_EQ(meters.take(2), 0.8f);
    // Slot 2 was emptied by the take above, so it reads 0 again. The louder "ref" and "voice-17",
    // at 0.9, must not show up in any slot.
    for (std::size_t slot = 0; slot < PeakMeters::kSlots; ++slot) {
        EXPECT_EQ(meters.take(slot), 0.0f) << slot;
    }
}

}  // namespace
}  // namespace velmora::playback
