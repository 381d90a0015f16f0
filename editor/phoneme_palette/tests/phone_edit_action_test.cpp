// The frame's action carried out on the document and the inspector state,
// over the real display plan and apply targets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/phoneme_palette/editor_frame.hpp"
#include "velmora/phoneme_palette/phone_edit_action.hpp"
#include "velmora/score/note.hpp"

namespace velmora::phoneme_palette {
namespace {

using sinsy::PhoneEvent;
using sinsy::apply_scope::ApplyOptions;
using sinsy::apply_scope::ApplyScope;

// Three notes "ka" on channel 0 and a "ka" on channel 1.
struct Song {
    score::ScoreDocument document;
    app_state::InspectorState state;
    // Holds the three notes of channel 0 in order of start; the note on channel 1 is left out, and
    // tests reach it as the last of the document's notes.
    std::vector<score::NoteId> ids;
    std::vector<PhoneEvent> events;

    Song() {
        for (int i = 0; i < 3; ++i) {
            // The notes follow one another without a gap: 0 to 480, 480 to 960 and 960 to 1440.
            const auto start = static_cast<std::uint32_t>(i * 480);
            ids.push_back(*document.add_note(start, start + 480, 60));
            document.note(ids.back())->lyric = "ka";
        }
        // Same span, key and lyric as the first note, so the channel is what sets it apart when
        // matching notes are collected.
        const auto other = document.add_note_on_channel(0, 480, 60, score::MidiChannel{1});
        document.note(*other)->lyric = "ka";
        // The first note planned as "k", "a".
        const struct {
            const char* phone;
            language::PhoneRole role;
        } planned[] = {{"k", language::PhoneRole::Pre}, {"a", language::PhoneRole::Anchor}};
        // The owner id ties each phone to the first note. The other two notes have no planned
        // phones, which matters for tests that open or preview them.
        for (const auto& p : planned) {
            PhoneEvent e;
            e.phone = p.phone;
            e.owner_id = score::planning_text(ids[0]);
            e.role = p.role;
            events.push_back(e);
        }
    }

    score::Note copy(std::size_t i) const { return *document.note(ids[i]); }
    std::optional<std::string> override_of(std::size_t i) const {
        return document.note(ids[i])->phoneme_override;
    }

