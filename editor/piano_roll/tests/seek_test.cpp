/*
 * Checks how a horizontal position becomes a song tick, and when that tick docks to a grid line or
 * a note edge. A helper turns a tick into an x, so the cases can be written in ticks, and passes
 * it to seek_tick_at with an eighth grid. One test runs a table of docking cases; the other covers
 * zooms, positions and docking distances outside the normal range.
 */
#include "velmora/piano_roll/seek.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "note_fixture.hpp"

namespace velmora::piano_roll {
namespace {

using testing::note;

using settings::SeekDockMode;

constexpr float kLeft = 56.0f;
// Exact in binary, so the raw ticks below are exact too.
constexpr float kPxPerTick = 0.25f;
// 28.57 ticks, as 10 points are at 0.35 points per tick.
constexpr float kDockPx = 7.142857f;

// The seek at the x of `raw` ticks.
double seek_at(const score::ScoreDocument& doc, double raw, SeekDockMode mode,
               float dock_px = kDockPx) {
    const auto x = static_cast<float>(kLeft + raw * kPxPerTick);
    return seek_tick_at(x, kLeft, 0.0f, kPxPerTick, doc, score::Quantize::Eighth, mode, dock_px);
}

TEST(SeekTickAt, DocksToGridLinesAndNotes) {
    score::ScoreDocument empty;
    score::ScoreDocument at250;
    at250.notes = {note(1, 250, 2000)};
    score::ScoreDocument equal;  // 240 and 260 both 10 ticks from 250
    // 240 is the end of the first note and 260 the start of the second, so ends are candidates as
    // well as starts.
    equal.notes = {note(1, 200, 240), note(2, 260, 300)};
    score::ScoreDocument other_channel;
    other_channel.notes = {note(1, 250, 2000, 60, 3)};
    struct Case {
        const char* name;
        const score::ScoreDocument& doc;
        double raw;
        SeekDockMode mode;
        double expected;
    };
    // The dock reaches 28.57 ticks and grid lines are 240 apart: 260 is 20 past a line and docks,
    // 270 is 30 past it and stays. An empty song ends at 7680, 16 quarters of 480 ticks, and Free
    // is held to that end too.
    const Case cases[] = {
        {"grid within the dock", empty, 260.0, SeekDockMode::Grid, 240.0},
        {"grid beyond the dock", empty, 270.0, SeekDockMode::Grid, 270.0},
        {"a nearer note start", at250, 260.0, SeekDockMode::GridAndNotes, 250.0},
        {"the grid wins a tie", at250, 245.0, SeekDockMode::GridAndNotes, 240.0},
        {"the earlier of equal notes", equal, 250.0, SeekDockMode::Notes, 240.0},
        {"notes only", at250, 245.0, SeekDockMode::Notes, 250.0},
        {"other channels are no candidates", other_channel, 255.0, SeekDockMode::Notes, 255.0},
        {"free", at250, 245.0, SeekDockMode::Free, 245.0},
        {"free past the end of an empty song", empty, 9000.0, SeekDockMode::Free, 7680.0},
        {"docked past the end", empty, 9000.0, SeekDockMode::GridAndNotes, 7680.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(seek_at(c.doc, c.raw, c.mode), c.expected, 1e-6) << c.name;
    }
}

TEST(SeekTickAt, DegenerateInputs) {
    const score::ScoreDocument doc;
    const auto mode = SeekDockMode::GridAndNotes;
    const auto q = score::Quantize::Eighth;
    EXPECT_EQ(seek_tick_at(300.0f, kLeft, 0.0f, 0.0f, doc, q, mode, 10.0f), 0.0);
    EXPECT_EQ(seek_tick_at(300.0f, kLeft, 0.0f, -1.0f, doc, q, mode, 10.0f), 0.0);
    // (20 - 56) / 0.25 is tick -144, which is held at 0.
    EXPECT_EQ(seek_tick_at(20.0f, kLeft, 0.0f, kPxPerTick, doc, q, mode, 10.0f), 0.0);
    // A docking distance that is not finite docks nothing.
    for (const float dock :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f}) {
        // The line at 240 is only 10 ticks away, so an infinite distance taken at face value would
        // give 240 here.
        EXPECT_NEAR(seek_at(doc, 250.0, mode, dock), 250.0, 1e-6) << dock;
    }
}

}  // namespace
}  // namespace velmora::piano_roll
