/*
 * Checks the shape and the look of a note's body. note_body makes a rectangle from two x positions
 * and a row's top, and the highlight, the halo and the culling test all start from that rectangle.
 * The style depends on three flags, and the sounding flag comes from sounding_tick followed by
 * note_sounding.
 */
#include "velmora/piano_roll/note_body.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velmora::piano_roll {
namespace {

using foundation::Rect;

TEST(NoteBody, GeometryHighlightAndCulling) {
    // Both x positions are 100, so the width comes from the minimum alone. The body leaves a point
    // free above and below in its row of 18: 50 becomes 51 … 67.
    const Rect body = note_body(100.0f, 100.0f, 50.0f);
    EXPECT_EQ(body.min.x, 100.0f);
    EXPECT_EQ(body.max.x, 104.0f);  // at least 4 wide
    EXPECT_EQ(body.min.y, 51.0f);
    EXPECT_EQ(body.max.y, 67.0f);

    // 6 points wide: no highlight; 10 wide: one 6 long, 3 high.
    EXPECT_FALSE(note_highlight(note_body(0.0f, 6.0f, 0.0f)).has_value());
    const auto h = note_highlight(note_body(0.0f, 10.0f, 0.0f));
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->min.x, 1.0f);
    EXPECT_EQ(h->min.y, 2.0f);
    EXPECT_EQ(h->width(), 6.0f);
    EXPECT_EQ(h->height(), 3.0f);
    // The halo reaches 2 points past the body: 100 − 2 = 98 and 67 + 2 = 69.
    const Rect halo = note_halo(body);
    EXPECT_EQ(halo.min.x, 98.0f);
    EXPECT_EQ(halo.max.y, 69.0f);

    const Rect grid{ImVec2(56, 32), ImVec2(1000, 500)};
    EXPECT_FALSE(note_culled(note_body(60, 80, 100), grid));
    // Ending at x 51 is left of the grid's 56; ending exactly at 56 touches it and is kept.
    EXPECT_TRUE(note_culled(note_body(10, 51, 100), grid));
    EXPECT_FALSE(note_culled(note_body(10, 56, 100), grid));
    EXPECT_TRUE(note_culled(note_body(60, 80, 500), grid));
    // The body spans 15 … 31 and so ends just above the grid's top at 32.
    EXPECT_TRUE(note_culled(note_body(60, 80, 14), grid));
    EXPECT_TRUE(body_drawn(body));
}

TEST(NoteBody, SoundingOutranksSelectionOnTheActiveChannelOnly) {
    EXPECT_EQ(body_style(true, true, true), (BodyStyle{{236, 72, 153}, {219, 39, 119}, 2.5f}));
    EXPECT_EQ(body_style(true, true, false), (BodyStyle{{236, 72, 153}, {219, 39, 119}, 2.5f}));
    EXPECT_EQ(body_style(true, false, true), (BodyStyle{{244, 114, 182}, {59, 130, 246}, 2.0f}));
    EXPECT_EQ(body_style(true, false, false), (BodyStyle{{244, 114, 182}, {219, 39, 119}, 1.5f}));
    // On another channel both flags are set and neither shows.
    EXPECT_EQ(body_style(false, true, true),
              (BodyStyle{{244, 114, 182, 70}, {203, 213, 225}, 1.0f}));

    // The playhead inside a note sounds it only while playing.
    score::Note n;
    n.start_tick = 480;
    n.end_tick = 960;
    // The start tick counts as inside the note and the end tick does not, so of two adjoining
    // notes one sounds at the border.
    EXPECT_TRUE(note_sounding(n, sounding_tick(480.0), true));
    EXPECT_FALSE(note_sounding(n, sounding_tick(700.0), false));
    EXPECT_FALSE(note_sounding(n, sounding_tick(960.0), true));
    EXPECT_FALSE(note_sounding(n, sounding_tick(479.9), true));

    // Converting a negative, NaN or too large double to an unsigned integer is undefined in C++,
    // so these are clamped before the cast.
    EXPECT_EQ(sounding_tick(-3.0), 0u);
    EXPECT_EQ(sounding_tick(std::nan("")), 0u);
    EXPECT_EQ(sounding_tick(479.9), 479u);
    EXPECT_EQ(sounding_tick(1e12), std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace velmora::piano_roll
