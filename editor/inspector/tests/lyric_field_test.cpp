/*
 * Exercises the inspector's lyric text field from one frame's input to the changed document.
 * lyric_field_step turns focus, key and text inputs into a decision, and apply_lyric_step carries
 * that decision out on the document, the selection and the InspectorState. The state links the
 * steps: it holds the edited note and its text buffer, which load_lyric_buffer fills and
 * commit_lyric writes back. The boolean results tell whether the document changed, so a revert or
 * an equal word gives false even though the buffer may be rewritten.
 */
#include "velmora/inspector/lyric_field.hpp"

#include <gtest/gtest.h>

namespace velmora::inspector {
namespace {

using score::NoteId;

// The first three notes lie end to end at 0, 480 and 960, so "next note" is well defined on
// channel 0. ids[3] overlaps ids[0] in time on channel 1 and has no lyric. Only ids[0] starts out
// selected.
struct Song {
    score::ScoreDocument doc;
    std::vector<NoteId> ids;
    std::set<NoteId> selection;
    app_state::InspectorState state;

    // Three notes on channel 0 with the lyrics "a" "b" "c", and one on
    // channel 1.
    Song() {
        const char* lyrics[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            const auto start = static_cast<std::uint32_t>(i * 480);
            ids.push_back(*doc.add_note(start, start + 480, 60));
            doc.note(ids.back())->lyric = lyrics[i];
        }
        ids.push_back(*doc.add_note_on_channel(0, 480, 62, score::MidiChannel{1}));
        selection = {ids[0]};
    }

    // One frame of the field of `id` with the buffer typed.
    bool frame(NoteId id, std::string typed, LyricFieldInput in) {
        // The state is set as if the field had already been loaded for this note. The typed text
        // goes into both the state and the step input, because the decision reads one and the
        // commit the other; callers pass only the focus and key flags.
        state.lyric_note = id;
        state.lyric_text = std::move(typed);
        const score::Note& note = *doc.note(id);
        in.buffer = state.lyric_text;
        if (note.lyric) {
            in.note_lyric = *note.lyric;
        }
        return apply_lyric_step(doc, selection, state, id, lyric_field_step(in));
    }

