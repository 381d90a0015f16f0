/*
 * Checks what the inspector panel decides to show, without drawing anything. The selection is
 * first sorted into none, one or many; the lyric field then depends on that section, the editor
 * mode and the inline editor. The empty-panel notice also looks at plugin rows and at the layers
 * of the active cast. The remaining checks cover the text lines.
 */
#include "velmora/inspector/panel_content.hpp"

#include <gtest/gtest.h>

namespace velmora::inspector {
namespace {

using foundation::EditorMode;
using score::NoteId;

TEST(PanelContent, SelectionSections) {
    score::ScoreDocument doc;
    const NoteId a = *doc.add_note(0, 480, 60);
    const NoteId b = *doc.add_note(480, 960, 62);
    EXPECT_EQ(selection_section(doc, {}).kind, SelectionKind::None);
    const SelectionSection one = selection_section(doc, {b});
    EXPECT_EQ(one.kind, SelectionKind::One);
    // The section points at the document's own note instead of a copy, so it is valid only while
    // the document keeps that note in place.
    EXPECT_EQ(one.note, doc.note(b));
    // One id that is not found: as no selection.
    EXPECT_EQ(selection_section(doc, {NoteId{77}}).kind, SelectionKind::None);
    // The count is the size of the selection, missing id 77 included, so it is 3 with only two
    // notes found.
    const SelectionSection many = selection_section(doc, {a, b, NoteId{77}});
    EXPECT_EQ(many.kind, SelectionKind::Many);
    EXPECT_EQ(many.count, 3u);

    app_state::InspectorState state;
    EXPECT_EQ(lyric_field_note(one, EditorMode::Timing, state), b);
    EXPECT_EQ(lyric_field_note(one, EditorMode::Pitch, state), std::nullopt);
    // Plan mode alone can't be told from the inline check here: the note is withheld because the
    // inline editor has it.
    state.inline_lyric_note = b;
    EXPECT_EQ(lyric_field_note(one, EditorMode::Plan, state), std::nullopt);
    EXPECT_EQ(lyric_field_note(many, EditorMode::Plan, {}), std::nullopt);
}

TEST(PanelContent, NoSelectionNeedsNoRowsNoSelectionAndNoLayers) {
    score::ScoreDocument doc;
    const NoteId a = *doc.add_note(0, 480, 60);
    EXPECT_TRUE(shows_no_selection(doc, {}, {}));
    EXPECT_FALSE(shows_no_selection(doc, {a}, {}));
    // A single default row is enough to suppress the notice; its contents don't matter.
    const app_state::PluginAttributeRow row;
    EXPECT_FALSE(shows_no_selection(doc, {}, std::span(&row, 1)));

    // The active cast's layers count; an active channel out of range reads
    // the first cast.
    doc.active_channel = score::MidiChannel{3};
    // The layer sits on the first cast while channel 3 is active, so it doesn't count yet.
    // Shrinking the list to two casts puts channel 3 out of range, the first cast is read instead,
    // and its layer now suppresses the notice.
    doc.casts[0].plugin_layers.push_back({"p", true});
    EXPECT_TRUE(shows_no_selection(doc, {}, {}));
    doc.casts.resize(2);
    EXPECT_EQ(active_cast(doc), &doc.casts[0]);
    EXPECT_FALSE(shows_no_selection(doc, {}, {}));
    // With no casts there is nothing to fall back on; the lookup gives null and callers must treat
    // that as "no layers".
    doc.casts.clear();
    EXPECT_EQ(active_cast(doc), nullptr);
    EXPECT_TRUE(shows_no_selection(doc, {}, {}));
}

// Channels count from 0 but voices are shown from 1, so channel 15 reads "Voice 16". A note that
// ends before it starts, 960 to 480, shows a length of 0t instead of a negative or wrapped number.
TEST(PanelContent, Texts) {
    score::ScoreDocument doc;
    doc.active_channel = score::MidiChannel{15};
    EXPECT_EQ(voice_line(doc, EditorMode::Plan), "Voice 16 · Plan");
    score::Note note;
    note.id = NoteId{7};
    note.midi = 64;
    note.start_tick = 960;
    note.end_tick = 480;
    EXPECT_EQ(identity_line(note), "#7 · MIDI 64 · 960–480 (0t)");
    note.end_tick = 1200;
    EXPECT_EQ(identity_line(note), "#7 · MIDI 64 · 960–1200 (240t)");
    EXPECT_EQ(selection_count_line(2), "2 notes selected");
}

}  // namespace
}  // namespace velmora::inspector
