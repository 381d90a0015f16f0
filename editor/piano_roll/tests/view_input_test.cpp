/*
 * Checks how wheel, zoom and touch gestures move the piano roll's view, and how the view centres
 * itself and follows the playhead. Each test builds a state, applies one operation and compares
 * scroll and scale with values worked out by hand. Zooming shares one rule wherever it starts: the
 * tick under the pointer or gesture centre stays in place unless the scroll hits its limit. Most
 * tests share one layout, so changing its size changes their expected numbers.
 */
#include "velmora/piano_roll/view_input.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "velmora/piano_roll/mapping.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::EditorMode;
using foundation::Rect;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The expected values rely on this grid starting at x 56 and being 496 points high.
const PianoRollLayout kLayout =
    layout(Rect{ImVec2(0, 0), ImVec2(1000, 600)}, EditorMode::Plan, false);

PianoRollState at(float scroll_x, float scroll_y = 0.0f, float px_per_tick = 0.35f) {
    PianoRollState s;
    s.scroll_x = scroll_x;
    s.scroll_y = scroll_y;
    s.px_per_tick = px_per_tick;
    return s;
}

// The input is marked as hovered, since wheel input is ignored otherwise.
ViewInput wheel(float dx, float dy, ImVec2 pointer) {
    ViewInput in;
    in.wheel_dx = dx;
    in.wheel_dy = dy;
    in.pointer = pointer;
    in.hovered = true;
    return in;
}

TEST(ViewInput, CentringHappensOnceOnAGridTallerThan40) {
    struct Case {
        float height;
        bool centred;
        float scroll_y;
    };
    // Centring puts y 540 in the middle of the grid: 540 − 496 / 2 = 292, and 540 − 20.5 = 519.5.
    // For a height of 1200 the result would be −60, so it stops at 0. A height of 40 leaves the
    // scroll as it was and the state uncentred, so a later call can still centre it.
    const Case cases[] = {{496.0f, true, 292.0f},
                          {41.0f, true, 519.5f},
                          {40.0f, false, 432.0f},
                          {1200.0f, true, 0.0f}};
    for (const Case& c : cases) {
        PianoRollState s;
        centre_once(s, c.height);
        EXPECT_EQ(s.centred, c.centred) << c.height;
        EXPECT_EQ(s.scroll_y, c.scroll_y) << c.height;
    }
    PianoRollState s;
    centre_once(s, 496.0f);
    // On a fresh state this height would give 519.5. The `centred` flag set by the first call
    // keeps the scroll at 292.
    centre_once(s, 41.0f);
    EXPECT_EQ(s.scroll_y, 292.0f);
}

TEST(ViewInput, FollowKeepsThePlayheadAtTheDockFraction) {
    const Rect grid = layout(Rect{ImVec2(0, 0), ImVec2(1056, 600)}, EditorMode::Plan, false).grid;
    struct Case {
        float dock;
        float scroll_x;
    };
    // Tick 4800 lies at 4800 × 0.35 = 1680 and the grid is 1000 wide, so a dock of 0.18 gives 1680
    // − 180 = 1500. A dock of 0.9 is held to 0.85, giving 830. Negative and non-finite docks count
    // as 0, infinity included.
    for (const Case c : {Case{0.18f, 1500.0f}, Case{0.9f, 830.0f}, Case{-1.0f, 1680.0f},
                         Case{kNan, 1680.0f}, Case{kInf, 1680.0f}}) {
        PianoRollState s = at(7.0f);
        follow_playhead(s, grid, 4800.0, c.dock);
        EXPECT_NEAR(s.scroll_x, c.scroll_x, 1e-3) << c.dock;
    }
    PianoRollState early = at(7.0f);
    // Tick 10 lies at 3.5, left of the dock point at 180, so the scroll stops at 0 instead of
    // going negative.
    follow_playhead(early, grid, 10.0, 0.18f);
    EXPECT_EQ(early.scroll_x, 0.0f);
    PianoRollState lost = at(7.0f);
    // A playhead that is not a number leaves the scroll alone, so NaN never reaches the state.
    follow_playhead(lost, grid, std::numeric_limits<double>::quiet_NaN(), 0.18f);
    EXPECT_EQ(lost.scroll_x, 7.0f);
}

