#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "velmora/undo/gesture_recorder.hpp"

namespace velmora::undo {
namespace {

// The piano roll's side of a frame: the document it leaves, whether a drag
// runs and whether it reports a change.
struct Frame {
    bool pressed = false;
    bool dragging = false;
    bool changed = false;
    bool released = false;
    bool inline_editor_open = false;
};

// One document the frames edit copy-on-write, as the application does.
class Session {
  public:
    Session() {
        score::ScoreDocument doc;
        score::Note n;
        n.id = score::NoteId{1};
        n.end_tick = 480;
        n.midi = 60;
        doc.notes.push_back(n);
        doc.next_id = 2;
        current = std::make_shared<const score::ScoreDocument>(std::move(doc));
    }

    // Runs one frame; `edit` changes the note's start by that many ticks.
    GestureFrame frame(const Frame& f, int edit = 0) {
        recorder.before_roll(current, f.pressed, f.inline_editor_open);
        if (edit != 0) {
            auto copy = std::make_shared<score::ScoreDocument>(*current);
            copy->notes[0].start_tick =
                static_cast<std::uint32_t>(static_cast<int>(copy->notes[0].start_tick) + edit);
            current = std::move(copy);
        }
        return recorder.after_roll(current, f.dragging, f.changed, f.released, stack);
    }

    Snapshot current;
    UndoStack stack;
    GestureRecorder recorder;
};

TEST(GestureRecorder, ADragThatMovesANoteIsOneEntryOfThePressDocument) {
    Session s;
    const Snapshot press = s.current;
    s.frame({.pressed = true});
    EXPECT_FALSE(s.frame({.dragging = true}, 10).recorded);
    s.frame({.dragging = true}, 10);
    const GestureFrame end = s.frame({.released = true});
    EXPECT_TRUE(end.recorded);
    EXPECT_TRUE(end.gesture_ended);
    ASSERT_EQ(s.stack.undo_snapshots().size(), 1U);
    EXPECT_EQ(s.stack.undo_snapshots().front(), press);
    EXPECT_EQ(s.recorder.press_snapshot(), nullptr);
    EXPECT_FALSE(s.recorder.gesture_active());
}

TEST(GestureRecorder, ADragBackToItsStartLeavesNoEntry) {
    Session s;
    s.frame({.pressed = true});
    s.frame({.dragging = true}, 10);
    s.frame({.dragging = true}, -10);
    const GestureFrame end = s.frame({.released = true});
    EXPECT_FALSE(end.recorded);
    EXPECT_TRUE(end.gesture_ended);
    EXPECT_TRUE(s.stack.undo_snapshots().empty());
}

TEST(GestureRecorder, AClickThatEditsPushesThePressSnapshot) {
    Session s;
    const Snapshot press = s.current;
    EXPECT_TRUE(s.frame({.pressed = true, .changed = true}, 5).recorded);
    ASSERT_EQ(s.stack.undo_snapshots().size(), 1U);
    EXPECT_EQ(s.stack.undo_snapshots().front(), press);
    EXPECT_EQ(s.recorder.press_snapshot(), nullptr);
}

// A click, or an inline commit, that reports a change yet leaves every value
// as it was is no step, and what was undone can still be redone.
TEST(GestureRecorder, AReportedChangeThatChangedNothingIsNoStep) {
    for (const bool inline_editor : {false, true}) {
        SCOPED_TRACE(inline_editor ? "an inline commit" : "a click");
        Session s;
        s.stack.push(std::make_shared<const score::ScoreDocument>());
        ASSERT_TRUE(s.stack.take_undo(s.current).has_value());
        if (inline_editor) {
            s.frame({.inline_editor_open = true});
        }
        s.recorder.before_roll(s.current, !inline_editor, inline_editor);
        // The roll made the document unique for the frame: another handle.
        s.current = std::make_shared<const score::ScoreDocument>(*s.current);
        const GestureFrame f = s.recorder.after_roll(s.current, false, true, false, s.stack);
        EXPECT_FALSE(f.recorded);
        EXPECT_TRUE(s.stack.undo_snapshots().empty());
        EXPECT_EQ(s.stack.redo_snapshots().size(), 1U);
    }
}

// An Undo pressed while a drag runs ends it first: the step is the one its
// release would have committed, and the rest of the drag adds none.
TEST(GestureRecorder, EndingADragCommitsItsStepAsItStands) {
    Session s;
    const Snapshot press = s.current;
    s.frame({.pressed = true});
    s.frame({.dragging = true}, 10);
    EXPECT_TRUE(s.recorder.end_gesture(s.current, s.stack));
    ASSERT_EQ(s.stack.undo_snapshots().size(), 1U);
    EXPECT_EQ(s.stack.undo_snapshots().front(), press);
    EXPECT_FALSE(s.recorder.gesture_active());
    EXPECT_EQ(s.recorder.press_snapshot(), nullptr);
    EXPECT_FALSE(s.recorder.end_gesture(s.current, s.stack)) << "nothing runs any more";
}

TEST(GestureRecorder, ACheckpointDuringADragIsTheOnlyEntry) {
    Session s;
    s.frame({.pressed = true});
    s.frame({.dragging = true}, 10);
    s.stack.push(s.current);  // another path's checkpoint
    s.frame({.dragging = true}, 10);
    EXPECT_FALSE(s.frame({.released = true}).recorded);
    EXPECT_EQ(s.stack.undo_snapshots().size(), 1U);
}

TEST(GestureRecorder, AnEnterCommitWithoutAPressRecordsThePreCommitDocument) {
    Session s;
    // The click that opened the editor, released with no change.
    s.frame({.pressed = true});
    s.frame({.released = true, .inline_editor_open = true});
    ASSERT_EQ(s.recorder.press_snapshot(), nullptr);
    s.frame({.inline_editor_open = true});  // typing, nothing committed
    const Snapshot before_commit = s.current;
    EXPECT_TRUE(s.frame({.changed = true, .inline_editor_open = true}, 1).recorded);
    ASSERT_EQ(s.stack.undo_snapshots().size(), 1U);
    EXPECT_EQ(s.stack.undo_snapshots().front(), before_commit);
}

TEST(GestureRecorder, AChangeWithoutPressOrEditorRecordsNothing) {
    Session s;
    EXPECT_FALSE(s.frame({.changed = true}, 1).recorded);
    EXPECT_TRUE(s.stack.undo_snapshots().empty());
}

TEST(GestureRecorder, AReleaseWithNoChangeDropsThePressSnapshot) {
    Session s;
    s.frame({.pressed = true});
    ASSERT_NE(s.recorder.press_snapshot(), nullptr);
    const GestureFrame release = s.frame({.released = true});
    EXPECT_FALSE(release.recorded);
    EXPECT_FALSE(release.gesture_ended);
    EXPECT_EQ(s.recorder.press_snapshot(), nullptr);
    EXPECT_TRUE(s.stack.undo_snapshots().empty());
}

TEST(GestureRecorder, ResetReleasesThePressSnapshot) {
    Session s;
    s.frame({.pressed = true});
    s.recorder.reset();
    EXPECT_EQ(s.recorder.press_snapshot(), nullptr);
    EXPECT_FALSE(s.frame({.changed = true}, 1).recorded);
}

}  // namespace
}  // namespace velmora::undo
