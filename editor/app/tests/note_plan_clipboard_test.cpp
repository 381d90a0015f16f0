/*
 * Tests copying selected notes to the clipboard as a text plan and pasting such a plan at the
 * playhead into the active voice. A successful paste gives the notes fresh ids, selects them and
 * records one undo step. A refused copy or paste reports its reason in the status and leaves
 * clipboard, document and history as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "app_fixture.hpp"

namespace velmora::app {
namespace {

using testing::AppFixture;
using testing::note_on;

// Starts each test with notes 1 and 3 on channel 0, note 2 on channel 2, and the empty channel 1
// active, so a paste there meets no existing notes. The next id, 4, is one above the highest in
// use.
class NotePlanClipboard : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        app = start();
        score::ScoreDocument& doc = app->make_document_unique();
        doc.notes = {note_on(0, 1, 0, 480), note_on(2, 2, 240, 720), note_on(0, 3, 960, 1440)};
        doc.next_id = 4;
        doc.active_channel = score::MidiChannel{1};
        // Start-up and the setup edits must not count in the undo checks.
        app->undo.clear();
    }

    // An unset clipboard reads as empty text here; a test that must tell the two apart looks at
    // the clipboard directly.
    std::string copied() { return platform.clipboard.text.value_or(""); }

    std::unique_ptr<VelmoraApp> app;
};

TEST_F(NotePlanClipboard, CopyThenPasteOntoTheActiveVoiceThenCopyAgain) {
    app->copy_selected_notes();
    EXPECT_EQ(app->status, "Select notes before copying");
    EXPECT_FALSE(platform.clipboard.text);

    app->selection = {score::NoteId{1}, score::NoteId{2}};
    app->copy_selected_notes();
    EXPECT_EQ(app->status, "Copied 2 notes");
    const std::string text = copied();

    // The playhead is rounded to tick 1920. Note 1 lasts 480 ticks and so ends at 2400; note 2
    // would start 240 ticks in, at 2160, but one voice cannot hold both at once, so it moves to
    // 2400.
    app->transport.playhead_tick = 1919.6;
    const auto before = app->document;
    app->paste_note_plan(text);
    EXPECT_EQ(app->status, "Pasted 2 notes into Voice 2");
    EXPECT_EQ(app->selection, (std::set<score::NoteId>{score::NoteId{4}, score::NoteId{5}}));
    // Both notes go in as one step, and that step holds the document from before the paste.
    ASSERT_EQ(app->undo.undo_snapshots().size(), 1U);
    EXPECT_EQ(app->undo.undo_snapshots().front(), before);
    EXPECT_TRUE(app->edit.unsaved);
    const score::Note* second = app->document->note(score::NoteId{5});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->channel, score::MidiChannel{1});
    EXPECT_EQ(second->start_tick, 2400U);  // after the first, which ends there

    // The pasted notes alone are selected, so a copy copies exactly them.
    app->copy_selected_notes();
    EXPECT_EQ(app->status, "Copied 2 notes");
    EXPECT_NE(copied().find("\"id\": 5"), std::string::npos);
    EXPECT_EQ(copied().find("\"id\": 1,"), std::string::npos);
}

TEST_F(NotePlanClipboard, CopyNeverMakesWhatPasteRefuses) {
    // Seventeen notes sung on a 1 MiB lyric each: a plan above the paste's cap.
    score::ScoreDocument& doc = app->make_document_unique();
    doc.notes.clear();
    for (std::uint64_t id = 1; id <= 17; ++id) {
        // Note 1 spans 480 to 720 and note 17 spans 8160 to 8400, so none overlap and size is the
        // sole reason to refuse. The lyrics alone take 17 × 1048576 = 17825792 bytes, above the
        // limit of 16777216.
        score::Note note = note_on(0, id, static_cast<std::uint32_t>(id * 480),
                                   static_cast<std::uint32_t>(id * 480 + 240));
        note.lyric = std::string(std::size_t{1} << 20, 'a');
        doc.notes.push_back(std::move(note));
        app->selection.insert(score::NoteId{id});
    }
    doc.next_id = 18;
    // Planted so the last check can tell that a refused copy keeps the earlier clipboard text.
    platform.clipboard.set("earlier");
    app->copy_selected_notes();
    EXPECT_TRUE(app->status.starts_with("Could not copy notes: the note plan is ")) << app->status;
    EXPECT_NE(app->status.find("larger than the 16 MiB (16777216 bytes) a paste reads"),
              std::string::npos)
        << app->status;
    EXPECT_EQ(copied(), "earlier");
}

TEST_F(NotePlanClipboard, RefusalsLeaveTheDocumentAndHistoryAlone) {
    const auto before = app->document;
    const std::string empty_plan = R"({"format": "velmora.note-plan", "notes": [], "version": 1})";
    // One byte above the limit. Being blank, it is no plan either, so the expected message shows
    // that size is judged first.
    std::string huge(std::size_t{16} * 1024 * 1024 + 1, ' ');
    const struct {
        std::string text;
        std::string status;
    } cases[] = {
        {empty_plan, "Clipboard note plan is empty"},
        {"", "Clipboard does not contain an Velmora note plan"},
        {huge, "Could not paste notes: clipboard text is larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        app->paste_note_plan(c.text);
        EXPECT_EQ(app->status, c.status);
        EXPECT_EQ(app->document, before);
        EXPECT_TRUE(app->undo.undo_snapshots().empty());
    }
}

// A paste that places nothing changes nothing: no step, no mark, and what
// was undone before it can still be redone.
TEST_F(NotePlanClipboard, NothingFitsTakesNoStep) {
    app->selection = {score::NoteId{1}};
    app->copy_selected_notes();
    app->undo.push(app->document);  // an edit, then taken back
    app->make_document_unique().name = "renamed";
    app->do_undo();
    // Note 1 occupies ticks 0 to 480 on this channel, which is where its copy would land.
    app->make_document_unique().active_channel = score::MidiChannel{0};
    app->selection = {score::NoteId{3}};
    app->edit = {};
    // A copy of the content, because the check below compares values and not snapshots.
    const score::ScoreDocument before = *app->document;
    app->paste_note_plan(copied());  // at tick 0, over note 1
    EXPECT_EQ(app->status, "Could not paste notes into the active voice");
    EXPECT_EQ(app->selection, std::set<score::NoteId>{score::NoteId{3}});
    EXPECT_EQ(*app->document, before);
    EXPECT_TRUE(app->undo.undo_snapshots().empty());
    EXPECT_EQ(app->undo.redo_snapshots().size(), 1U);
    EXPECT_FALSE(app->edit.unsaved);
}

TEST_F(NotePlanClipboard, ASaturatedIdCounterPlacesOneNote) {
    app->selection = {score::NoteId{1}, score::NoteId{3}};
    app->copy_selected_notes();
    // The first note takes the last possible id. The counter cannot move on, so the second note
    // would repeat that id and is left out: 3 + 1 = 4 notes.
    app->make_document_unique().next_id = std::numeric_limits<std::uint64_t>::max();
    // Beyond the end of the existing notes, so a lack of room cannot explain the missing note.
    app->transport.playhead_tick = 5000.0;
    app->paste_note_plan(copied());
    EXPECT_EQ(app->status, "Pasted 1 notes into Voice 2");
    EXPECT_EQ(app->document->notes.size(), 4U);
}

}  // namespace
}  // namespace velmora::app