    std::string lyric(std::size_t i) const { return doc.note(ids[i])->lyric.value_or("<none>"); }
};

// The table fixes the priorities. An inline editor beats every key, Escape beats Enter, and keys
// count only if the field had focus before the frame. Tab commits although focus has not left yet.
// Losing focus with " a " over the lyric "a" commits without applying, as the trimmed texts match.
TEST(LyricFieldStep, Decisions) {
    struct Case {
        const char* name;
        // Members that a case doesn't name keep their defaults, so each row lists only what
        // matters and an empty expected step means "do nothing".
        LyricFieldInput in;
        LyricFieldStep expected;
    };
    const Case cases[] = {
        {"inline owns",
         {.inline_owns = true, .focused_before = true, .enter = true},
         {.show_inline = true}},
        {"typing", {.focused_before = true, .focused_after = true, .buffer = "x"}, {}},
        {"Escape and Enter in one frame",
         {.focused_before = true,
          .deactivated = true,
          .enter = true,
          .escape = true,
          .buffer = "x",
          .note_lyric = "a"},
         {.revert = true}},
        {"Enter",
         {.focused_before = true, .deactivated = true, .enter = true, .buffer = "x"},
         {.commit = true, .apply = true}},
        {"Tab",
         {.focused_before = true, .focused_after = true, .tab = true, .buffer = "x"},
         {.commit = true, .apply = true, .advance = true}},
        {"focus loss, same word",
         {.focused_before = true, .deactivated = true, .buffer = " a ", .note_lyric = "a"},
         {.commit = true}},
        {"keys while unfocused", {.enter = true, .tab = true, .escape = true, .buffer = "x"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lyric_field_step(c.in), c.expected) << c.name;
    }
}

// Several tokens need applying even when the text equals the lyric, because the further words go
// to the following notes. A single word is trimmed first and counts only if it then differs.
TEST(LyricNeedsApply, TokensOrATrimmedDifference) {
    EXPECT_TRUE(lyric_needs_apply("a b", "a b"));  // two tokens always spread
    EXPECT_FALSE(lyric_needs_apply("  a\t", "a"));
    EXPECT_TRUE(lyric_needs_apply("b", "a"));
    EXPECT_FALSE(lyric_needs_apply("   ", std::nullopt));  // absent counts as ""
    EXPECT_TRUE(lyric_needs_apply("", "a"));
}

// Three words typed on ids[0] land on ids[0], ids[1] and ids[2] in order. Enter doesn't advance,
// so the selection stays on the first note.
TEST(ApplyLyricStep, EnterFillsTheFollowingNotes) {
    Song s;
    EXPECT_TRUE(s.frame(s.ids[0], "la li lo",
                        {.focused_before = true, .deactivated = true, .enter = true}));
    EXPECT_EQ(s.lyric(0), "la");
    EXPECT_EQ(s.lyric(1), "li");
    EXPECT_EQ(s.lyric(2), "lo");
    EXPECT_EQ(s.state.lyric_text, "la");  // reloaded from the document
    EXPECT_EQ(s.selection, std::set<NoteId>{s.ids[0]});
}

TEST(ApplyLyricStep, OneWordEqualToTheLyricChangesNothing) {
    Song s;
    // A full copy is taken so that the comparison catches a change to any note, not just to the
    // edited one.
    const score::ScoreDocument before = s.doc;
    EXPECT_FALSE(s.frame(s.ids[1], "b ", {.focused_before = true, .deactivated = true}));
    EXPECT_EQ(s.doc, before);
    // Nothing was applied, yet the buffer lost its trailing space: a commit reloads the text from
    // the note either way.
    EXPECT_EQ(s.state.lyric_text, "b");
}

// Both keys arrive in one frame together with the loss of focus. The revert must win, otherwise
// "zzz" would be stored; the buffer goes back to the note's "a".
TEST(ApplyLyricStep, EscapeRevertsWithoutCommitting) {
    Song s;
    const score::ScoreDocument before = s.doc;
    EXPECT_FALSE(
        s.frame(s.ids[0], "zzz",
                {.focused_before = true, .deactivated = true, .enter = true, .escape = true}));
    EXPECT_EQ(s.doc, before);
    EXPECT_EQ(s.state.lyric_text, "a");
}

TEST(ApplyLyricStep, TabMovesOnWithinTheChannelOnly) {
    Song s;
    EXPECT_TRUE(
        s.frame(s.ids[1], "bo", {.focused_before = true, .focused_after = true, .tab = true}));
    EXPECT_EQ(s.lyric(1), "bo");
    // Selection, edited note, buffer and pending focus have to move together. If one stayed
    // behind, the next frame would show or commit text for the wrong note.
    EXPECT_EQ(s.selection, std::set<NoteId>{s.ids[2]});
    EXPECT_EQ(s.state.lyric_note, s.ids[2]);
    EXPECT_EQ(s.state.lyric_text, "c");
    EXPECT_EQ(s.state.pending_lyric_focus, s.ids[2]);

    // The channel's last note: the commit only.
    Song last;
    // The fixture selects ids[0], so the selection is put on ids[2] first. ids[3] still exists on
    // channel 1, but Tab must not cross over to it.
    last.selection = {last.ids[2]};
    EXPECT_TRUE(last.frame(last.ids[2], "co",
                           {.focused_before = true, .focused_after = true, .tab = true}));
    EXPECT_EQ(last.lyric(2), "co");
    EXPECT_EQ(last.selection, std::set<NoteId>{last.ids[2]});
    EXPECT_EQ(last.state.lyric_note, last.ids[2]);
    EXPECT_FALSE(last.state.pending_lyric_focus.has_value());
}

// Enter and a lost focus would normally commit "zzz". While the inline editor holds the note, the
// field must leave the document alone, or two editors would write the same lyric.
TEST(ApplyLyricStep, InlineEditorOwnsTheNote) {
    Song s;
    s.state.inline_lyric_note = s.ids[0];
    const score::ScoreDocument before = s.doc;
    EXPECT_FALSE(
        s.frame(s.ids[0], "zzz",
                {.inline_owns = true, .focused_before = true, .deactivated = true, .enter = true}));
    EXPECT_EQ(s.doc, before);
}

// Focus protects the text only while the note stays the same. "typed" survives the first call, is
// replaced by "a" once focus is gone, and a switch to another note reloads even with focus. A
// missing lyric loads as an empty buffer.
TEST(LoadLyricBuffer, AnotherNoteReloadsAFocusedFieldKeepsItsText) {
    app_state::InspectorState state;
    state.lyric_note = NoteId{1};
    state.lyric_text = "typed";
    load_lyric_buffer(state, NoteId{1}, std::string("a"), true);
    EXPECT_EQ(state.lyric_text, "typed");
    load_lyric_buffer(state, NoteId{1}, std::string("a"), false);
    EXPECT_EQ(state.lyric_text, "a");
    load_lyric_buffer(state, NoteId{2}, std::nullopt, true);
    EXPECT_EQ(state.lyric_note, NoteId{2});
    EXPECT_EQ(state.lyric_text, "");
}

TEST(CommitLyric, CommitsTheBufferToTheNoteItWasTypedFor) {
    Song s;
    s.state.lyric_note = s.ids[0];
    s.state.lyric_text = "ka";
    EXPECT_TRUE(commit_lyric(s.doc, s.state, s.ids[0]));
    EXPECT_EQ(s.lyric(0), "ka");
    // Once the note is removed there is nothing to write to, and the commit reports no change.
    s.doc.remove_notes({s.ids[1]});
    s.state.lyric_text = "gone";
    EXPECT_FALSE(commit_lyric(s.doc, s.state, s.ids[1]));
}

}  // namespace
}  // namespace velmora::inspector
