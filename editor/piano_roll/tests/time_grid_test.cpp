/*
 * Checks where the vertical time lines fall, how they look and which of them need walking for a
 * given view. The grid's end and bar length come from the score, the line style from the tick's
 * place in the bar. The visible range is tested by comparison: one helper walks a wide window tick
 * by tick, the other walks only the range from visible_steps, and both keep a tick by the same x
 * test, so the lists must be equal.
 */
#include "velmora/piano_roll/time_grid.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "note_fixture.hpp"

namespace velmora::piano_roll {
namespace {

using testing::note;

// The ticks a walk from tick 0 over `window` steps draws within left…right.
std::vector<std::uint64_t> naive(const Mapping& map, float left, float right, std::uint64_t step,
                                 std::uint64_t from, std::uint64_t to) {
    // The step must not be 0, or the loop would not end, and from must be a multiple of it, or the
    // ticks would miss the grid. A from beyond to gives an empty list.
    std::vector<std::uint64_t> out;
    for (std::uint64_t t = from; t <= to; t += step) {
        const float x = map.x(static_cast<double>(t));
        if (x >= left && x <= right) {
            out.push_back(t);
        }
    }
    return out;
}

std::vector<std::uint64_t> bounded(const Mapping& map, float left, float right, std::uint64_t step,
                                   std::uint64_t end) {
    std::vector<std::uint64_t> out;
    const StepRange r = visible_steps(map, left, right, step, end);
    // Both ends of the range are inclusive. The x test is repeated here because the range may be
    // wider than the view; what it must not do is leave out a visible tick.
    for (std::uint64_t t = r.first; !r.empty() && t <= r.last; t += r.step) {
        const float x = map.x(static_cast<double>(t));
        if (x >= left && x <= right) {
            out.push_back(t);
        }
    }
    return out;
}

TEST(TimeGrid, BarsBeatsAndLinesOfTheSong) {
    // An empty song runs 16 quarter notes, and the lines 4 more.
    score::ScoreDocument empty;
    // 16 quarters of 480 ticks are 7680, and 4 more make 9600.
    EXPECT_EQ(grid_end(empty), 9600u);
    const Mapping whole{0.0f, 0.0f, 0.0f, 0.0f, 0.1f};
    const std::vector<std::uint64_t> beats = bounded(whole, 0.0f, 2000.0f, 480, grid_end(empty));
    // 9600 / 480 is 20 steps, plus the line at tick 0. The last one is drawn at x 960, well inside
    // the 2000 points.
    ASSERT_EQ(beats.size(), 21u);
    EXPECT_EQ(beats.back(), 9600u);
    EXPECT_EQ(bounded(whole, 0.0f, 2000.0f, 240, grid_end(empty)).back(), 9600u);
    empty.notes = {note(1, 0, 20000)};
    // The end follows the last note's end and is not rounded up to a beat or bar.
    EXPECT_EQ(grid_end(empty), 20000u + 1920u);

    // 3/4: a bar every 1440 ticks, numbered from 1; the beats between are
    // plain beat lines and the eighths finer ones.
    score::ScoreDocument waltz;
    waltz.time_beats = 3;
    const TimeGrid g = *TimeGrid::of(waltz);
    for (const std::uint64_t t : {0u, 1440u, 2880u}) {
        EXPECT_TRUE(g.starts_bar(t)) << t;
        EXPECT_EQ(grid_line(g, t), (GridLine{kBarLineWidth, kBarLineColour, true})) << t;
    }
    EXPECT_EQ(g.bar_number(0), 1u);
    EXPECT_EQ(g.bar_number(1440), 2u);
    EXPECT_EQ(g.bar_number(2880), 3u);
    for (const std::uint64_t t : {480u, 960u}) {
        EXPECT_FALSE(g.starts_bar(t)) << t;
        EXPECT_EQ(grid_line(g, t), (GridLine{kThinLineWidth, kBeatLineColour, false})) << t;
    }
    EXPECT_EQ(grid_line(g, 240), (GridLine{kThinLineWidth, kStepLineColour, false}));
}

TEST(TimeGrid, DocumentsWithoutBarsHaveNoGridAndNoBarWraps) {
    score::ScoreDocument doc;
    doc.ppq = 0;
    EXPECT_FALSE(TimeGrid::of(doc).has_value());
    doc.ppq = 480;
    doc.time_beats = 0;
    EXPECT_FALSE(TimeGrid::of(doc).has_value());
    // 2^20 × 2^12 is 0 in 32 bits.
    doc.ppq = 1u << 20;
    doc.time_beats = 1u << 12;
    // The bar has to be held in 64 bits: a wrapped length of 0 would pass for a bar and then be a
    // divisor in starts_bar and bar_number.
    const TimeGrid g = *TimeGrid::of(doc);
    EXPECT_EQ(g.bar, std::uint64_t{1} << 32);
    EXPECT_TRUE(g.starts_bar(0));
    EXPECT_FALSE(g.starts_bar(std::uint64_t{1} << 20));
    EXPECT_EQ(g.bar_number((std::uint64_t{1} << 32) + 5), 2u);
}

TEST(TimeGrid, VisibleStepsDrawWhatTheWalkFromZeroWould) {
    struct Case {
        const char* name;
        Mapping map;
        std::uint64_t step;
        std::uint64_t end;
    };
    constexpr std::uint64_t kTop = std::numeric_limits<std::uint32_t>::max();
    // Puts the last 32-bit tick 1200 points right of the grid's left edge. A float of this size,
    // about 1.7e8, moves in steps of 16 points, which are 400 ticks at this zoom, so the case
    // shows whether the range allows for coarse rounding.
    const float far = static_cast<float>(static_cast<double>(kTop) * 0.04 - 1200.0);
    const Case cases[] = {
        {"start", {56.0f, 0.0f, 0.0f, 0.0f, 0.35f}, 240, 9600},
        {"scrolled", {56.0f, 0.0f, 3333.3f, 0.0f, 0.35f}, 240, 96000},
        {"zoomed in", {56.0f, 0.0f, 70001.0f, 0.0f, 4.0f}, 60, 96000},
        {"past the end", {56.0f, 0.0f, 1e6f, 0.0f, 0.35f}, 240, 9600},
        // A ppq-1 song ending at the last tick, scrolled to its end.
        {"ppq 1 at the top", {56.0f, 0.0f, far, 0.0f, 0.04f}, 1, kTop + 4},
    };
    for (const Case& c : cases) {
        // Starts two points left of the grid, so an unscrolled view has a negative lowest tick,
        // here -2 / 0.35 or about -5.7.
        const float left = c.map.grid_left - 2.0f;
        const float right = 1280.0f;
        const double lo = (left - c.map.grid_left + c.map.scroll_x) / c.map.px_per_tick;
        const double hi = (right - c.map.grid_left + c.map.scroll_x) / c.map.px_per_tick;
        // The walk, over a window well beyond the visible ticks.
        const std::uint64_t slack = 1000 * c.step;
        // The test against slack comes first because lo may be negative or small, and the unsigned
        // subtraction would wrap. Dividing and multiplying by the step brings the start back onto
        // the grid.
        const std::uint64_t from = lo > static_cast<double>(slack)
                                       ? (static_cast<std::uint64_t>(lo) - slack) / c.step * c.step
                                       : 0;
        const std::uint64_t to =
            std::min<std::uint64_t>(c.end, static_cast<std::uint64_t>(hi) + slack);
        const std::vector<std::uint64_t> expected = naive(c.map, left, right, c.step, from, to);
        EXPECT_EQ(bounded(c.map, left, right, c.step, c.end), expected) << c.name;
        // Two empty lists would also be equal, so each case but the one scrolled past the end must
        // draw something.
        if (std::string_view(c.name) == "past the end") {
            EXPECT_TRUE(expected.empty());
        } else {
            EXPECT_FALSE(expected.empty()) << c.name;
        }
    }
    // A zoom that is not a positive number walks nothing.
    EXPECT_TRUE(visible_steps(Mapping{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 100.0f, 1, 100).empty());
    // A step of 0 gives an empty range as well, since a loop adding it would never advance.
    EXPECT_TRUE(
        visible_steps(Mapping{0.0f, 0.0f, 0.0f, 0.0f, 0.35f}, 0.0f, 100.0f, 0, 100).empty());
}

}  // namespace
}  // namespace velmora::piano_roll
