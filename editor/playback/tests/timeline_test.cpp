/*
 * Table tests for two frame calculations: where a set of tracks ends on the timeline, and which
 * frame a time in seconds falls on. Both must give a usable unsigned frame count for awkward
 * input, flooring at zero and never wrapping.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "playback_fixture.hpp"
#include "velmora/playback/frame_time.hpp"
#include "velmora/playback/track_buffer.hpp"

namespace velmora::playback {
namespace {

using testing::dc;
using testing::track;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(TrackSetEnd, LargestEndFlooredAtZeroWithoutWrapping) {
    struct Case {
        const char* name;
        std::vector<TrackBuffer> tracks;
        std::uint64_t end;
    };
    // The end is start plus whole frames: -1000 + 3000 = 2000, while -1000 + 500 = -500 floors to
    // 0. Five stereo samples hold two whole frames, so 10 + 2 = 12. The last case exceeds the
    // signed range by 10 but still fits the unsigned result.
    const Case cases[] = {
        {"no tracks", {}, 0},
        {"start −1000 with 3000 frames", {track("a", dc(0.0f, 3000), 1, -1000)}, 2000},
        {"start −1000 with 500 frames", {track("a", dc(0.0f, 500), 1, -1000)}, 0},
        {"frames count whole stereo frames", {track("a", dc(0.0f, 5), 2, 10)}, 12},
        {"zero channels count as one", {track("a", dc(0.0f, 5), 0, 10)}, 15},
        {"a track without samples", {track("a", nullptr, 1, 7)}, 7},
        {"the largest end wins",
         {track("a", dc(0.0f, 100), 1, 0), track("b", dc(0.0f, 10), 1, 400),
          track("c", dc(0.0f, 300), 1, 0)},
         410},
        {"a large positive start does not wrap",
         {track("a", dc(0.0f, 10), 1, std::numeric_limits<std::int64_t>::max())},
         static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(track_set_end(c.tracks), c.end);
    }
}

TEST(SecondsToFrames, RoundsHalvesAwayFromZeroAndSaturates) {
    struct Case {
        double seconds;
        std::uint32_t rate;
        std::uint64_t frames;
    };
    // 0.25 s at rate 2 is 0.5 frames and must give 1, where rounding to even would give 0. A rate
    // of 0 wins over infinity and gives 0, not the maximum.
    const Case cases[] = {
        {1.5, 48000, 72000},
        {0.25, 2, 1},
        {0.75, 2, 2},
        {0.2, 2, 0},
        {-1.0, 48000, 0},
        {std::numeric_limits<double>::quiet_NaN(), 48000, 0},
        {-std::numeric_limits<double>::infinity(), 48000, 0},
        {1e30, 48000, kMax},
        {std::numeric_limits<double>::infinity(), 48000, kMax},
        {1.0, 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(seconds_to_frames(c.seconds, c.rate), c.frames);
    }
}

}  // namespace
}  // namespace velmora::playback
