/*
 * Checks two functions behind the inline lyric editor through tables of cases: where its layer is
 * placed over a note, and what a frame's input does to the text being typed. Both are called with
 * plain values and no window is opened. Each case has a name that is printed on failure, so a
 * broken rule can be told from the output.
 */
#include "velmora/piano_roll/inline_lyric.hpp"

#include <gtest/gtest.h>

namespace velmora::piano_roll {
namespace {

TEST(InlineLyric, PlacementKeepsTheLayerInsideTheGrid) {
    const foundation::Rect grid{ImVec2(56.0f, 44.0f), ImVec2(1056.0f, 600.0f)};
    struct Case {
        const char* name;
        float x0;
        float x1;
        float row_top;
        float left;
        float top;
        float width;
    };
    // The top is 2 points above the row, held between 44 and 576, which is 24 above the grid's
    // bottom. The width follows the note from 140 up to 55 percent of the grid, here 550.
    const Case cases[] = {
        {"a 50-point note", 200.0f, 250.0f, 300.0f, 200.0f, 298.0f, 140.0f},
        {"a 1200-point note", 100.0f, 1300.0f, 300.0f, 100.0f, 298.0f, 550.0f},
        {"at the right edge", 1000.0f, 1040.0f, 300.0f, 1056.0f - 140.0f, 298.0f, 140.0f},
        {"left of the grid", 0.0f, 100.0f, 300.0f, 56.0f, 298.0f, 140.0f},
        {"above the grid", 200.0f, 400.0f, 30.0f, 200.0f, 44.0f, 200.0f},
        {"at the bottom", 200.0f, 400.0f, 590.0f, 200.0f, 576.0f, 200.0f},
    };
    for (const Case& c : cases) {
        const LyricPlacement at = lyric_placement(c.x0, c.x1, c.row_top, grid);
        EXPECT_EQ(at.pos.x, c.left) << c.name;
        EXPECT_EQ(at.pos.y, c.top) << c.name;
        EXPECT_EQ(at.width, c.width) << c.name;
    }
    // A grid narrower than the layer: the layer keeps to its left edge.
    const foundation::Rect narrow{ImVec2(56.0f, 44.0f), ImVec2(156.0f, 600.0f)};
    const LyricPlacement at = lyric_placement(120.0f, 130.0f, 300.0f, narrow);
    // 55 percent of 100 points wins over the minimum of 140, and the left is then 156 - 55 = 101.
    EXPECT_EQ(at.width, 55.0f);
    EXPECT_EQ(at.pos.x, 101.0f);
}

TEST(InlineLyric, DecisionsAndCancelWins) {
    using D = LyricDecision;
    struct Case {
        const char* name;
        bool focus;
        bool lost;
        bool esc;
        bool enter;
        bool tab;
        std::uint8_t grace;
        bool outside;
        D decision;
    };
    // A grace above zero holds back focus loss and outside clicks, but not Enter or Tab. Escape
    // wins over both Enter and an outside click, though only when the field has focus.
    const Case cases[] = {
        {"Escape with Enter", true, true, true, true, false, 0, false, D::Cancel},
        {"Escape with a click outside", true, true, true, false, false, 0, true, D::Cancel},
        {"Escape without focus", false, false, true, false, false, 0, false, D::None},
        {"Enter", true, true, false, true, false, 4, false, D::Commit},
        {"focus loss in the grace", false, true, false, false, false, 1, false, D::None},
        {"focus loss after it", false, true, false, false, false, 0, false, D::Commit},
        {"a click outside after the grace", false, false, false, false, false, 0, true, D::Commit},
        {"a click outside in the grace", true, false, false, false, false, 2, true, D::None},
        {"a click inside", true, false, false, false, false, 0, false, D::None},
        {"Tab", true, false, false, false, true, 5, false, D::CommitAndAdvance},
        {"typing", true, false, false, false, false, 0, false, D::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lyric_decision(c.focus, c.lost, c.esc, c.enter, c.tab, c.grace, c.outside),
                  c.decision)
            << c.name;
    }
}

}  // namespace
}  // namespace velmora::piano_roll
