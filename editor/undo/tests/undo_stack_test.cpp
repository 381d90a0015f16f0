/*
 * Checks two rules: how the undo stack stores and hands back snapshots of a score, and which
 * differences between two documents gesture_equal counts. The stack tests drive pushes, undo and
 * redo steps and pending gestures, then look at the undo list, the redo list and the pending
 * snapshot. Snapshots are shared handles, so comparing two of them checks identity, while the
 * stack itself is expected to compare values. The equality tests apply one edit to a small
 * document and compare it with an unedited one, from a table of edits that count and a table of
 * edits that do not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "velmora/undo/gesture_equal.hpp"
#include "velmora/undo/undo_stack.hpp"

namespace velmora::undo {
namespace {

// Each note lasts 480 ticks, so note(1, 0) ends at tick 480, exactly where note(2, 480) starts.
score::Note note(std::uint64_t id, std::uint32_t start) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = start + 480;
    n.midi = 60;
    return n;
}

// Builds a new but equal document on each call, so a test can compare an edited one with a fresh
// one. Ids 1 and 2 are in use, hence next_id is 3.
score::ScoreDocument two_notes() {
    score::ScoreDocument doc;
    doc.notes = {note(1, 0), note(2, 480)};
    doc.next_id = 3;
    return doc;
}

Snapshot share(score::ScoreDocument doc) {
    return std::make_shared<const score::ScoreDocument>(std::move(doc));
}

// Two calls with the same number give different handles with equal values. Different numbers
// differ only in ppq, which tells stack entries apart but which gesture_equal ignores, so the
// commit tests edit a note instead.
Snapshot numbered(std::uint32_t n) {
    score::ScoreDocument doc;
    doc.ppq = n;
    return share(std::move(doc));
}

TEST(UndoStack, KeepsTheSixtyFourMostRecentPushes) {
    UndoStack stack;
    std::vector<Snapshot> pushed;
    for (std::uint32_t i = 0; i < 65; ++i) {
        // Each document gets its own ppq, because a push equal to the last entry appends nothing
        // and the count would fall short.
        pushed.push_back(numbered(i + 1));
        stack.push(pushed.back());
    }
    ASSERT_EQ(stack.undo_snapshots().size(), 64U);
    // Of 65 pushes the oldest, pushed[0], has dropped out, so the list runs from pushed[1] to
    // pushed[64].
    EXPECT_EQ(stack.undo_snapshots().front(), pushed[1]);
    EXPECT_EQ(stack.undo_snapshots().back(), pushed[64]);
}

TEST(UndoStack, APushAfterAnUndoEmptiesRedoAndPending) {
    UndoStack stack;
    stack.push(numbered(1));
    // The undo puts numbered(2) on the redo list, so the later push has something to empty.
    ASSERT_TRUE(stack.take_undo(numbered(2)).has_value());
    stack.set_pending(numbered(3));
    ASSERT_EQ(stack.redo_snapshots().size(), 1U);
    stack.push(numbered(4));
    EXPECT_TRUE(stack.redo_snapshots().empty());
    EXPECT_EQ(stack.pending_snapshot(), nullptr);
}

// No entry may equal the one before it: an Undo to it would change nothing.
// A push of the same values (another handle, a NaN included) appends
// nothing, yet still empties Redo, since its edit follows it.
TEST(UndoStack, APushOfTheLastEntrysValuesAppendsNothingButEmptiesRedo) {
    // `second` edits a copy of the first document, and `entries` is the undo count expected once
    // that copy is pushed.
    struct Case {
        const char* what;
        bool nan_tempo;
        std::function<void(score::ScoreDocument&)> second;
        std::size_t entries;
    };
    const auto same = [](score::ScoreDocument&) {};
    const Case cases[] = {
        {"the same values", false, same, 1},
        {"the same NaN tempo", true, same, 1},
        {"a cast's pan", false, [](score::ScoreDocument& d) { d.casts[3].pan = -0.25f; }, 2},
        {"the meta", true, [](score::ScoreDocument& d) { d.meta.comments = "take two"; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        score::ScoreDocument first = two_notes();
        if (c.nan_tempo) {
            first.tempo_bpm = std::numeric_limits<double>::quiet_NaN();
        }
        // The copy gets its own handle when shared, so the unchanged cases hold only if the stack
        // compares values and treats NaN as equal to NaN.
        score::ScoreDocument second = first;
        c.second(second);
        UndoStack stack;
        stack.push(share(first));
        // This entry is taken off again by the undo below. That leaves `first` as the last undo
        // entry and numbered(8) on the redo list, the state the push under test needs.
        stack.push(numbered(7));
        ASSERT_TRUE(stack.take_undo(numbered(8)).has_value());
        ASSERT_EQ(stack.undo_snapshots().size(), 1U);
        ASSERT_FALSE(stack.redo_snapshots().empty());
        stack.push(share(second));
        EXPECT_EQ(stack.undo_snapshots().size(), c.entries);
        EXPECT_TRUE(stack.redo_snapshots().empty());
    }
}

// Undo and Redo never step to the document shown: entries at the end with
// its values are released first, and with nothing else left nothing moves.
TEST(UndoStack, UndoAndRedoPassOverEntriesEqualToTheCurrentDocument) {
    UndoStack stack;
    const Snapshot a = numbered(1);
    stack.push(a);
    stack.push(numbered(2));
    // The newest entry equals the current document, so it is released and the step lands on `a`.
    // Redo receives one entry, the current document, and nothing for the released one.
    const auto undone = stack.take_undo(numbered(2));
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(*undone, a);
    EXPECT_TRUE(stack.undo_snapshots().empty());
    ASSERT_EQ(stack.redo_snapshots().size(), 1U);

    // Only an entry with the current values: nothing to undo, nothing moved.
    UndoStack only;
    only.push(numbered(4));
    EXPECT_FALSE(only.take_undo(numbered(4)).has_value());
    EXPECT_TRUE(only.undo_snapshots().empty());
    EXPECT_TRUE(only.redo_snapshots().empty());

    UndoStack redo;
    redo.push(numbered(1));
    ASSERT_TRUE(redo.take_undo(numbered(2)).has_value());
    // Redo holds only document 2, which equals the current one, so it is released. No step takes
    // place, so nothing goes back to the undo list either.
    EXPECT_FALSE(redo.take_redo(numbered(2)).has_value());
    EXPECT_TRUE(redo.redo_snapshots().empty());
    EXPECT_TRUE(redo.undo_snapshots().empty());
}

// The pending snapshot is the document from before the gesture. If a later call replaced it, an
// undo would return to the middle of the gesture.
TEST(UndoStack, SetPendingKeepsTheFirst) {
    UndoStack stack;
    const Snapshot first = numbered(1);
    stack.set_pending(first);
    stack.set_pending(numbered(2));
    EXPECT_EQ(stack.pending_snapshot(), first);
}

TEST(UndoStack, CommitPendingRecordsOnlyAChange) {
    // Equal: the stack is untouched, the redo list included.
    UndoStack stack;
    stack.push(numbered(1));
    // Leaves undo empty and one entry in redo, so the checks below can show that an equal commit
    // alters neither list. It does use up the pending snapshot.
    ASSERT_TRUE(stack.take_undo(numbered(2)).has_value());
    stack.set_pending(share(two_notes()));
    EXPECT_FALSE(stack.commit_pending(two_notes()));
    EXPECT_TRUE(stack.undo_snapshots().empty());
    EXPECT_EQ(stack.redo_snapshots().size(), 1U);
    EXPECT_EQ(stack.pending_snapshot(), nullptr);

    // A note moved one tick: one entry, the press document, redo emptied.
    const Snapshot press = share(two_notes());
    stack.set_pending(press);
    score::ScoreDocument moved = two_notes();
    moved.notes[1].start_tick += 1;
    EXPECT_TRUE(stack.commit_pending(moved));
    ASSERT_EQ(stack.undo_snapshots().size(), 1U);
    EXPECT_EQ(stack.undo_snapshots().front(), press);
    EXPECT_TRUE(stack.redo_snapshots().empty());

    EXPECT_FALSE(stack.commit_pending(moved));  // nothing pending
    EXPECT_EQ(stack.undo_snapshots().size(), 1U);

    // A gesture from a document with the last entry's values: it changed the
    // document, so Redo empties, but no entry equal to the last is added.
    UndoStack again;
    again.push(share(two_notes()));
    again.push(numbered(2));
    ASSERT_TRUE(again.take_undo(numbered(3)).has_value());
    ASSERT_EQ(again.redo_snapshots().size(), 1U);
    again.set_pending(share(two_notes()));
    // The pending document differs from `moved` but equals the last undo entry. The result is
    // therefore false although redo is emptied: it tells whether an entry was added, not whether
    // the document changed.
    EXPECT_FALSE(again.commit_pending(moved));
    EXPECT_EQ(again.undo_snapshots().size(), 1U);
    EXPECT_TRUE(again.redo_snapshots().empty());
}

TEST(UndoStack, RedoGivesBackTheHandleUndoReplaced) {
    UndoStack stack;
    const Snapshot before = numbered(1);
    const Snapshot current = numbered(2);
    stack.push(before);
    const auto undone = stack.take_undo(current);
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(*undone, before);
    const auto redone = stack.take_redo(*undone);
    ASSERT_TRUE(redone.has_value());
    EXPECT_EQ(*redone, current);
    // The redo puts the handle it was given back on the undo list, so the list again holds the
    // very handle first pushed.
    EXPECT_EQ(stack.undo_snapshots(), std::vector<Snapshot>{before});
}

TEST(UndoStack, RedoBackToUndoAppliesNoDepth) {
    UndoStack stack;
    for (std::uint32_t i = 0; i < 64; ++i) {
        stack.push(numbered(i + 1));
    }
    Snapshot current = numbered(100);
    // Undo drops to 63 entries and the current document becomes numbered(64). Neighbouring
    // documents differ throughout this test, so no entry is passed over and each dereferenced
    // result holds a value.
    current = *stack.take_undo(current);
    stack.push(numbered(101));  // 64 again, redo gone
    for (std::uint32_t i = 0; i < 64; ++i) {
        current = *stack.take_undo(current);
    }
    ASSERT_TRUE(stack.undo_snapshots().empty());
    // Each redo moves one document back to undo. All 64 must return, with none dropped on the way.
    for (std::uint32_t i = 0; i < 64; ++i) {
        current = *stack.take_redo(current);
    }
    EXPECT_EQ(stack.undo_snapshots().size(), 64U);
}

TEST(UndoStack, ClearOnAnEmptyStackThenUndoAndRedoDoNothing) {
    UndoStack stack;
    stack.clear();
    const Snapshot current = numbered(1);
    EXPECT_FALSE(stack.take_undo(current).has_value());
    EXPECT_FALSE(stack.take_redo(current).has_value());
    EXPECT_TRUE(stack.undo_snapshots().empty());
    EXPECT_TRUE(stack.redo_snapshots().empty());

    stack.push(numbered(2));
    stack.set_pending(numbered(3));
    // Clearing must drop the pending snapshot too, or a later commit could record a gesture from
    // before the clear.
    stack.clear();
    EXPECT_TRUE(stack.undo_snapshots().empty());
    EXPECT_EQ(stack.pending_snapshot(), nullptr);
}

// One edit to a document. The name becomes part of the test's name, so it must be unique within
// its table and use only letters, digits and underscores.
struct FieldCase {
    const char* name;
    std::function<void(score::ScoreDocument&)> change;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class GestureEqualChecked : public testing::TestWithParam<FieldCase> {};
class GestureEqualIgnored : public testing::TestWithParam<FieldCase> {};

TEST_P(GestureEqualChecked, AChangeMakesThemUnequal) {
    score::ScoreDocument changed = two_notes();
    GetParam().change(changed);
    // Both orders are checked, since a case such as note_count makes one list shorter than the
    // other.
    EXPECT_FALSE(gesture_equal(two_notes(), changed));
    EXPECT_FALSE(gesture_equal(changed, two_notes()));
}

TEST_P(GestureEqualIgnored, AChangeLeavesThemEqual) {
    score::ScoreDocument changed = two_notes();
    GetParam().change(changed);
    EXPECT_TRUE(gesture_equal(two_notes(), changed));
}

std::string case_name(const testing::TestParamInfo<FieldCase>& info) {
    return info.param.name;
}

// Every edit must differ from what two_notes gives, or its case fails. An empty lyric counts as a
// change from a lyric that was not set.
INSTANTIATE_TEST_SUITE_P(
    Fields, GestureEqualChecked,
    testing::Values(
        FieldCase{"note_count", [](auto& d) { d.notes.pop_back(); }},
        FieldCase{"tempo_bpm", [](auto& d) { d.tempo_bpm = 121.0; }},
        FieldCase{"tempo_point_tick",
                  [](auto& d) {
                      // Appends a point, so the two maps differ in length.
                      d.tempo_map.push_back({960, 90.0});
                  }},
        FieldCase{"tempo_point_bpm", [](auto& d) { d.tempo_map.front().bpm = 100.0; }},
        FieldCase{"active_channel", [](auto& d) { d.active_channel = score::MidiChannel{2}; }},
        FieldCase{"id", [](auto& d) { d.notes[1].id = score::NoteId{7}; }},
        FieldCase{"start_tick", [](auto& d) { d.notes[1].start_tick += 1; }},
        FieldCase{"end_tick", [](auto& d) { d.notes[0].end_tick -= 1; }},
        FieldCase{"midi", [](auto& d) { d.notes[0].midi = 61; }},
        FieldCase{"channel", [](auto& d) { d.notes[0].channel = score::MidiChannel{1}; }},
        FieldCase{"lyric", [](auto& d) { d.notes[0].lyric = "la"; }},
        FieldCase{"empty_lyric", [](auto& d) { d.notes[0].lyric = ""; }},
        FieldCase{"phoneme_override", [](auto& d) { d.notes[0].phoneme_override = "l,a"; }},
        FieldCase{"slur", [](auto& d) { d.notes[0].slur = score::SlurEdge::Start; }},
        FieldCase{"nudge", [](auto& d) { d.notes[0].timing_nudge_ticks = 5; }},
        FieldCase{"offsets",
                  [](auto& d) {
                      d.notes[0].timing_boundary_offsets = {0, 3};
                  }}),
    case_name);

// This comparison is narrower than the one push makes: there a changed pan or meta text gives a
// new entry, while here edits to casts and meta leave the documents equal.
INSTANTIATE_TEST_SUITE_P(
    Fields, GestureEqualIgnored,
    testing::Values(FieldCase{"name", [](auto& d) { d.name = "other"; }},
                    FieldCase{"ppq", [](auto& d) { d.ppq = 960; }},
                    FieldCase{"meter",
                              [](auto& d) {
                                  d.time_beats = 3;
                                  d.time_beat_type = 8;
                              }},
                    FieldCase{"casts", [](auto& d) { d.casts.front().name = "Alto"; }},
                    FieldCase{"meta", [](auto& d) { d.meta.created_with = "x"; }},
                    FieldCase{"next_id", [](auto& d) { d.next_id = 99; }},
                    FieldCase{"language_override",
                              [](auto& d) {
                                  d.notes[0].language_override = score::LanguageId::from("ja");
                              }},
                    FieldCase{"breath", [](auto& d) { d.notes[0].breath = true; }},
                    FieldCase{"accent", [](auto& d) { d.notes[0].accent = true; }},
                    FieldCase{"staccato", [](auto& d) { d.notes[0].staccato = true; }},
                    FieldCase{"dynamic", [](auto& d) { d.notes[0].dynamic = "p"; }},
                    FieldCase{"pitch_expression",
                              [](auto& d) { d.notes[0].pitch_expression.vibrato.emplace(); }}),
    case_name);

// NaN is unequal to itself, so even an exact copy differs here, whereas a push of the same NaN
// tempo counts as a repeat.
TEST(GestureEqual, ANanTempoOnBothIsUnequal) {
    score::ScoreDocument a = two_notes();
    a.tempo_bpm = std::numeric_limits<double>::quiet_NaN();
    const score::ScoreDocument b = a;
    EXPECT_FALSE(gesture_equal(a, b));
}

}  // namespace
}  // namespace velmora::undo
