/*
 * Tests the conversion of a bake's progress from frames to bars over notes in ticks, and the label
 * that goes with each phase. The first test follows one status through marks to the bars of three
 * notes. The second checks the texts, then that a record of another voice is dropped and how the
 * mode decides the band's height.
 */
#include "velmora/piano_roll/bake_band.hpp"

#include <gtest/gtest.h>

#include "note_fixture.hpp"

#include "velmora/piano_roll/layout.hpp"
#include "velmora/score/document.hpp"

namespace velmora::piano_roll {
namespace {

using render_data::BakePhase;
using render_data::BakeStatus;
using testing::note;

TEST(BakeBand, BarsSplitANoteIntoWholeReadyAndPhrase) {
    const score::ScoreDocument doc;  // 120 bpm: 480 ticks a half second
    const score::tempo_map::TempoConverter tempo(doc.ppq, doc.tempo_map);
    // The expected bars imply 100 frames a second: 50 ready frames are half a second, or 480
    // ticks, and the phrase from 25 to 75 covers ticks 240 to 720.
    BakeStatus status{.track_id = "voice-1", .ready_frames = 50, .total_frames = 300};
    status.phrase = render_data::BakePhrase{25, 75};
    const BakeMarks marks = bake_marks(status, tempo);
    const BakeBars bars = bake_bars(note(1, 0, 960), marks);
    ASSERT_EQ(bars.count, 3u);
    // The order matters as well as the ranges: the whole note comes first, and the ready part and
    // the phrase overlap it and each other.
    EXPECT_EQ(bars.bars[0], (BakeBar{0.0, 960.0, kBakeNoteColour}));
    EXPECT_EQ(bars.bars[1], (BakeBar{0.0, 480.0, kBakeReadyColour}));
    EXPECT_EQ(bars.bars[2], (BakeBar{240.0, 720.0, kBakePhraseColour}));

    // A note past the frontier and the phrase has only its grey bar; a note
    // of no length has none.
    const BakeBars later = bake_bars(note(2, 960, 1440), marks);
    ASSERT_EQ(later.count, 1u);
    EXPECT_EQ(later.bars[0].colour, kBakeNoteColour);
    EXPECT_EQ(bake_bars(note(3, 100, 100), marks).count, 0u);
}

TEST(BakeBand, PhaseTextsAndTheVoiceTheyBelongTo) {
    struct Case {
        BakePhase phase;
        bool stale;
        BakeLabel label;
    };
    // Staleness changes the text of a ready result, while a cancelled one keeps its own text
    // although it is stale.
    const Case cases[] = {
        {BakePhase::Queued, false, {"QUEUED", {100, 116, 139}}},
        {BakePhase::Baking, false, {"BAKING", {59, 130, 246}}},
        {BakePhase::Ready, false, {"READY", {5, 150, 105}}},
        {BakePhase::Ready, true, {"STALE - LAST RESULT SHOWN", {100, 116, 139}}},
        {BakePhase::Failed, false, {"FAILED - LAST RESULT SHOWN", {239, 68, 68}}},
        {BakePhase::Cancelled, true, {"CANCELLED - LAST RESULT SHOWN", {100, 116, 139}}},
    };
    for (const Case& c : cases) {
        const BakeStatus status{.track_id = "voice-1", .phase = c.phase};
        EXPECT_EQ(bake_label(&status, c.stale), c.label) << c.label.text;
    }
    // Another voice's record is not shown: in Plan the band is gone, in
    // Timing it reads "NOT BAKED".
    const BakeStatus other{.track_id = "voice-2", .phase = BakePhase::Ready};
    // The record belongs to "voice-2", so asking for index 0 yields null, and the label must
    // accept that null.
    const BakeStatus* shown = shown_bake_status(&other, 0);
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(bake_label(shown, false), (BakeLabel{"NOT BAKED", {100, 116, 139}}));
    const foundation::Rect area{ImVec2(0, 0), ImVec2(800, 600)};
    EXPECT_EQ(layout(area, foundation::EditorMode::Plan, false).band.height(), 0.0f);
    EXPECT_EQ(layout(area, foundation::EditorMode::Timing, false).band.height(), 12.0f);
}

}  // namespace
}  // namespace velmora::piano_roll