TEST(ViewInput, WheelZoomKeepsTheTickUnderThePointer) {
    // One wheel step scales by 1.12. The pointer is 500 into the grid and 600 into the content, so
    // the new scroll is 600 × 1.12 − 500 = 172.
    ViewInput up = wheel(0.0f, kWheelPoints, ImVec2(556.0f, 300.0f));
    up.ctrl = true;
    PianoRollState s = at(100.0f);
    const double tick_before = (556.0 - 56.0 + 100.0) / 0.35;
    apply_view_input(s, kLayout, up);
    EXPECT_NEAR(s.px_per_tick, 0.392f, 1e-6);
    EXPECT_NEAR(s.scroll_x, 172.0f, 1e-3);
    EXPECT_NEAR(Mapping::of(kLayout.grid, s).x(tick_before), 556.0f, 1e-3);

    // A step down divides by 1.12, giving 0.3125. Holding the tick in place would need a scroll of
    // about −47.6, so the left edge wins and the scroll stays 0.
    ViewInput down = wheel(0.0f, -kWheelPoints, ImVec2(500.0f, 300.0f));
    down.ctrl = true;
    PianoRollState left = at(0.0f);
    apply_view_input(left, kLayout, down);
    EXPECT_NEAR(left.px_per_tick, 0.3125f, 1e-6);
    EXPECT_EQ(left.scroll_x, 0.0f);

    // A wheel delta of 0.1 or less zooms nothing, and scrolls nothing either.
    ViewInput faint = wheel(0.0f, 0.1f, ImVec2(500.0f, 300.0f));
    faint.ctrl = true;
    PianoRollState still = at(10.0f, 10.0f);
    apply_view_input(still, kLayout, faint);
    EXPECT_EQ(still.px_per_tick, 0.35f);
    EXPECT_EQ(still.scroll_y, 10.0f);
}

TEST(ViewInput, ZoomIsLimitedTo004To4) {
    struct Case {
        float from;
        float factor;
        float to;
    };
    // The factor is limited as well as the result: 1.0 × 8 gives 2.0, not 4.0, because one call at
    // most doubles the scale. A NaN factor changes nothing.
    for (const Case c : {Case{3.0f, 2.0f, 4.0f}, Case{0.05f, 0.5f, 0.04f}, Case{4.0f, 2.0f, 4.0f},
                         Case{1.0f, 8.0f, 2.0f}, Case{1.0f, kNan, 1.0f}}) {
        PianoRollState s = at(0.0f, 0.0f, c.from);
        zoom_at(s, kLayout.grid, c.factor, 300.0f);
        EXPECT_EQ(s.px_per_tick, c.to) << c.from << " × " << c.factor;
    }
    // At the limit nothing moves.
    PianoRollState top = at(50.0f, 0.0f, 4.0f);
    // The scroll must follow the scale actually reached, not the requested factor. Using 2 here
    // would move it to 2 × (244 + 50) − 244 = 344.
    zoom_at(top, kLayout.grid, 2.0f, 300.0f);
    EXPECT_EQ(top.scroll_x, 50.0f);
}

