/*
 * Checks the numbers the main window is laid out with: panel rectangles, separator lines, the
 * toolbar's width tiers, the tasks window's size limits and the mixer's height during its
 * animation. The tests pass plain sizes in and compare what comes back, so no window is opened.
 * xywh and expect_rect carry the rectangle tests, while the tests with many inputs loop over a
 * table of cases. The expected figures depend on one another, since a panel's place follows from
 * the panels laid out before it.
 */
#include "velmora/main_window/main_window_layout.hpp"

#include <gtest/gtest.h>

#include "velmora/main_window/mixer_switch.hpp"
#include "velmora/main_window/tasks_window.hpp"
#include "velmora/main_window/width_tier.hpp"

namespace velmora::main_window {
namespace {

using foundation::Rect;

// x, y, width, height, as the tables read.
Rect xywh(float x, float y, float w, float h) {
    return Rect{ImVec2(x, y), ImVec2(x + w, y + h)};
}

// Compares edge by edge with non-fatal checks, so one run reports every edge that is off. A
// failure is located in this helper, which is why `what` has to name the panel.
void expect_rect(const Rect& got, const Rect& want, const char* what) {
    EXPECT_FLOAT_EQ(got.min.x, want.min.x) << what;
    EXPECT_FLOAT_EQ(got.min.y, want.min.y) << what;
    EXPECT_FLOAT_EQ(got.max.x, want.max.x) << what;
    EXPECT_FLOAT_EQ(got.max.y, want.max.y) << what;
}

TEST(MainWindowLayout, PanelsTakeTheirSpaceInDeclarationOrder) {
    const MainWindowLayout l = main_window_layout(
        xywh(0, 0, 1280, 800), 34.0f, MeasuredHeights{24.0f, 96.0f}, 288.0f, kMixerExpandedHeight);
    // Top and bottom panels span the full width: 34 + 40 puts the content's top at 74, and 800 -
    // 24 - 96 puts its bottom at 680.
    expect_rect(l.chrome, xywh(0, 0, 1280, 34), "chrome");
    expect_rect(l.toolbar, xywh(0, 34, 1280, 40), "toolbar");
    expect_rect(l.status, xywh(0, 776, 1280, 24), "status");
    expect_rect(l.lyrics, xywh(0, 680, 1280, 96), "lyrics");
    // Placed after the lyrics and before the mixer, so it fills 74 to 680 (606 high) and narrows
    // what follows to 1280 - 288 = 992.
    expect_rect(l.inspector, xywh(992, 74, 288, 606), "inspector");
    expect_rect(l.mixer, xywh(0, 460, 992, 220), "mixer");
    // The strip sits on top of the mixer: 680 - 220 = 460 is the mixer's top, and 460 - 22 = 438
    // the strip's. The central area gets the remaining 438 - 74 = 364.
    expect_rect(l.render_status, xywh(0, 438, 992, 22), "render_status");
    expect_rect(l.central, xywh(0, 74, 992, 364), "central");
}

TEST(MainWindowLayout, SizesFromContentAndTheInspectorKeepTheirLimits) {
    // Before the first measurement the panels sized by content take the minimum.
    const MainWindowLayout first =
        main_window_layout(xywh(0, 0, 1280, 800), 0.0f, MeasuredHeights{}, 288.0f, 34.0f);
    EXPECT_FLOAT_EQ(first.status.height(), kFromContentMinHeight);
    EXPECT_FLOAT_EQ(first.lyrics.height(), kFromContentMinHeight);
    // The inspector stays within 96 … the width left.
    const MainWindowLayout narrow =
        main_window_layout(xywh(0, 0, 400, 800), 0.0f, MeasuredHeights{}, 900.0f, 34.0f);
    // The 900 asked for is cut to the window's 400, which leaves the central area a width of zero,
    // not a negative one.
    EXPECT_FLOAT_EQ(narrow.inspector.width(), 400.0f);
    EXPECT_FLOAT_EQ(narrow.central.width(), 0.0f);
    const MainWindowLayout thin =
        main_window_layout(xywh(0, 0, 1280, 800), 0.0f, MeasuredHeights{}, 10.0f, 34.0f);
    EXPECT_FLOAT_EQ(thin.inspector.width(), kInspectorMinWidth);

    // The inspector is on the right, so a drag to the left widens it: 288 - (-50) = 338. The other
    // two drags would give -112 and 2288, and stop at the minimum and at the available 1280.
    EXPECT_FLOAT_EQ(dragged_inspector_width(288.0f, -50.0f, 1280.0f), 338.0f);
    EXPECT_FLOAT_EQ(dragged_inspector_width(288.0f, 400.0f, 1280.0f), kInspectorMinWidth);
    EXPECT_FLOAT_EQ(dragged_inspector_width(288.0f, -2000.0f, 1280.0f), 1280.0f);
}

TEST(MainWindowLayout, AnExactHeightIsTakenWholeOrNotAtAll) {
    // Chrome 34, action bar 40, status 24 and lyrics 96 leave the window's
    // height less 194 for the mixer, the strip and the central area; the
    // mixer takes what is left up to its height, the strip 22 or nothing.
    struct Case {
        float window_height;
        float mixer_height;
        float mixer;
        float render_status;
    };
    // The heights sit on the edges of the rule. At 250, 56 is left, exactly the collapsed mixer's
    // 34 plus the strip's 22; at 400, 206 is left, so the expanded mixer is cut short of its 220
    // and the strip gets nothing.
    const Case cases[] = {
        {800.0f, kMixerCollapsedHeight, kMixerCollapsedHeight, kRenderStatusHeight},
        {250.0f, kMixerCollapsedHeight, kMixerCollapsedHeight, kRenderStatusHeight},
        {232.0f, kMixerCollapsedHeight, kMixerCollapsedHeight, 0.0f},  // 4 left for the strip
        {400.0f, kMixerExpandedHeight, 206.0f, 0.0f},
        {436.0f, kMixerExpandedHeight, kMixerExpandedHeight, kRenderStatusHeight},
        {435.0f, kMixerExpandedHeight, kMixerExpandedHeight, 0.0f},  // 21 left for the strip
        {100.0f, kMixerCollapsedHeight, 0.0f, 0.0f},                 // no room below the bar
    };
    for (const Case& c : cases) {
        const MainWindowLayout l =
            main_window_layout(xywh(0, 0, 500, c.window_height), 34.0f,
                               MeasuredHeights{24.0f, 96.0f}, 288.0f, c.mixer_height);
        EXPECT_FLOAT_EQ(l.mixer.height(), c.mixer) << c.window_height;
        EXPECT_FLOAT_EQ(l.render_status.height(), c.render_status) << c.window_height;
        EXPECT_GE(l.central.height(), 0.0f) << c.window_height;
        // Below 194 the fixed panels alone overfill the window and the subtraction would go
        // negative (100 - 194 = -94), so there only the check for a non-negative height applies.
        if (c.window_height >= 194.0f) {
            EXPECT_FLOAT_EQ(l.central.height(),
                            c.window_height - 194.0f - c.mixer - c.render_status)
                << c.window_height;
        }
    }
}

TEST(MainWindowLayout, SeparatorLinesFaceTheRestOfTheWindow) {
    const Rect panel = xywh(10, 20, 100, 50);
    // The line lies inside the panel, on the edge towards the central area: a top panel spanning y
    // 20 to 70 has it at 69, its last row, while a right panel has it at its left edge.
    expect_rect(separator_line(panel, PanelSide::Top), xywh(10, 69, 100, 1), "top panel");
    expect_rect(separator_line(panel, PanelSide::Bottom), xywh(10, 20, 100, 1), "bottom panel");
    expect_rect(separator_line(panel, PanelSide::Right), xywh(10, 20, 1, 50), "right panel");
}

// Each lower bound belongs to the wider tier: 1180 is still tier 0 and 900 still tier 1.
TEST(WidthTier, Boundaries) {
    EXPECT_EQ(toolbar_width_tier(1180.0f), 0);
    EXPECT_EQ(toolbar_width_tier(1179.9f), 1);
    EXPECT_EQ(toolbar_width_tier(900.0f), 1);
    EXPECT_EQ(toolbar_width_tier(899.9f), 2);
}

TEST(TasksWindow, SizesFollowTheWindowWithinTheirLimits) {
    const TasksWindowSizes mid = tasks_window_sizes(ImVec2(400.0f, 300.0f));
    EXPECT_EQ(mid.initial.x, 368.0f);
    EXPECT_EQ(mid.initial.y, 204.0f);
    EXPECT_EQ(mid.max.x, 376.0f);
    EXPECT_EQ(mid.max.y, 240.0f);
    // In a small window the maximum stops at the minimum, 320 by 160, so the two never cross. The
    // initial height has a floor of its own, 180, and is not cut to that maximum.
    const TasksWindowSizes small = tasks_window_sizes(ImVec2(200.0f, 100.0f));
    EXPECT_EQ(small.initial.x, 320.0f);
    EXPECT_EQ(small.initial.y, 180.0f);
    EXPECT_EQ(small.max.x, 320.0f);
    EXPECT_EQ(small.max.y, 160.0f);
    EXPECT_EQ(small.min.x, 320.0f);
    EXPECT_EQ(small.min.y, 160.0f);
    const TasksWindowSizes big = tasks_window_sizes(ImVec2(2000.0f, 2000.0f));
    EXPECT_EQ(big.initial.x, 620.0f);
    EXPECT_EQ(big.initial.y, 360.0f);
}

TEST(MixerSwitch, PanelLayoutAndHeightAlongTheAnimation) {
    struct Case {
        float value;
        bool expanded;
        bool expanded_panel;
        bool expanded_layout;
        float height;
    };
    const Case cases[] = {
        {0.0f, false, false, false, kMixerCollapsedHeight},
        {0.3f, false, true, false, 89.8f},  // collapsing: compact body
        {0.3f, true, true, true, 89.8f},    // expanding: expanded layout at once
        {0.6f, false, true, true, 0.6f * 220.0f + 0.4f * 34.0f},
        {1.0f, true, true, true, kMixerExpandedHeight},
    };
    for (const Case& c : cases) {
        const MixerSwitch s =
            mixer_switch(c.value, c.expanded, kMixerCollapsedHeight, kMixerExpandedHeight);
        EXPECT_EQ(s.expanded_panel, c.expanded_panel) << c.value << ' ' << c.expanded;
        EXPECT_EQ(s.expanded_layout, c.expanded_layout) << c.value << ' ' << c.expanded;
        EXPECT_NEAR(s.visible_height, c.height, 1e-4f) << c.value << ' ' << c.expanded;
    }
}

}  // namespace
}  // namespace velmora::main_window
