#include "velmora/piano_roll/slur_arc.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "note_fixture.hpp"

#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"

namespace velmora::piano_roll {
namespace {

using score::SlurEdge;
using testing::note;

score::Note marked(std::uint64_t id, std::uint32_t start, std::optional<SlurEdge> edge,
                   std::uint8_t channel = 0) {
    score::Note n = note(id, start, start + 480, 60, channel);
    n.slur = edge;
    return n;
}

// The arcs the walk draws, as (start id, stop id), with channel 0 shown, or
// every channel.
std::vector<std::pair<std::uint64_t, std::uint64_t>> arcs(const std::vector<score::Note>& notes,
                                                          bool all_shown = false) {
    std::vector<std::uint32_t> marks{7, 7, 7};  // left over from a frame before
    sort_slur_marks(notes, marks);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    SlurWalk walk;
    for (const std::uint32_t i : marks) {
        const score::Note& n = notes[i];
        if (const auto start = walk.step(i, n, all_shown || n.channel.value == 0)) {
            out.emplace_back(notes[*start].id.value, n.id.value);
        }
    }
    return out;
}

using Arcs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(SlurArc, TheWalkPairsStartsWithStops) {
    // Start, none, Stop: one arc from the first to the third.
    EXPECT_EQ(arcs({marked(1, 0, SlurEdge::Start), marked(2, 480, std::nullopt),
                    marked(3, 960, SlurEdge::Stop)}),
              (Arcs{{1, 3}}));
    // Listed out of order: walked by channel, start and id.
    EXPECT_EQ(arcs({marked(3, 960, SlurEdge::Stop), marked(1, 0, SlurEdge::Start)}),
              (Arcs{{1, 3}}));
    // Start, Start, Stop: from the second Start.
    EXPECT_EQ(arcs({marked(1, 0, SlurEdge::Start), marked(2, 480, SlurEdge::Start),
                    marked(3, 960, SlurEdge::Stop)}),
              (Arcs{{2, 3}}));
    // A Stop on another channel than the pending start: no arc, and the
    // start is cleared (the walk reaches channel 1 after all of channel 0).
    EXPECT_EQ(arcs({marked(1, 0, SlurEdge::Start), marked(2, 480, SlurEdge::Stop, 1),
                    marked(3, 960, SlurEdge::Stop, 1)},
                   true),
              Arcs{});
    {
        SlurWalk walk;
        EXPECT_FALSE(walk.step(0, marked(1, 0, SlurEdge::Start), true));
        EXPECT_FALSE(walk.step(1, marked(2, 480, SlurEdge::Stop, 1), true));
        EXPECT_FALSE(walk.step(2, marked(3, 960, SlurEdge::Stop), true));
    }
    // A hidden Stop clears the start; a hidden Start is ignored.
    {
        SlurWalk walk;
        EXPECT_FALSE(walk.step(0, marked(1, 0, SlurEdge::Start), true));
        EXPECT_FALSE(walk.step(1, marked(2, 480, SlurEdge::Stop), false));
        EXPECT_FALSE(walk.step(2, marked(3, 960, SlurEdge::Stop), true));
        EXPECT_FALSE(walk.step(3, marked(4, 0, SlurEdge::Start), true));
        EXPECT_FALSE(walk.step(4, marked(5, 480, SlurEdge::Start), false));
        EXPECT_EQ(walk.step(5, marked(6, 960, SlurEdge::Stop), true), 3u);
    }
}

TEST(SlurArc, TheArcSagsBelowTheLowerRowAndIsCulled) {
    const foundation::Rect grid = layout(foundation::Rect{ImVec2(0, 0), ImVec2(1000, 600)},
                                         foundation::EditorMode::Plan, false)
                                      .grid;
    PianoRollState state;
    state.scroll_y = 292.0f;
    const Mapping map = Mapping::of(grid, state);
    const float y_a = map.key_top(60) + 17.0f;
    const float y_b = map.key_top(67) + 17.0f;
    const auto arc = slur_arc(map.x(0.0), y_a, map.x(1440.0), y_b, grid);
    ASSERT_TRUE(arc.has_value());
    EXPECT_EQ(arc->p0.x, map.x(0.0) + 4.0f);
    EXPECT_EQ(arc->p0.y, y_a);
    EXPECT_EQ(arc->p2.x, map.x(1440.0) - 4.0f);
    EXPECT_EQ(arc->p2.y, y_b);
    EXPECT_EQ(arc->sag, 22.0f);  // 0.12 × 496, clamped
    EXPECT_EQ(arc->p1.y, y_a + 22.0f);
    EXPECT_EQ(arc->at(0.0f).x, arc->p0.x);
    EXPECT_EQ(arc->at(1.0f).y, arc->p2.y);

    // Over 40 points the sag is at least 8; near the grid bottom the control
    // point stays one point above it.
    const auto short_arc = slur_arc(grid.min.x + 100.0f, y_a, grid.min.x + 140.0f, y_a, grid);
    ASSERT_TRUE(short_arc.has_value());
    EXPECT_EQ(short_arc->sag, 8.0f);
    const auto low =
        slur_arc(grid.min.x, grid.max.y - 2.0f, grid.min.x + 400.0f, grid.max.y - 2.0f, grid);
    ASSERT_TRUE(low.has_value());
    EXPECT_EQ(low->p1.y, grid.max.y - 1.0f);

    // Wholly left, right, above (by more than 24) or below: no arc.
    EXPECT_FALSE(slur_arc(0.0f, y_a, grid.min.x - 1.0f, y_a, grid));
    EXPECT_FALSE(slur_arc(grid.max.x + 1.0f, y_a, grid.max.x + 90.0f, y_a, grid));
    EXPECT_FALSE(slur_arc(grid.min.x, grid.min.y - 25.0f, grid.max.x, grid.min.y - 25.0f, grid));
    EXPECT_TRUE(slur_arc(grid.min.x, grid.min.y - 24.0f, grid.max.x, grid.min.y - 24.0f, grid));
    EXPECT_FALSE(slur_arc(grid.min.x, grid.max.y + 1.0f, grid.max.x, grid.max.y + 1.0f, grid));

    // A segment is left out only with both ends on one outer side.
    EXPECT_FALSE(
        slur_segment_shown(ImVec2(grid.min.x - 5, 300), ImVec2(grid.min.x - 1, 300), grid));
    EXPECT_TRUE(slur_segment_shown(ImVec2(grid.min.x - 5, 300), ImVec2(grid.min.x + 1, 300), grid));
    EXPECT_FALSE(
        slur_segment_shown(ImVec2(300, grid.max.y + 1), ImVec2(310, grid.max.y + 3), grid));
}

}  // namespace
}  // namespace velmora::piano_roll
