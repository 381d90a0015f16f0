/*
 * Checks the edits that the inspector makes to notes: moving one to another channel, the buttons
 * for a multi-selection, and single articulation marks. Each test builds a small ScoreDocument,
 * runs an edit by note id, then checks both the reported result and the stored note. A true result
 * doesn't always mean that the data differ: slur marks and selection buttons count as changes once
 * they find a note, while dynamics count only when the value is new. Ids that no longer exist are
 * tolerated and change nothing.
 */
#include "velmora/inspector/note_edits.hpp"

#include <gtest/gtest.h>

namespace velmora::inspector {
namespace {

using score::MidiChannel;
using score::NoteId;
using score::ScoreDocument;

// The pitch is fixed at 60, as these edits depend only on time and channel. EXPECT is used because
// ASSERT can't return from a function with a result; after a failed add the test goes on with a
// default id.
NoteId add(ScoreDocument& doc, std::uint32_t start, std::uint32_t end, std::uint8_t channel) {
    const auto id = doc.add_note_on_channel(start, end, 60, MidiChannel{channel});
    EXPECT_TRUE(id.has_value());
    return id.value_or(NoteId{});
}

// On channel 1 the span 0..600 is taken, so a note at 480..960 keeps its end and starts at 600.
// Channel 2 is taken for 0..2000, which leaves no room, and the note must stay exactly as it was.
// Moving to its own channel is not a change.
TEST(MoveToChannel, FitsTheNoteIntoTheTargetsFreeSpaceOrRefuses) {
    struct Case {
        const char* name;
        std::uint8_t target;
        ChannelMove expected;
        std::uint8_t channel_after;
        std::uint32_t start_after;
        std::uint32_t end_after;
    };
    // The note lies on channel 0 at 480..960; channel 1 holds a note over
    // its start (0..600), channel 2 one over its whole span (0..2000).
    const Case cases[] = {
        {"a note over the start", 1, ChannelMove::Moved, 1, 600, 960},
        {"a full span", 2, ChannelMove::NoFreeSlot, 0, 480, 960},
        {"its own channel", 0, ChannelMove::Unchanged, 0, 480, 960},
        {"an empty channel", 5, ChannelMove::Moved, 5, 480, 960},
    };
    for (const Case& c : cases) {
        // A fresh document for each case, since a successful move would alter the layout the next
        // case relies on.
        ScoreDocument doc;
        const NoteId id = add(doc, 480, 960, 0);
        add(doc, 0, 600, 1);
        add(doc, 0, 2000, 2);
        // The edit takes a copy of the note as it was displayed. The result is looked up again by
        // id, which also shows that the note keeps its id when it changes channel.
        const score::Note shown = *doc.note(id);
        EXPECT_EQ(move_to_channel(doc, shown, MidiChannel{c.target}), c.expected) << c.name;
        const score::Note& after = *doc.note(id);
        EXPECT_EQ(after.channel.value, c.channel_after) << c.name;
        EXPECT_EQ(after.start_tick, c.start_after) << c.name;
        EXPECT_EQ(after.end_tick, c.end_after) << c.name;
    }
}

TEST(MoveToChannel, AVanishedNoteChangesNothing) {
    ScoreDocument doc;
    const NoteId id = add(doc, 0, 480, 0);
    const score::Note shown = *doc.note(id);
    // The note disappears after the copy was taken. The move must go by the document and not by
    // the copy, so the note isn't brought back on channel 3.
    doc.remove_notes({id});
    const ScoreDocument before = doc;
    EXPECT_EQ(move_to_channel(doc, shown, MidiChannel{3}), ChannelMove::Unchanged);
    EXPECT_EQ(doc, before);
}

TEST(MultiSelection, ButtonsReportTheirChanges) {
    ScoreDocument doc;
    const NoteId a = add(doc, 0, 480, 0);
    const NoteId b = add(doc, 480, 960, 0);
    const NoteId c = add(doc, 960, 1440, 0);
    // The set iterates in ascending id order, so the slur checks below rely on a being the
    // smallest id and c the largest.
    const std::set<NoteId> all{a, b, c};

    // Clear slurs without marks still counts.
    EXPECT_TRUE(clear_selected_slurs(doc, all));

    // Slur marks the first and last ids, ascending.
    EXPECT_TRUE(slur_selected(doc, all));
    EXPECT_EQ(doc.note(a)->slur, score::SlurEdge::Start);
    EXPECT_EQ(doc.note(c)->slur, score::SlurEdge::Stop);
    EXPECT_TRUE(clear_selected_slurs(doc, all));
    EXPECT_FALSE(doc.note(a)->slur.has_value());
    EXPECT_FALSE(doc.note(c)->slur.has_value());

    // Breath where all breathe: a change, and nothing is cleared.
    for (NoteId id : all) {
        // All flags are set beforehand to tell "switch on" from a toggle: a toggle would clear
        // them here.
        doc.note(id)->breath = true;
    }
    EXPECT_TRUE(switch_on_selected(doc, all, NoteFlag::Breath));
    for (NoteId id : all) {
        EXPECT_TRUE(doc.note(id)->breath);
    }
    // One found note is enough for a change, and the missing id 999 is skipped. b exists but isn't
    // selected, so it keeps its accent off.
    EXPECT_TRUE(switch_on_selected(doc, {a, NoteId{999}}, NoteFlag::Accent));
    EXPECT_TRUE(doc.note(a)->accent);
    EXPECT_FALSE(doc.note(b)->accent);
    // Only missing notes: nothing found, no change.
    EXPECT_FALSE(switch_on_selected(doc, {NoteId{998}, NoteId{999}}, NoteFlag::Breath));
}

// Setting Start over Start still reports a change, whereas "mf" over "mf" does not. For a missing
// note the slur and flag setters return false.
TEST(Articulation, SlurMarksAlwaysCountDynamicsOnlyWhenTheyDiffer) {
    ScoreDocument doc;
    const NoteId id = add(doc, 0, 480, 0);
    doc.note(id)->slur = score::SlurEdge::Start;
    EXPECT_TRUE(set_slur_mark(doc, id, score::SlurEdge::Start));
    EXPECT_TRUE(set_slur_mark(doc, id, std::nullopt));
    EXPECT_FALSE(doc.note(id)->slur.has_value());
    EXPECT_FALSE(set_slur_mark(doc, NoteId{999}, score::SlurEdge::Stop));

    EXPECT_FALSE(set_dynamic(doc, id, std::nullopt));  // "— inherit" → "— inherit"
    EXPECT_TRUE(set_dynamic(doc, id, "mf"));
    EXPECT_EQ(doc.note(id)->dynamic, "mf");
    EXPECT_FALSE(set_dynamic(doc, id, "mf"));
    EXPECT_TRUE(set_dynamic(doc, id, std::nullopt));  // "mf" → "— inherit"
    EXPECT_FALSE(doc.note(id)->dynamic.has_value());

    EXPECT_TRUE(set_flag(doc, id, NoteFlag::Staccato, true));
    EXPECT_TRUE(doc.note(id)->staccato);
    EXPECT_FALSE(set_flag(doc, NoteId{999}, NoteFlag::Staccato, true));
}

// An empty dynamic string reads the same as an absent one, so both show as inherited.
TEST(Articulation, Texts) {
    EXPECT_EQ(dynamic_text(std::nullopt), "— inherit");
    EXPECT_EQ(dynamic_text(std::string()), "— inherit");
    EXPECT_EQ(dynamic_text(std::string("pp")), "pp");
    EXPECT_EQ(slur_mark_text(std::nullopt), "none");
    EXPECT_EQ(slur_mark_text(score::SlurEdge::Start), "start");
    EXPECT_EQ(slur_mark_text(score::SlurEdge::Stop), "stop");
}

}  // namespace
}  // namespace velmora::inspector