TEST(ViewInput, WheelScrolling) {
    struct Case {
        const char* name;
        ViewInput input;
        PianoRollState before;
        float scroll_x;
        float scroll_y;
    };
    // With shift, both wheel axes add up and scroll sideways at 2.5 points per unit: 10 − 2.5 =
    // 7.5, and with both axes 10 − 5 = 5. The vertical scroll stays put.
    ViewInput shift = wheel(0.0f, 1.0f, ImVec2(500, 300));
    shift.shift = true;
    ViewInput shift_both = wheel(1.0f, 1.0f, ImVec2(500, 300));
    shift_both.shift = true;
    ViewInput outside = wheel(0.0f, 48.0f, ImVec2(500, 300));
    outside.hovered = false;
    // A positive delta lowers the scroll. Vertical deltas count once and horizontal ones twice, so
    // a dx of 2 moves 10 to 6. Results are held to the range afterwards: 10 − 48 becomes 0, and
    // 600 + 48 becomes 602.
    const Case cases[] = {
        {"plain dy", wheel(0.0f, 48.0f, ImVec2(500, 300)), at(10.0f, 10.0f), 10.0f, 0.0f},
        {"plain down", wheel(0.0f, -48.0f, ImVec2(500, 300)), at(10.0f, 10.0f), 10.0f, 58.0f},
        // 1098 − 496 is the lowest scroll.
        {"bottom", wheel(0.0f, -48.0f, ImVec2(500, 300)), at(0.0f, 600.0f), 0.0f, 602.0f},
        {"plain dx twice", wheel(2.0f, 0.0f, ImVec2(500, 300)), at(10.0f), 6.0f, 0.0f},
        {"plain dx not negative", wheel(20.0f, 0.0f, ImVec2(500, 300)), at(10.0f), 0.0f, 0.0f},
        {"shift dy", shift, at(10.0f, 10.0f), 7.5f, 10.0f},
        {"shift dx and dy", shift_both, at(10.0f, 10.0f), 5.0f, 10.0f},
        {"not hovered", outside, at(10.0f, 10.0f), 10.0f, 10.0f},
        {"not finite", wheel(kNan, kInf, ImVec2(500, 300)), at(10.0f, 10.0f), 10.0f, 10.0f},
    };
    for (const Case& c : cases) {
        PianoRollState s = c.before;
        // The result is false even when the wheel did scroll; the gesture test below gets true.
        EXPECT_FALSE(apply_view_input(s, kLayout, c.input)) << c.name;
        EXPECT_EQ(s.scroll_x, c.scroll_x) << c.name;
        EXPECT_EQ(s.scroll_y, c.scroll_y) << c.name;
    }
}

TEST(ViewInput, GesturesZoomAtTheirCentreAndPan) {
    // Horizontal-only 2D zoom (1.5, 1.0) counts over the overall factor.
    ViewInput in;
    // The input is not marked as hovered, so the gesture is accepted because its centre lies on
    // the grid.
    in.gesture = Gesture{ImVec2(556.0f, 300.0f), 1.2f, ImVec2(1.5f, 1.0f), ImVec2(10.0f, 4.0f)};
    PianoRollState s = at(100.0f, 50.0f);
    EXPECT_TRUE(apply_view_input(s, kLayout, in));
    EXPECT_NEAR(s.px_per_tick, 0.525f, 1e-6);
    // (500 + 100) / 0.35 × 0.525 − 500 = 400, then the pan.
    EXPECT_NEAR(s.scroll_x, 390.0f, 1e-3);
    // The pan is subtracted on both axes, so the content moves with the fingers: 50 − 4 = 46.
    EXPECT_EQ(s.scroll_y, 46.0f);

    // Any other pair uses the overall factor; a centre 41 points from every
    // region and the panel not hovered is ignored.
    ViewInput both;
    both.gesture = Gesture{ImVec2(556.0f, 300.0f), 1.2f, ImVec2(1.5f, 1.5f), ImVec2()};
    PianoRollState overall = at(0.0f);
    apply_view_input(overall, kLayout, both);
    // 0.35 × 1.2 = 0.42; the 1.5 of the pair is not used.
    EXPECT_NEAR(overall.px_per_tick, 0.42f, 1e-6);
    ViewInput far = both;
    far.gesture->centre = ImVec2(1041.0f, 300.0f);
    PianoRollState untouched = at(0.0f);
    EXPECT_FALSE(apply_view_input(untouched, kLayout, far));
    EXPECT_EQ(untouched.px_per_tick, 0.35f);
}

TEST(ViewInput, ThePanelIsHoveredOverItsRegions) {
    struct Case {
        ImVec2 pointer;
        bool nothing_above;
        bool hovered;
    };
    const Case cases[] = {
        {ImVec2(500, 300), true, true},    // grid
        {ImVec2(20, 300), true, false},    // keys column
        {ImVec2(20, 560), true, true},     // lanes
        {ImVec2(20, 10), true, true},      // ruler
        {ImVec2(500, 300), false, false},  // another layer above
        {ImVec2(1001, 300), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panel_hovered(kLayout, false, c.nothing_above, c.pointer), c.hovered)
            << c.pointer.x << "," << c.pointer.y;
    }
    // The second argument alone is enough: the panel counts as hovered with something above it and
    // no pointer position.
    EXPECT_TRUE(panel_hovered(kLayout, true, false, std::nullopt));
}

}  // namespace
}  // namespace velmora::piano_roll
