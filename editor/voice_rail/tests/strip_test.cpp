/*
 * Checks the arithmetic of a mixer strip as functions of plain numbers: how readings light and
 * colour the meter, how drags become gain and pan, and where the parts of a card lie. Screen
 * coordinates are used, so y grows downwards and an upward drag is negative. Readings and settings
 * may be NaN or infinite; the cases pin down what takes their place, so that they do not spread
 * into drawing or the stored mix.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "velmora/voice_rail/fader.hpp"
#include "velmora/voice_rail/meter.hpp"
#include "velmora/voice_rail/pan_knob.hpp"
#include "velmora/voice_rail/strip_colours.hpp"
#include "velmora/voice_rail/strip_layout.hpp"

namespace velmora::voice_rail {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr Rgba kBlue{0, 128, 255};

TEST(Meter, LitSegmentsAndTheirColours) {
    struct Case {
        float reading;
        int lit;
    };
    // The cases fit a decibel scale over ten segments: 0.001 is -60 dB and lights none, 0.0316 is
    // about -30 dB and lights five, and 1 is 0 dB and lights all. Infinity counts as no reading,
    // not as full.
    for (const Case c : {Case{0.0f, 0},
                         {0.001f, 0},
                         {0.0316f, 5},
                         {1.0f, 10},
                         {1.5f, 10},
                         {kNaN, 0},
                         {-kInf, 0},
                         {kInf, 0},
                         {-0.5f, 0}}) {
        EXPECT_EQ(lit_segments(c.reading), c.lit) << c.reading;
    }
    // Full at unity: the top three hot; above it the top two clip.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(segment_colour(i, 1.0f, kBlue), kBlue) << i;
        EXPECT_EQ(segment_colour(i, 1.5f, kBlue), kBlue) << i;
    }
    for (int i = 7; i < 10; ++i) {
        EXPECT_EQ(segment_colour(i, 1.0f, kBlue), kHotSegment) << i;
    }
    EXPECT_EQ(segment_colour(7, 1.5f, kBlue), kHotSegment);
    EXPECT_EQ(segment_colour(8, 1.5f, kBlue), kClipSegment);
    EXPECT_EQ(segment_colour(9, 1.5f, kBlue), kClipSegment);
    // A muted unity reading is metered at 0.35: seven grey, one hot.
    EXPECT_EQ(lit_segments(0.35f), 8);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(segment_colour(i, 0.35f, kMutedMeter), kMutedMeter) << i;
    }
    EXPECT_EQ(segment_colour(7, 0.35f, kMutedMeter), kHotSegment);
    EXPECT_EQ(segment_colour(8, 0.35f, kMutedMeter), kUnlitSegment);
    EXPECT_EQ(segment_colour(0, kNaN, kBlue), kUnlitSegment);
}

TEST(Meter, HoverTexts) {
    EXPECT_EQ(meter_hover_text(0.0000005f), "-inf");
    EXPECT_EQ(meter_hover_text(0.000001f), "-inf");
    EXPECT_EQ(meter_hover_text(0.0f), "-inf");
    EXPECT_EQ(meter_hover_text(kNaN), "-inf");
    // 20 × log10(0.5) is -6.02 and 20 × log10(1.1) is 0.83; a level above unity is shown without a
    // plus sign.
    EXPECT_EQ(meter_hover_text(0.5f), "-6.0dB");
    EXPECT_EQ(meter_hover_text(1.1f), "0.8dB");
}

TEST(StripLayout, SizesOfTheShortAndTallControls) {
    struct Case {
        bool tall;
        float track;
        float segment;
    };
    for (const Case c : {Case{false, 38.0f, 3.725f}, {true, 50.0f, 4.925f}}) {
        const float h = control_height(c.tall);
        const Rect area{ImVec2(0, 0), ImVec2(kStripMetrics.fader_width, h)};
        EXPECT_FLOAT_EQ(fader_geometry(area, 1.0f).track.height(), c.track) << c.tall;
        EXPECT_FLOAT_EQ(segment_height(h), c.segment) << c.tall;
        // Ten segments and nine gaps fill the bar.
        const Rect bar{ImVec2(0, 10), ImVec2(kStripMetrics.meter_bar_width, 10 + h)};
        // Segment 0 is the lowest and 9 the highest. The bar starts at y 10, so a rectangle that
        // ignored the bar's position would fail.
        EXPECT_FLOAT_EQ(segment_rect(bar, 0).max.y, bar.max.y);
        EXPECT_NEAR(segment_rect(bar, 9).min.y, bar.min.y, 1e-4);
        EXPECT_FLOAT_EQ(segment_rect(bar, 0).min.x, 0.75f);
    }
    EXPECT_EQ(segment_height(6.0f), 1.0f);

    const MeterFaderRow row = meter_fader_row(kStripMetrics);
    EXPECT_EQ(row.margin, 16.0f);
    EXPECT_EQ(row.gap, 2.71875f);

    // An origin away from zero exposes a part placed without it. The meter row's top, for example,
    // is 20 + 69 + 2 + 2 = 93.
    const CardLayout l = card_layout(ImVec2(10, 20), false);
    EXPECT_EQ(l.header.height(), 69.0f);
    EXPECT_EQ(l.portrait.min.x, 10.0f);
    EXPECT_EQ(l.portrait.width(), 68.0f);
    EXPECT_EQ(l.meter_row.min.y, 20.0f + 69.0f + 2.0f + 2.0f);
    EXPECT_EQ(l.meter_row.height(), 50.0f);
    EXPECT_EQ(l.meter_bar.min.x, 10.0f + 16.0f + 2.0f);
    EXPECT_FLOAT_EQ(l.fader.min.x, 10.0f + 16.0f + 11.48f + 2.71875f + 2.0f);
    EXPECT_FLOAT_EQ(l.pan_area.height(), 30.56f);
    EXPECT_FLOAT_EQ(l.knob.centre().x, l.pan_area.centre().x);
    EXPECT_FLOAT_EQ(l.solo.max.x, 10.0f + 68.0f);
    EXPECT_EQ(l.mute.height(), 18.0f);
}

TEST(Fader, DragsClampAndNonFiniteGainsCountAsSilent) {
    // The gain runs from 0 to 2 over the given 56 pixels, so 28 upwards adds 1. NaN and infinity
    // start from 0, not from the nearest limit: infinity dragged up by 28 gives 1, not 2.
    EXPECT_EQ(dragged_gain(1.0f, -28.0f, 56.0f), 2.0f);
    EXPECT_EQ(dragged_gain(1.0f, -100.0f, 56.0f), 2.0f);
    EXPECT_EQ(dragged_gain(1.0f, 100.0f, 56.0f), 0.0f);
    EXPECT_EQ(dragged_gain(kNaN, 0.0f, 56.0f), 0.0f);
    EXPECT_EQ(dragged_gain(kNaN, -28.0f, 56.0f), 1.0f);
    EXPECT_EQ(dragged_gain(kInf, -28.0f, 56.0f), 1.0f);

    const Rect area{ImVec2(0, 0), ImVec2(17.68f, 44.0f)};
    const FaderGeometry unity = fader_geometry(area, 1.0f);
    EXPECT_FLOAT_EQ(unity.fill.min.y, area.centre().y);
    EXPECT_FLOAT_EQ(unity.thumb.centre().y, area.centre().y);
    EXPECT_NEAR(unity.thumb.width(), 12.7296f, 1e-4);
    EXPECT_NEAR(unity.unity_to.x - unity.unity_from.x, 1.1f * 12.7296f, 1e-4);
    // NaN is drawn as 0: an empty fill, the thumb at the bottom.
    const FaderGeometry nan = fader_geometry(area, kNaN);
    EXPECT_EQ(nan.fill.height(), 0.0f);
    EXPECT_FLOAT_EQ(nan.thumb.centre().y, nan.track.max.y);
    EXPECT_FLOAT_EQ(fader_geometry(area, 5.0f).fill.min.y, unity.track.min.y);
}

TEST(PanKnob, DragsArcsAndNonFinitePans) {
    // 62.5 pixels move the pan by 1, and the result is held between -1 and 1: 200 downwards would
    // be -3.2.
    EXPECT_EQ(dragged_pan(0.0f, -62.5f), 1.0f);
    EXPECT_EQ(dragged_pan(0.0f, 200.0f), -1.0f);
    EXPECT_EQ(dragged_pan(kNaN, -31.25f), 0.5f);
    // The angle is 270 + 135 × pan. An arc is stored from the smaller angle to the larger, so left
    // pans end at 270 and right pans start there.
    EXPECT_EQ(value_arc(-1.0f), (Arc{135.0f, 270.0f}));
    EXPECT_EQ(value_arc(0.0f), (Arc{270.0f, 270.0f}));
    EXPECT_EQ(value_arc(1.0f), (Arc{270.0f, 405.0f}));
    EXPECT_EQ(value_arc(kNaN), (Arc{270.0f, 270.0f}));
    EXPECT_EQ(knob_angle(7.0f), 405.0f);

    // Pan 0's value arc is every point at the top; the track runs from the
    // lower left over the top (angles clockwise on screen, y down).
    for (const ImVec2 p : arc_points(ImVec2(50, 50), 10.0f, value_arc(0.0f))) {
        EXPECT_NEAR(p.x, 50.0f, 1e-4);
        EXPECT_NEAR(p.y, 40.0f, 1e-4);
    }
    const auto track = arc_points(ImVec2(0, 0), 10.0f, Arc{kTrackArcFrom, kTrackArcTo});
    EXPECT_LT(track.front().x, 0.0f);
    EXPECT_GT(track.front().y, 0.0f);
    EXPECT_NEAR(track[16].y, -10.0f, 1e-4);
    EXPECT_GT(track.back().x, 0.0f);
    EXPECT_GT(track.back().y, 0.0f);
}

TEST(StripColours, RadiiAndAlphaScalings) {
    struct Case {
        float side;
        float radius;
    };
    // The cases fit 0.18 of the side, rounded and held between 4 and 6: 30.5 gives 5.49 and so 5,
    // 31 gives 5.58 and so 6.
    for (const Case c : {Case{24, 4}, {25, 5}, {30.5f, 5}, {31, 6}, {68, 6}, {10, 4}, {200, 6}}) {
        EXPECT_EQ(portrait_radius(c.side), c.radius) << c.side;
    }
    EXPECT_EQ(placeholder_fill(kAccent, false), (Rgba{219, 39, 119, 179}));
    EXPECT_EQ(placeholder_fill(kAccent, true), kAccent);
    EXPECT_EQ(strip_colour(kAccent, false), (Rgba{219, 39, 119, 204}));
    EXPECT_EQ(strip_colour(kBlue, true), kBlue);
    // Both dimmings apply: 255 × 0.8 = 204, then 204 × 0.7 = 142.8, rounded to 143.
    EXPECT_EQ(placeholder_fill(strip_colour(kAccent, false), false).a, 143);
    EXPECT_EQ(active_card_fill(kAccent).a, 36);
    EXPECT_EQ(scale_alpha(Rgba{1, 2, 3, 0}, 0.7f).a, 0);
}

}  // namespace
}  // namespace velmora::voice_rail
