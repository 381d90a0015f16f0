/*
 * Checks how a panel's area is split into ruler, band, keys, grid and lanes, and how keys and
 * ticks become points inside the grid. The band test runs shown_bake_status first and hands its
 * answer to layout as the flag that, beside the mode, decides whether the band opens. The mapping
 * test builds its Mapping from the grid that layout returns, so a change to the layout's measures
 * also shifts the numbers expected there.
 */
#include "velmora/piano_roll/layout.hpp"

#include <string>

#include <gtest/gtest.h>

#include "velmora/piano_roll/mapping.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::EditorMode;
using foundation::Rect;

const Rect kArea{ImVec2(0.0f, 0.0f), ImVec2(1000.0f, 600.0f)};

// Comparing rectangles as strings makes a failure print both sets of corners. std::to_string keeps
// six decimals, so a smaller difference goes unnoticed.
std::string text(const Rect& r) {
    return "(" + std::to_string(r.min.x) + "," + std::to_string(r.min.y) + ")-(" +
           std::to_string(r.max.x) + "," + std::to_string(r.max.y) + ")";
}

TEST(Layout, RectanglesOfAPlanPanelWithoutStatus) {
    const PianoRollLayout l = layout(kArea, EditorMode::Plan, false);
    EXPECT_EQ(text(l.r), text(kArea));
    EXPECT_EQ(text(l.ruler), text(Rect{ImVec2(0, 0), ImVec2(1000, 32)}));
    EXPECT_EQ(l.band.height(), 0.0f);
    // The grid and the keys share the rows from 32 to 528; the lanes take the last 72 points over
    // the full width, below the keys as well.
    EXPECT_EQ(text(l.grid), text(Rect{ImVec2(56, 32), ImVec2(1000, 528)}));
    EXPECT_EQ(text(l.keys), text(Rect{ImVec2(0, 32), ImVec2(56, 528)}));
    EXPECT_EQ(text(l.lanes), text(Rect{ImVec2(0, 528), ImVec2(1000, 600)}));
}

TEST(Layout, TheBandShowsOutsidePlanOrForTheActiveVoicesStatus) {
    render_data::BakeStatus voice1;
    voice1.track_id = "voice-1";
    render_data::BakeStatus voice2;
    voice2.track_id = "voice-2";
    struct Case {
        const char* name;
        EditorMode mode;
        const render_data::BakeStatus* status;
        float band_bottom;  // the band starts at 32
    };
    const Case cases[] = {
        {"timing", EditorMode::Timing, nullptr, 44.0f},
        {"pitch", EditorMode::Pitch, &voice2, 44.0f},
        {"plan voice-1", EditorMode::Plan, &voice1, 44.0f},
        {"plan voice-2", EditorMode::Plan, &voice2, 32.0f},
        {"plan none", EditorMode::Plan, nullptr, 32.0f},
    };
    for (const Case& c : cases) {
        // Channel 0 goes with "voice-1", so voice2's status comes back null here and leaves the
        // band closed in Plan.
        const bool shown = shown_bake_status(c.status, 0) != nullptr;
        const PianoRollLayout l = layout(kArea, c.mode, shown);
        EXPECT_EQ(l.band.min.y, 32.0f) << c.name;
        EXPECT_EQ(l.band.max.y, c.band_bottom) << c.name;
        EXPECT_EQ(l.grid.min.y, c.band_bottom) << c.name;
    }
    // Channel 1 is "voice-2"; a channel beyond the sixteen goes by the id the
    // previews and the bake give it.
    EXPECT_EQ(shown_bake_status(&voice2, 1), &voice2);
    EXPECT_EQ(shown_bake_status(&voice1, 20), &voice1);
}

TEST(Layout, ShortAndEmptyAreas) {
    const PianoRollLayout short_area =
        layout(Rect{ImVec2(0, 0), ImVec2(1000, 200)}, EditorMode::Plan, false);
    // A height of 200 is raised to 280, and the lanes still take their 72: the grid ends at 280 −
    // 72 = 208.
    EXPECT_EQ(short_area.r.height(), 280.0f);
    EXPECT_EQ(short_area.grid.max.y, 208.0f);
    const PianoRollLayout empty =
        layout(Rect{ImVec2(10, 0), ImVec2(10, 0)}, EditorMode::Plan, false);
    EXPECT_EQ(empty.r.width(), 0.0f);
    EXPECT_EQ(empty.r.height(), 280.0f);
    const PianoRollLayout inverted =
        layout(Rect{ImVec2(10, 0), ImVec2(5, 600)}, EditorMode::Plan, false);
    // The width would be 5 − 10 = −5 and is held at 0; the height, already above 280, stays.
    EXPECT_EQ(inverted.r.width(), 0.0f);
    EXPECT_EQ(inverted.r.height(), 600.0f);
}

TEST(Mapping, RowsTicksAndGridSteps) {
    struct Row {
        std::uint8_t key;
        std::uint8_t row;
    };
    // Rows are 96 − key in eight bits, so keys above 96 wrap: 97 gives −1, stored as 255, and 127
    // gives −31, stored as 225.
    for (const Row c : {Row{96, 0}, Row{36, 60}, Row{97, 255}, Row{127, 225}, Row{0, 96}}) {
        EXPECT_EQ(key_row(c.key), c.row) << int{c.key};
    }
    PianoRollState state;
    state.scroll_x = 100.0f;
    state.scroll_y = 0.0f;
    const Mapping map = Mapping::of(layout(kArea, EditorMode::Plan, false).grid, state);
    // 56 + 480 × 0.35 − 100 = 124, with the state's default zoom; key 90 is six rows of 18 below
    // the top, 32 + 108 = 140.
    EXPECT_EQ(map.x(480.0), 124.0f);
    EXPECT_EQ(map.key_top(90), 140.0f);

    score::ScoreDocument ppq1;
    ppq1.ppq = 1;
    // An eighth is half the ppq, which is half a tick here; the step is still one whole tick, so
    // dividing by it stays defined.
    EXPECT_EQ(grid_step(ppq1, score::Quantize::Eighth), 1u);
    EXPECT_EQ(grid_step(score::ScoreDocument{}, score::Quantize::Eighth), 240u);
}

}  // namespace
}  // namespace velmora::piano_roll
