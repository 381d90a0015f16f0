#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "quorvantel/synthesis/phrase_frames.hpp"

namespace quorvantel::synthesis {
namespace {

// Six labels over twelve frames: a leading silence, a sung phrase, a sung
// phrase without frames, a gap, a second sung phrase and a trailing silence.
const score::FrameGeometry kGeometry{{0, 2, 5, 5, 8, 10, 12}, 12};
const std::vector<score::InferencePhrase> kPhrases{{0, 1, false}, {1, 2, true}, {2, 3, true},
                                                   {3, 4, false}, {4, 5, true}, {5, 6, false}};

// Made fresh or in a buffer of an earlier track (whose stale values must not
// show): the same track once the phrase loop has written its phrases.
TEST(complete_track, WhatTheSungPhrasesLeaveHoldsTheFill) {
    constexpr std::size_t kPerFrame = 2;
    struct Case {
        const char* name;
        std::size_t stale;  // values of the earlier track
        bool reused;
    };
    for (const Case c : {Case{"fresh", 0, false}, Case{"too small to reuse", 23, false},
                         Case{"reused, same size", 24, true}, Case{"reused, longer", 40, true}}) {
        SCOPED_TRACE(c.name);
        TrackValues storage(c.stale);
        std::fill(storage.begin(), storage.end(), 3.5F);
        const float* earlier = storage.data();
        auto track = complete_track(kGeometry, kPhrases, kPerFrame, -7.0F, "allocating test track",
                                    std::move(storage));
        ASSERT_TRUE(track.has_value());
        ASSERT_EQ(track->size(), 24U);
        EXPECT_EQ(track->data() == earlier, c.reused);
        // What the phrase loop writes: every frame of the sung phrases with frames.
        for (const score::FrameRange frames : {score::FrameRange{2, 5}, score::FrameRange{8, 10}}) {
            const std::vector<float> values(frames.size() * kPerFrame, 1.0F);
            ASSERT_TRUE(place_phrase(*track, frames, kPerFrame, values, "placing test phrase"));
        }
        std::vector<float> expected(24, -7.0F);
        for (std::size_t v = 4; v < 10; ++v) {
            expected[v] = 1.0F;
        }
        for (std::size_t v = 16; v < 20; ++v) {
            expected[v] = 1.0F;
        }
        EXPECT_EQ(std::vector<float>(track->begin(), track->end()), expected);
    }
}

TEST(complete_track, HugeTracksAreRefusedBeforeAllocating) {
    struct Case {
        std::uint64_t frames;
        std::size_t per_frame;
    };
    for (const Case c : {Case{UINT64_MAX, kSamplesPerFrame}, Case{std::uint64_t{1} << 62, 1}}) {
        SCOPED_TRACE(c.frames);
        const score::FrameGeometry geometry{{0, c.frames}, c.frames};
        const auto track = complete_track(geometry, {}, c.per_frame, 0.0F, "allocating waveform");
        ASSERT_FALSE(track.has_value());
        EXPECT_EQ(track.error(), error::Error(error::ArithmeticOverflow{"allocating waveform"}));
    }
}

}  // namespace
}  // namespace quorvantel::synthesis
