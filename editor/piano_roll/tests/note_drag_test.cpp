/*
 * Checks the arithmetic behind dragging in the grid: pointer to tick and key, pointer travel to an
 * offset, and the spans that moving, resizing and creating give. update_move works from the spans
 * and keys stored in drag::Move when the drag began, not from the document's present ones, which
 * keeps repeated calls from adding up. The last test selects notes by a box through the same
 * Mapping of keys and ticks to points.
 */
#include "velmora/piano_roll/note_drag.hpp"

#include <gtest/gtest.h>

#include "note_fixture.hpp"
#include "velmora/piano_roll/box_select.hpp"
#include "velmora/piano_roll/pointer_tick.hpp"

namespace velmora::piano_roll {
namespace {

using testing::note;

constexpr float kLeft = 56.0f;
constexpr float kPpt = 0.35f;
constexpr score::Quantize kEighth = score::Quantize::Eighth;

TEST(PointerTick, FloorsSaturatesAndSnapsToTheGrid) {
    // (156 − 56) / 0.35 = 285.7, floored to 285.
    EXPECT_EQ(pointer_tick(156.0f, kLeft, 0.0f, kPpt), 285U);
    // A zoom of 0 would divide by zero; the answer is tick 0.
    EXPECT_EQ(pointer_tick(156.0f, kLeft, 0.0f, 0.0f), 0U);
    EXPECT_EQ(pointer_tick(20.0f, kLeft, 0.0f, kPpt), 0U);  // left of the grid
    EXPECT_EQ(pointer_tick(1e30f, kLeft, 0.0f, kPpt), 4'294'967'295U);
    EXPECT_EQ(pointer_tick(std::numeric_limits<float>::quiet_NaN(), kLeft, 0.0f, kPpt), 0U);

    const score::ScoreDocument doc;  // ppq 480: an eighth is 240 ticks
    struct Case {
        std::uint32_t tick;
        std::uint32_t snapped;
    };
    // The nearest grid line wins and a tie goes up: 359 is 119 past 240 and falls back, 360 is
    // exactly halfway and goes to 480.
    for (const Case c : {Case{250, 240}, Case{359, 240}, Case{360, 480}}) {
        EXPECT_EQ(placed_tick(doc, c.tick, kEighth, true), c.snapped) << c.tick;
        EXPECT_EQ(placed_tick(doc, c.tick, kEighth, false), c.tick) << c.tick;
    }
    // The Pencil's key: row 0 is key 96, and the keys stay within 36 … 96.
    EXPECT_EQ(pointer_key(105.0f, 100.0f, 0.0f), 96);
    // 25 points below the top is in the second row, 18 … 36, so the key is 96 − 1.
    EXPECT_EQ(pointer_key(125.0f, 100.0f, 0.0f), 95);
    EXPECT_EQ(pointer_key(50.0f, 100.0f, 0.0f), 96);
    // Eighty rows down would be key 16; it is held at 36, the lowest key of the grid.
    EXPECT_EQ(pointer_key(100.0f + 80.0f * 18.0f, 100.0f, 0.0f), 36);
}

TEST(NoteDrag, MoveDeltaLocksTheAxisThePointerTravelledFarther) {
    struct Case {
        const char* name;
        float dx;
        float dy;
        bool shift;
        MoveDelta delta;
    };
    // Ticks are dx / 0.35 and keys are −dy / 18, since y grows downward: 35 gives 100 ticks, −20
    // gives 1.11 and so one key up, −27 gives 1.5 and so two. Ticks are truncated, so −3 gives
    // −8.57 and then −8.
    const Case cases[] = {
        {"right and up", 35.0f, -20.0f, false, {100, 1}},
        {"a half row rounds away from zero", 35.0f, -27.0f, false, {100, 2}},
        {"Shift, mostly vertical", 3.0f, 90.0f, true, {0, -5}},
        {"Shift, mostly horizontal", 90.0f, 9.0f, true, {257, 0}},
        {"Shift, equal travel keeps both", 18.0f, 18.0f, true, {51, -1}},
        {"left truncates toward zero", -3.0f, 0.0f, false, {-8, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(move_delta(c.dx, c.dy, kPpt, c.shift), c.delta) << c.name;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN means no movement, and huge travel stops at the limit of the integer, because casting
    // either one directly would be undefined.
    EXPECT_EQ(move_delta(nan, nan, kPpt, false), (MoveDelta{0, 0}));
    EXPECT_EQ(move_delta(1e30f, -1e30f, kPpt, false).ticks,
              std::numeric_limits<std::int32_t>::max());
}

TEST(NoteDrag, SnappedMovesPutTheEarliestNoteOnTheGrid) {
    score::ScoreDocument doc;
    doc.notes = {note(1, 250, 400), note(2, 730, 900)};
    drag::Move move;
    move.ids = {score::NoteId{1}, score::NoteId{2}};
    // The three lists go together by index: ids, the spans at the start of the drag, and the keys
    // at that time.
    move.orig = {{score::NoteId{1}, 250, 400}, {score::NoteId{2}, 730, 900}};
    move.orig_keys = {60, 60};
    // 250 + 100 = 350 snaps to 240, so the offset is 240 − 250 = −10.
    EXPECT_EQ(snapped_offset(doc, 250, 100, kEighth), -10);
    // Without travel there is no offset, although 250 is off the grid; a purely vertical move
    // leaves the start alone.
    EXPECT_EQ(snapped_offset(doc, 250, 0, kEighth), 0);
    EXPECT_EQ(snapped_offset(doc, 250, -1000, kEighth), -250);  // not below tick 0

    // 100 ticks and a row up, snapped: the first note lands on 240, the
    // other keeps its distance.
    const MoveDelta d = update_move(doc, move, ImVec2(35.0f, -18.0f), kPpt, false, kEighth, true);
    // The result is the offset applied after snapping, −10, not the pointer's 100 ticks.
    EXPECT_EQ(d, (MoveDelta{-10, 1}));
    EXPECT_EQ(doc.note(score::NoteId{1})->start_tick, 240U);
    EXPECT_EQ(doc.note(score::NoteId{2})->start_tick, 720U);
    EXPECT_EQ(doc.note(score::NoteId{2})->midi, 61);
    // Not cumulative: the same pointer gives the same place.
    (void)update_move(doc, move, ImVec2(35.0f, -18.0f), kPpt, false, kEighth, true);
    EXPECT_EQ(doc.note(score::NoteId{1})->start_tick, 240U);
    EXPECT_EQ(doc.note(score::NoteId{1})->midi, 61);
    // A note gone mid-drag is skipped.
    doc.remove_notes({score::NoteId{1}});
    (void)update_move(doc, move, ImVec2(0.0f, 0.0f), kPpt, false, kEighth, true);
    // With no travel the stored start and key come back, undoing the earlier −10 ticks and one
    // key.
    EXPECT_EQ(doc.note(score::NoteId{2})->start_tick, 730U);
    EXPECT_EQ(doc.note(score::NoteId{2})->midi, 60);
}

TEST(NoteDrag, KeysMoveOnlyWithAKeyOffsetAndStayInTheirRange) {
    struct Case {
        std::uint8_t key;
        std::int32_t keys;
        std::uint8_t moved;
    };
    // The range is 36 … 96, widened to take in the key the note started from: 100 may go down to
    // 98 but not above 100, while 60 stops at 96 or 36.
    const Case cases[] = {
        {30, 0, 30},    // below the grid, not repitched by a sideways move
        {30, 2, 32},    // moved within [30, 96]
        {100, 0, 100},  // above the grid
        {100, -2, 98}, {100, 5, 100}, {60, 40, 96}, {60, -40, 36}, {60, 3, 63},
    };
    for (const Case c : cases) {
        // The cast makes the message show a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(moved_key(c.key, c.keys), c.moved) << int(c.key) << " " << c.keys;
    }
}

TEST(NoteDrag, ResizeAndCreateSpans) {
    using score::OccupiedSpan;
    // A resize leaves at least one tick: the left edge stops at 960 − 1 and the right one at 480 +
    // 1.
    EXPECT_EQ(resized_span(ResizeEdge::Left, 480, 960, 1200), (OccupiedSpan{959, 960}));
    EXPECT_EQ(resized_span(ResizeEdge::Right, 480, 960, 100), (OccupiedSpan{480, 481}));
    EXPECT_EQ(resized_span(ResizeEdge::Left, 480, 960, 240), (OccupiedSpan{240, 960}));
    EXPECT_EQ(resized_span(ResizeEdge::Right, 480, 960, 1440), (OccupiedSpan{480, 1440}));
    // An empty note at tick 0 has no room to its left, so its end moves to 1 instead.
    EXPECT_EQ(resized_span(ResizeEdge::Left, 0, 0, 50), (OccupiedSpan{0, 1}));

    // A press without travel makes a note one step long, 480 + 240 = 720. Dragging left swaps the
    // ends, so the start stays the smaller tick.
    EXPECT_EQ(created_span(drag::Create{.start_tick = 480, .cur_tick = 480, .midi = 60}, 240),
              (OccupiedSpan{480, 720}));
    EXPECT_EQ(created_span(drag::Create{.start_tick = 480, .cur_tick = 240, .midi = 60}, 240),
              (OccupiedSpan{240, 480}));
    EXPECT_EQ(created_span(drag::Create{.start_tick = 480, .cur_tick = 1000, .midi = 60}, 240),
              (OccupiedSpan{480, 1000}));
    // Adding 240 would overflow 32 bits and wrap to a small tick; the end stops at the largest
    // value instead.
    EXPECT_EQ(
        created_span(
            drag::Create{.start_tick = 4'294'967'200U, .cur_tick = 4'294'967'200U, .midi = 60},
            240),
        (OccupiedSpan{4'294'967'200U, 4'294'967'295U}));

    // A resize the channel has no room for keeps the note.
    score::ScoreDocument doc;
    doc.notes = {note(1, 0, 480), note(2, 480, 960)};
    // Starting at 240 would overlap note 1, which lasts until 480, so note 2 is left as it was;
    // 600 is free and is taken.
    apply_resize(doc, score::NoteId{2}, OccupiedSpan{240, 960});
    EXPECT_EQ(doc.note(score::NoteId{2})->start_tick, 480U);
    apply_resize(doc, score::NoteId{2}, OccupiedSpan{600, 960});
    EXPECT_EQ(doc.note(score::NoteId{2})->start_tick, 600U);
    apply_resize(doc, score::NoteId{9}, OccupiedSpan{600, 960});  // gone: nothing
}

TEST(BoxSelect, SmallBoxesClickAndTouchingBodiesAreTaken) {
    // Two points of travel on both axes is still a click, three on either one is not. The
    // direction does not matter, as the case going up and left shows.
    EXPECT_TRUE(box_is_click(ImVec2(100, 100), ImVec2(102, 102)));
    EXPECT_FALSE(box_is_click(ImVec2(100, 100), ImVec2(103, 102)));
    EXPECT_FALSE(box_is_click(ImVec2(100, 100), ImVec2(98, 97)));

    score::ScoreDocument doc;
    doc.notes = {note(1, 0, 480, 60), note(2, 480, 960, 62), note(3, 960, 1440, 60, 1)};
    const Mapping map{kLeft, 100.0f, 0.0f, 0.0f, kPpt};
    // Key 60's row spans 100 + 36 × 18 … + 18; note 1 spans x 56 … 224.
    const float top = map.key_top(60);
    // The corners come bottom right first, and box_between puts them in order. The box reaches x
    // 224, where note 2 starts, but lies below that note's row, so only note 1 is taken.
    const foundation::Rect box =
        box_between(ImVec2(224.0f, top + 18.0f), ImVec2(200.0f, top + 5.0f));
    std::set<score::NoteId> selection;
    select_in_box(doc, map, box, false, selection);
    EXPECT_EQ(selection, (std::set<score::NoteId>{score::NoteId{1}}));
    // Across both rows and all three notes: the other channel only with all voices.
    const foundation::Rect wide =
        box_between(ImVec2(60.0f, map.key_top(62)), ImVec2(500.0f, top + 5.0f));
    selection.clear();
    select_in_box(doc, map, wide, false, selection);
    EXPECT_EQ(selection.size(), 2U);
    // Note 3 spans x 392 … 560 on key 60 and so touches the box; its channel alone kept it out
    // before.
    select_in_box(doc, map, wide, true, selection);
    EXPECT_EQ(selection.size(), 3U);
}

}  // namespace
}  // namespace velmora::piano_roll
