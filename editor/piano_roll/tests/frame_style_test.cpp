/*
 * Checks the tempo markers' numbers and culling and the naming of keys, all by calling the helpers
 * directly, with no window or painted frame. The culling cases chain the real layout and mapping:
 * a scrolled state gives tick 0 an x, and that x is tested against the grid.
 */
#include "velmora/piano_roll/frame_style.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"

namespace velmora::piano_roll {
namespace {

TEST(FrameStyle, TempoMarkersRoundCullAndNameKeys) {
    struct Bpm {
        double bpm;
        const char* text;
    };
    // Halves round away from zero, NaN becomes 0, and values beyond int's range stop at its
    // limits: 3e9 gives 2147483647.
    for (const Bpm b : {Bpm{120.0, "120"}, Bpm{127.5, "128"}, Bpm{-127.5, "-128"},
                        Bpm{std::nan(""), "0"}, Bpm{3e9, "2147483647"}, Bpm{-3e9, "-2147483648"},
                        Bpm{std::numeric_limits<double>::infinity(), "2147483647"}}) {
        EXPECT_EQ(ShortText::format("{}", marker_bpm(b.bpm)).view(), b.text) << b.bpm;
    }

    const foundation::Rect grid = layout(foundation::Rect{ImVec2(0, 0), ImVec2(1000, 600)},
                                         foundation::EditorMode::Plan, false)
                                      .grid;
    // Scrolling by 40 puts tick 0 exactly 40 points left of the grid, where its marker still
    // shows; at 41 it is culled.
    for (const float off : {40.0f, 41.0f}) {
        PianoRollState state;
        state.scroll_x = off;
        const float x = Mapping::of(grid, state).x(0.0);
        EXPECT_EQ(x, grid.min.x - off);
        EXPECT_EQ(tempo_marker_shown(x, grid), off == 40.0f) << off;
    }
    EXPECT_TRUE(tempo_marker_shown(grid.max.x + 40.0f, grid));
    EXPECT_FALSE(tempo_marker_shown(grid.max.x + 40.5f, grid));

    // The octave is key / 12 - 1: 60 gives 4, 0 gives -1.
    EXPECT_EQ(c_key_label(60).view(), "C4");
    EXPECT_EQ(c_key_label(36).view(), "C2");
    EXPECT_EQ(c_key_label(0).view(), "C-1");
    EXPECT_TRUE(is_black_key(61));
    EXPECT_FALSE(is_black_key(64));
}

}  // namespace
}  // namespace velmora::piano_roll
