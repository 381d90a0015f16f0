/*
 * Drives StreamState by hand, with no audio device: a test fills a PlaybackShared, sets its
 * playing flag and position, renders buffers and compares the samples and the position left
 * behind. StreamState carries its last output and last position from one render to the next, so
 * the order of renders and of changes between them is part of what is tested. Starts, stops and
 * jumps are expected to ramp over 128 frames. Constant-valued tracks make the expected value of a
 * sample simple arithmetic, and steps of 1/128 are exact in float, so values are compared with
 * plain equality.
 */
#include "velmora/playback/stream_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "playback_fixture.hpp"

namespace velmora::playback {
namespace {

using testing::dc;
using testing::samples;
using testing::shared_with;
using testing::track;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Renders `frames` stereo f32 frames.
std::vector<float> render(StreamState& state, std::size_t frames) {
    // Filled with a value no test expects, so a sample the renderer leaves unwritten shows up as
    // -99.
    std::vector<float> out(frames * 2, -99.0f);
    state.render_f32(out);
    return out;
}

TEST(StreamState, StartFadesInFromSilenceAcrossBuffers) {
    auto shared = shared_with({track("voice-1", dc(0.5f, 10000))}, {{"voice-1", 1.0f, 1.0f}});
    StreamState state(shared, 2);
    shared->playing = true;
    std::vector<float> out;
    for (int buffer = 0; buffer < 3; ++buffer) {  // the ramp spans buffers
        const auto part = render(state, 100);
        out.insert(out.end(), part.begin(), part.end());
    }
    for (std::size_t k = 0; k < 300; ++k) {
        // Frame 0 is already 1/128 of the way up (0.00390625), and frame 127 reaches 0.5 exactly.
        // The first buffer ends at 100/128, so the second must go on at 101/128 and not start a
        // new ramp.
        const float expected = k < 128 ? 0.5f * static_cast<float>(k + 1) / 128.0f : 0.5f;
        ASSERT_EQ(out[2 * k], expected) << k;
        ASSERT_EQ(out[2 * k + 1], expected) << k;
    }
    EXPECT_EQ(shared->position.load(), 300u);
    EXPECT_EQ(state.last_position(), 300u);
}

TEST(StreamState, StopFadesTheLastOutputToSilence) {
    auto shared = shared_with({track("voice-1", dc(0.5f, 10000))}, {{"voice-1", 1.0f, 1.0f}});
    StreamState state(shared, 2);
    shared->playing = true;
    (void)render(state, 300);
    shared->playing = false;
    const auto out = render(state, 200);
    for (std::size_t i = 0; i < 200; ++i) {
        // Frame 0 gives k = 1/128 and 0.49609375; frame 127 gives k = 1 and 0. The cap holds k at
        // 1 for the remaining 72 frames.
        const float k = static_cast<float>(std::min<std::size_t>(i + 1, 128)) / 128.0f;
        const float expected = 0.5f + k * (0.0f - 0.5f);
        ASSERT_EQ(out[2 * i], expected) << i;
        ASSERT_EQ(out[2 * i + 1], expected) << i;
    }
    EXPECT_EQ(out[std::size_t{2} * 127], 0.0f);
    // The fade scales the held last output and uses up no track frames, so the position stays
    // where the 300 played frames left it.
    EXPECT_EQ(shared->position.load(), 300u);
    EXPECT_EQ(state.last_position(), std::nullopt);
}

TEST(StreamState, AJumpCrossfadesFromTheLastOutput) {
    std::vector<float> values(3000, 0.5f);
    // The track changes sign at frame 1000, so a sample's value tells which side of the seek it
    // came from.
    std::fill(values.begin() + 1000, values.end(), -0.5f);
    auto shared = shared_with({track("voice-1", samples(values))}, {{"voice-1", 1.0f, 1.0f}});
    StreamState state(shared, 2);
    shared->playing = true;
    (void)render(state, 200);
    ASSERT_EQ(shared->position.load(), 200u);

    shared->position = 1500;  // a seek made elsewhere between two buffers
    const auto out = render(state, 200);
    for (std::size_t i = 0; i < 200; ++i) {
        const float k = static_cast<float>(std::min<std::size_t>(i + 1, 128)) / 128.0f;
        // Blends from the held 0.5 to the new -0.5: 0.4921875 at i = 0, 0 at i = 63 and -0.5 from
        // i = 127 on.
        ASSERT_EQ(out[2 * i], 0.5f + k * (-0.5f - 0.5f)) << i;
    }
    // Unlike a fade to silence, a crossfade plays the track at the new place, so all 200 frames
    // count: 1500 + 200.
    EXPECT_EQ(shared->position.load(), 1700u);

    // Carrying on from where it stopped is no jump.
    const auto next = render(state, 10);
    EXPECT_EQ(next[0], -0.5f);
}

TEST(StreamState, AtTheEndThePositionStaysAndTheOutputIsSilent) {
    auto shared = shared_with({track("voice-1", dc(0.5f, 1000))}, {{"voice-1", 1.0f, 1.0f}});
    StreamState state(shared, 2);
    shared->position = 1000;
    shared->playing = true;
    // The second buffer shows that the position also holds when a render begins after one that was
    // already at the end.
    for (int buffer = 0; buffer < 2; ++buffer) {
        for (const float v : render(state, 256)) {
            ASSERT_EQ(v, 0.0f);
        }
        EXPECT_EQ(shared->position.load(), 1000u);
    }
}

TEST(StreamState, TheLastBufferBeforeTheEndAdvancesOnlyToTheEnd) {
    auto shared = shared_with({track("voice-1", dc(0.5f, 1000))}, {{"voice-1", 1.0f, 1.0f}});
    StreamState state(shared, 2);
    shared->position = 900;
    // Only 100 of the 256 frames requested are left, so the position must stop at 1000 and not
    // reach 1156.
    shared->playing = true;
    (void)render(state, 256);
    EXPECT_EQ(shared->position.load(), 1000u);
    EXPECT_EQ(state.last_position(), 1000u);
}

TEST(StreamState, SampleFormatsConvertAndSilenceNonFiniteValues) {
    struct Case {
        float value;
        std::int16_t i16;
        std::uint16_t u16;
        float f32;
    };
    // Integers scale by 32768 and saturate: 0.5 gives 16384, and 1.0 gives 32768, held to 32767.
    // Unsigned values are the signed ones plus 32768. Infinities saturate in the integer formats
    // but become 0 in float. The last case scales to about -0.66, which rounding would turn into
    // -1; truncating after adding the offset would give 32767 instead of 32768.
    const Case cases[] = {
        {1.0f, 32767, 65535, 1.0f},       {-1.0f, -32768, 0, -1.0f},  {0.5f, 16384, 49152, 0.5f},
        {kNaN, 0, 32768, 0.0f},           {kInf, 32767, 65535, 0.0f}, {-kInf, -32768, 0, 0.0f},
        {-0.00002f, 0, 32768, -0.00002f},  // truncated toward zero
    };
    constexpr std::size_t kFrames = 256;
    constexpr std::size_t kSettled = 200;  // past the start ramp
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each format gets its own shared state, because a render moves the position and would
        // leave the next format starting elsewhere in the track.
        const auto start = [&] {
            auto shared = shared_with({track("ref", dc(c.value, 1000))}, {{"ref", 1.0f, 1.0f}});
            shared->playing = true;
            return shared;
        };
        StreamState f32(start(), 2);
        std::vector<float> f(kFrames * 2);
        f32.render_f32(f);
        EXPECT_EQ(f[2 * kSettled], c.f32);
        EXPECT_EQ(f[2 * kSettled + 1], c.f32);

        StreamState i16(start(), 2);
        std::vector<std::int16_t> i(kFrames * 2);
        i16.render_i16(i);
        EXPECT_EQ(i[2 * kSettled], c.i16);
        EXPECT_EQ(i[2 * kSettled + 1], c.i16);

        StreamState u16(start(), 2);
        std::vector<std::uint16_t> u(kFrames * 2);
        u16.render_u16(u);
        EXPECT_EQ(u[2 * kSettled], c.u16);
        EXPECT_EQ(u[2 * kSettled + 1], c.u16);
    }
}

TEST(StreamState, DeviceChannelsGetLeftRightAndSilence) {
    const auto start = [] {
        // The two gains differ, so swapped or mixed sides would show: averaging them into one
        // channel would give 0.375, not 0.5.
        auto shared = shared_with({track("ref", dc(1.0f, 1000))}, {{"ref", 0.5f, 0.25f}});
        shared->playing = true;
        return shared;
    };
    {
        SCOPED_TRACE("one channel: the left side only");
        StreamState state(start(), 1);
        std::vector<float> out(256);
        state.render_f32(out);
        EXPECT_EQ(out[200], 0.5f);
        EXPECT_EQ(out[255], 0.5f);
    }
    {
        SCOPED_TRACE("six channels, with a partial last frame");
        StreamState state(start(), 6);
        // The three extra samples are half a frame. They must still be overwritten, or the device
        // would play whatever the buffer held.
        std::vector<float> out(6 * 256 + 3, -99.0f);
        state.render_f32(out);
        for (std::size_t frame = 200; frame < 256; ++frame) {
            const float* f = out.data() + frame * 6;
            EXPECT_EQ(f[0], 0.5f);
            EXPECT_EQ(f[1], 0.25f);
            for (int c = 2; c < 6; ++c) {
                EXPECT_EQ(f[c], 0.0f) << c;
            }
        }
        for (std::size_t k = std::size_t{6} * 256; k < out.size(); ++k) {
            EXPECT_EQ(out[k], 0.0f);
        }
    }
    {
        SCOPED_TRACE("unsigned samples: silence is the midpoint");
        StreamState state(start(), 3);
        std::vector<std::uint16_t> out(std::size_t{3} * 256);
        state.render_u16(out);
        // The left side is 0.5 × 32768 = 16384 above the midpoint. The third channel has no source
        // and must sit at 32768, since 0 would be full negative scale.
        EXPECT_EQ(out[std::size_t{3} * 200], 16384 + 32768);
        EXPECT_EQ(out[3 * 200 + 2], 32768);
    }
}

TEST(StreamState, MasterPeakIsRaisedWhilePlayingOnly) {
    auto shared = shared_with({track("ref", dc(0.5f, 1000))}, {{"ref", 1.0f, 0.25f}});
    StreamState state(shared, 2);
    (void)render(state, 256);
    EXPECT_EQ(shared->meters.guard()->take(PeakMeters::kMaster), 0.0f);
    shared->playing = true;
    (void)render(state, 256);
    // The peak is the louder side, 0.5 on the left against 0.25 on the right. Taking it also
    // resets it, so the next take reads 0.
    EXPECT_EQ(shared->meters.guard()->take(PeakMeters::kMaster), 0.5f);
    EXPECT_EQ(shared->meters.guard()->take(PeakMeters::kMaster), 0.0f);
    shared->playing = false;
    (void)render(state, 256);  // the fade out is not metered
    EXPECT_EQ(shared->meters.guard()->take(PeakMeters::kMaster), 0.0f);
}

TEST(StreamState, EmptyCellsRenderSilence) {
    // Built directly, so no tracks or mix are ever published. The end is set by hand to leave the
    // position room to advance through the silence.
    auto shared = std::make_shared<PlaybackShared>();
    shared->playing = true;
    shared->end_frames = 1000;
    StreamState state(shared, 2);
    for (const float v : render(state, 256)) {
        ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(shared->position.load(), 256u);
}

}  // namespace
}  // namespace velmora::playback