    // One frame of note `i`'s section with `action`; whether it changed the document.
    bool act(std::size_t i, PhoneEditAction action, ApplyOptions scope = {}) {
        // The copy is taken before the action, so the frame and the action both work from the note
        // as it was, whatever the action then writes to the document. The plan and the targets
        // come from that same frame.
        const score::Note note = copy(i);
        const EditorFrame frame = editor_frame(document, state, note, events, scope);
        return apply_phone_edit_action(document, state, note, frame.plan, frame.targets, action);
    }
};

TEST(PhoneEditAction, OpenFillsTheText) {
    Song song;
    // Opening changes the inspector state and not the document, hence false. With no override
    // stored, the text is the planned phones joined by commas.
    EXPECT_FALSE(song.act(0, PhoneEditAction::Open));
    EXPECT_EQ(song.state.phoneme_text, "k,a");
    EXPECT_EQ(song.state.phoneme_edit_note, song.ids[0]);

    // A stored override is taken as stored, even one that does not parse.
    song.document.note(song.ids[1])->phoneme_override = " k|a ";
    // This note has no planned phones, so the text can come from nowhere but the override, and its
    // outer blanks are kept.
    EXPECT_FALSE(song.act(1, PhoneEditAction::Open));
    EXPECT_EQ(song.state.phoneme_text, " k|a ");
    EXPECT_EQ(song.state.phoneme_edit_note, song.ids[1]);
}

TEST(PhoneEditAction, ApplyStoresTheTrimmedText) {
    Song song;
    song.document.note(song.ids[0])->phoneme_override = "k,a";
    song.state.phoneme_edit_note = song.ids[0];
    // Blank text trims to nothing, so applying it removes the override instead of storing an empty
    // one. That still counts as a change, because "k,a" was stored before.
    song.state.phoneme_text = "  ";
    EXPECT_TRUE(song.act(0, PhoneEditAction::Apply));
    EXPECT_EQ(song.override_of(0), std::nullopt);
    EXPECT_EQ(song.state.phoneme_edit_note, std::nullopt);

    // Nothing checks the text: the display plan reports it afterwards.
    song.state.phoneme_edit_note = song.ids[0];
    song.state.phoneme_text = " xyz ";
    EXPECT_TRUE(song.act(0, PhoneEditAction::Apply));
    EXPECT_EQ(song.override_of(0), "xyz");
    // A new frame is needed because the one inside act was planned before the override was
    // written. The failed parse leaves no phones, but the plan still says it came from an
    // override.
    const EditorFrame next = editor_frame(song.document, song.state, song.copy(0), song.events, {});
    EXPECT_TRUE(next.plan.phones.empty());
    EXPECT_TRUE(next.plan.from_override);
    EXPECT_EQ(next.plan.errors, std::vector<std::string>{"unsupported phones: xyz"});
    EXPECT_FALSE(next.open());
}

TEST(PhoneEditAction, ApplySamePhraseWritesEveryTarget) {
    const ApplyOptions same{.scope = ApplyScope::Same};
    // The count is the number of written notes that carry timing offsets: notes 0 and 2 give 2.
    // With no such note the result is no value, not zero.
    const struct {
        const char* name;
        std::vector<std::size_t> with_offsets;
        std::optional<std::size_t> want_count;
    } cases[] = {
        {"two with offsets", {0, 2}, 2},
        {"none with offsets", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song;
        for (const std::size_t i : c.with_offsets) {
            song.document.note(song.ids[i])->timing_boundary_offsets = {0, 12};
        }
        // A leftover count must not survive: the first case replaces the 7 with 2, the second
        // clears it.
        song.state.retargeted_offset_notes = 7;  // from an earlier frame
        song.state.phoneme_edit_note = song.ids[0];
        song.state.phoneme_text = "k,a,N ";
        // Built here just to check the targets, before act builds its own frame and changes the
        // document. The edited note is itself one of the targets.
        const EditorFrame frame =
            editor_frame(song.document, song.state, song.copy(0), song.events, same);
        EXPECT_EQ(frame.targets, song.ids);
        EXPECT_TRUE(song.act(0, PhoneEditAction::ApplySamePhrase, same));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(song.override_of(i), "k,a,N") << i;
        }
        // The lyric matches, but the note lies on another channel and stays without an override.
        EXPECT_EQ(song.document.notes.back().phoneme_override, std::nullopt);  // channel 1
        EXPECT_EQ(song.state.retargeted_offset_notes, c.want_count);
        EXPECT_EQ(song.state.phoneme_edit_note, std::nullopt);
    }
}

TEST(PhoneEditAction, ApplySamePhraseSkipsTargetsNotInTheDocument) {
    Song song;
    song.document.note(song.ids[1])->timing_boundary_offsets = {5};
    song.state.phoneme_edit_note = song.ids[0];
    song.state.phoneme_text = "a";
    const score::Note note = song.copy(0);
    const EditorFrame frame = editor_frame(song.document, song.state, note, song.events, {});
    // The missing id comes first, so the action has to pass over it and go on to the second note.
    // The list is made by hand and replaces the frame's own targets.
    const std::vector<score::NoteId> targets{score::NoteId{999}, song.ids[1]};
    EXPECT_TRUE(apply_phone_edit_action(song.document, song.state, note, frame.plan, targets,
                                        PhoneEditAction::ApplySamePhrase));
    EXPECT_EQ(song.override_of(1), "a");
    // The edited note is not in the list and gets nothing: this action writes to the targets it is
    // given, not to the note it was called for.
    EXPECT_EQ(song.override_of(0), std::nullopt);
    EXPECT_EQ(song.state.retargeted_offset_notes, 1u);

    // Only missing targets: nothing is written, nothing reported.
    const std::vector<score::NoteId> missing{score::NoteId{999}};
    EXPECT_FALSE(apply_phone_edit_action(song.document, song.state, note, frame.plan, missing,
                                         PhoneEditAction::ApplySamePhrase));
    // The count of 1 from the call before is cleared even though nothing was written.
    EXPECT_EQ(song.state.retargeted_offset_notes, std::nullopt);
}

TEST(PhoneEditAction, ClearOverrideAndClose) {
    Song song;
    song.document.note(song.ids[0])->phoneme_override = "k,a";
    song.state.phoneme_edit_note = song.ids[0];
    // The text differs from the stored override, and clearing must ignore it: the override goes
    // and "k,a,N" is not applied.
    song.state.phoneme_text = "k,a,N";
    EXPECT_TRUE(song.act(0, PhoneEditAction::ClearOverride));
    EXPECT_EQ(song.override_of(0), std::nullopt);
    EXPECT_EQ(song.state.phoneme_edit_note, std::nullopt);

    song.document.note(song.ids[0])->phoneme_override = "k,a";
    song.state.phoneme_edit_note = song.ids[0];
    // A copy of the whole document, so the comparisons below would catch a change to other notes
    // as well.
    const score::ScoreDocument before = song.document;
    EXPECT_FALSE(song.act(0, PhoneEditAction::Close));
    EXPECT_EQ(song.state.phoneme_edit_note, std::nullopt);
    EXPECT_EQ(song.state.phoneme_text, "k,a,N");
    EXPECT_EQ(song.document, before);

    for (const PhoneEditAction quiet : {PhoneEditAction::None, PhoneEditAction::Edited}) {
        // Set again in each round, since Close has just reset it; otherwise the check that these
        // actions leave the editor open would have nothing to hold on to.
        song.state.phoneme_edit_note = song.ids[0];
        EXPECT_FALSE(song.act(0, quiet));
        EXPECT_EQ(song.state.phoneme_edit_note, song.ids[0]);
        EXPECT_EQ(song.document, before);
    }
}

TEST(EditorFrame, PreviewOnlyForTheOpenNote) {
    Song song;
    // Text alone does not open the editor. The frame is open when the state names the very note it
    // is built for, so no note and another note both give a closed one.
    song.state.phoneme_text = "k, a";
    EXPECT_FALSE(editor_frame(song.document, song.state, song.copy(0), song.events, {}).open());
    song.state.phoneme_edit_note = song.ids[1];
    EXPECT_FALSE(editor_frame(song.document, song.state, song.copy(0), song.events, {}).open());
    song.state.phoneme_edit_note = song.ids[0];
    const EditorFrame frame =
        editor_frame(song.document, song.state, song.copy(0), song.events, {});
    ASSERT_TRUE(frame.open());
    // The preview has two layers: the outer one is present when the editor is open, the inner one
    // holds either the parsed phones or an error message.
    ASSERT_TRUE(frame.preview->has_value());
    EXPECT_EQ((*frame.preview)->size(), 2u);
    // With the default options the note itself is the single target.
    EXPECT_EQ(frame.targets, std::vector<score::NoteId>{song.ids[0]});

    song.state.phoneme_text = ",  ,";
    const EditorFrame blank =
        editor_frame(song.document, song.state, song.copy(0), song.events, {});
    ASSERT_TRUE(blank.open());
    // The editor is still open here; the inner layer fails because a text of separators holds no
    // phone.
    ASSERT_FALSE(blank.preview->has_value());
    EXPECT_EQ(blank.preview->error(), "empty phoneme override");
}

}  // namespace
}  // namespace velmora::phoneme_palette
