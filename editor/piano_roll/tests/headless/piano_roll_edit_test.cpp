// The Plan-mode tools, drags and the inline lyric editor, driven through
// the harness one button change per frame, with the undo recording the
// central panel puts around the piano roll.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>

#include <gtest/gtest.h>

#include "../note_fixture.hpp"
#include "recorded_host.hpp"

#include "velmora/piano_roll/box_select.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/note_drag.hpp"
#include "velmora/piano_roll/seek.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::EditorMode;
using foundation::EditTool;
using score::NoteId;
using testing::Host;
using testing::note;
using testing::RecordedHost;
using ui_testing::HeadlessUi;

// One scenario: a harness, the recorded piano roll over `notes`, and the
// rectangles and mapping after its first frame.
struct Scene {
    HeadlessUi ui;
    RecordedHost rh;
    PianoRollLayout l;
    Mapping map;

    explicit Scene(std::vector<score::Note> notes, EditTool tool = EditTool::Pointer,
                   EditorMode mode = EditorMode::Plan) {
        rh.host.document.notes = std::move(notes);
        rh.host.document.next_id = 100;
        rh.host.tool = tool;
        rh.host.mode = mode;
        ui.frame([this] { rh.draw(); });
        l = rh.host.layout_of(ui);
        map = Mapping::of(l.grid, rh.host.state);
    }

    Host& host() { return rh.host; }
    score::ScoreDocument& doc() { return rh.host.document; }
    const score::Note& at(std::uint64_t id) {
        const score::Note* n = doc().note(NoteId{id});
        EXPECT_NE(n, nullptr) << id;
        static const score::Note none;
        return n != nullptr ? *n : none;
    }
    // A point `dx` right of a tick on a key's row, `dy` below the row top.
    ImVec2 point(double tick, std::uint8_t key, float dx = 1.0f, float dy = 9.0f) const {
        return ImVec2(map.x(tick) + dx, map.key_top(key) + dy);
    }
    // Press at `from`, move in `steps` equal steps to `to`, release there.
    void drag(ImVec2 from, ImVec2 to, int steps = 4) {
        ui.move(from);
        ui.press();
        for (int i = 1; i <= steps; ++i) {
            const float k = static_cast<float>(i) / static_cast<float>(steps);
            ui.move(ImVec2(from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k));
        }
        ui.release();
    }
    void double_click(ImVec2 p) {
        ui.click(p);
        ui.click(p);
    }
    double seek_of(float x) const {
        return seek_tick_at(x, l.grid.min.x, rh.host.state.scroll_x, rh.host.state.px_per_tick,
                            rh.host.document, score::Quantize::Eighth,
                            settings::SeekDockMode::GridAndNotes, 10.0f);
    }
};

score::Note with_lyric(score::Note n, const char* lyric) {
    n.lyric = lyric;
    return n;
}

TEST(PianoRollEdit, PencilDragsCreateAtLeastOneGridStep) {
    {
        // Out and back to the press: one eighth at the snapped press tick.
        Scene s({}, EditTool::Pencil);
        const ImVec2 press = s.point(480, 72, 2.0f);
        s.ui.move(press);
        s.ui.press();
        s.ui.move(ImVec2(press.x + 40.0f, press.y));
        s.ui.move(press);
        s.ui.release();
        ASSERT_EQ(s.doc().notes.size(), 1U);
        const score::Note& n = s.doc().notes[0];
        EXPECT_EQ(n.start_tick, 480U);
        EXPECT_EQ(n.end_tick, 720U);
        EXPECT_EQ(n.midi, 72);
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{n.id}));
        EXPECT_EQ(s.rh.stack.undo_snapshots().size(), 1U);
    }
    {
        // Leftward: the note starts at the pointer's tick.
        Scene s({}, EditTool::Pencil);
        s.drag(s.point(480, 72, 2.0f), s.point(240, 72, 2.0f));
        ASSERT_EQ(s.doc().notes.size(), 1U);
        EXPECT_EQ(s.doc().notes[0].start_tick, 240U);
        EXPECT_EQ(s.doc().notes[0].end_tick, 480U);
    }
    {
        // Without snapping a short drag still gives one grid step.
        Scene s({}, EditTool::Pencil);
        s.host().snap_notes = false;
        const ImVec2 press = s.point(500, 72, 0.1f);
        s.drag(press, ImVec2(press.x + 10.5f, press.y), 1);
        ASSERT_EQ(s.doc().notes.size(), 1U);
        EXPECT_EQ(s.doc().notes[0].start_tick, 500U);
        EXPECT_EQ(s.doc().notes[0].end_tick, 740U);
        // No outcome reports the gesture's edits as changed.
        EXPECT_EQ(s.rh.changed_frames, 0);
    }
}

TEST(PianoRollEdit, MovesAndResizes) {
    {
        // Shift on a mostly vertical path: keys only, and not above 96.
        Scene s({note(1, 480, 960, 60), note(2, 1920, 2400, 94)});
        s.host().selection = {NoteId{1}, NoteId{2}};
        s.ui.key_down(ImGuiMod_Shift);
        const ImVec2 from = s.point(480, 60, 100.0f);
        s.drag(from, ImVec2(from.x + 3.0f, from.y - 90.0f), 5);
        s.ui.key_up(ImGuiMod_Shift);
        EXPECT_EQ(s.at(1).midi, 65);
        EXPECT_EQ(s.at(1).start_tick, 480U);
        EXPECT_EQ(s.at(2).midi, 96);
        EXPECT_EQ(s.at(2).start_tick, 1920U);
        EXPECT_EQ(s.rh.stack.undo_snapshots().size(), 1U);
        ASSERT_TRUE(s.rh.undo());
        EXPECT_EQ(s.at(1).midi, 60);
        EXPECT_EQ(s.at(2).midi, 94);
    }
    {
        // A move back to where it started is no undo step.
        Scene s({note(1, 480, 960, 60)});
        const ImVec2 from = s.point(480, 60, 80.0f);
        s.ui.move(from);
        s.ui.press();
        s.ui.move(ImVec2(from.x + 100.0f, from.y - 40.0f));
        EXPECT_NE(s.at(1).start_tick, 480U);
        EXPECT_EQ(s.host().state.drag.has_value(), true);
        s.ui.move(from);
        s.ui.release();
        EXPECT_EQ(s.at(1).start_tick, 480U);
        EXPECT_EQ(s.at(1).midi, 60);
        EXPECT_FALSE(s.host().state.drag.has_value());
        EXPECT_TRUE(s.rh.stack.undo_snapshots().empty());
    }
    {
        // A left edge dragged past the end leaves one tick.
        Scene s({note(1, 480, 960, 60)});
        s.drag(s.point(480, 60, 3.0f), s.point(1200, 60, 3.0f));
        EXPECT_EQ(s.at(1).start_tick, 959U);
        EXPECT_EQ(s.at(1).end_tick, 960U);
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{NoteId{1}}));
        EXPECT_EQ(s.rh.stack.undo_snapshots().size(), 1U);
    }
    {
        // A press in the grid dragged straight into the ruler starts nothing:
        // the ruler has the pointer on the drag's first frame.
        Scene s({note(1, 480, 960, 60)});
        const ImVec2 from = s.point(480, 60, 80.0f);
        s.ui.move(from);
        s.ui.press();
        s.ui.move(ImVec2(from.x, s.l.ruler.min.y + 10.0f));
        EXPECT_FALSE(s.host().state.drag.has_value());
        s.ui.release();
        EXPECT_EQ(s.at(1).start_tick, 480U);
    }
}

TEST(PianoRollEdit, ClicksOfTheTools) {
    {
        Scene s({note(1, 0, 480), note(2, 960, 1440), note(3, 1920, 2400)});
        s.host().selection = {NoteId{1}, NoteId{2}, NoteId{3}};
        s.ui.click(s.point(960, 60, 100.0f));
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{NoteId{2}}));
        EXPECT_EQ(s.host().outcome.clicked_note, NoteId{2});
        s.ui.key_down(ImGuiMod_Ctrl);
        s.ui.click(s.point(0, 60, 100.0f));
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{NoteId{1}, NoteId{2}}));
        s.ui.click(s.point(960, 60, 100.0f));
        s.ui.key_up(ImGuiMod_Ctrl);
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{NoteId{1}}));
        // A plain click off the notes clears the selection; nothing was edited.
        s.ui.click(s.point(2200, 72, 1.0f));
        EXPECT_TRUE(s.host().selection.empty());
        EXPECT_EQ(s.rh.changed_frames, 0);
        EXPECT_TRUE(s.rh.stack.undo_snapshots().empty());
    }
    {
        // SplitJoin: two selected join; one splits at the snapped pointer tick.
        Scene s({note(1, 0, 480), note(2, 480, 960)}, EditTool::SplitJoin);
        s.host().selection = {NoteId{1}};
        s.ui.key_down(ImGuiMod_Ctrl);
        s.ui.click(s.point(480, 60, 80.0f));
        EXPECT_TRUE(s.host().outcome.changed);
        s.ui.key_up(ImGuiMod_Ctrl);
        ASSERT_EQ(s.doc().notes.size(), 1U);
        EXPECT_EQ(s.at(1).end_tick, 960U);
        EXPECT_TRUE(s.host().selection.empty());
        s.ui.click(s.point(700, 60, 0.0f));  // tick 700 snaps to 720
        ASSERT_EQ(s.doc().notes.size(), 2U);
        EXPECT_EQ(s.at(1).end_tick, 720U);
        EXPECT_EQ(s.doc().notes[1].start_tick, 720U);
        EXPECT_EQ(s.rh.changed_frames, 2);
        EXPECT_EQ(s.rh.stack.undo_snapshots().size(), 2U);
        ASSERT_TRUE(s.rh.undo());
        EXPECT_EQ(s.doc().notes.size(), 1U);
    }
    {
        // Eraser: a Shift-click erases the whole selection, one step.
        Scene s({note(1, 0, 480), note(2, 960, 1440), note(3, 1920, 2400)}, EditTool::Eraser);
        s.host().selection = {NoteId{1}};
        s.ui.key_down(ImGuiMod_Shift);
        s.ui.click(s.point(1920, 60, 100.0f));
        s.ui.key_up(ImGuiMod_Shift);
        ASSERT_EQ(s.doc().notes.size(), 1U);
        EXPECT_EQ(s.doc().notes[0].id, NoteId{2});
        EXPECT_TRUE(s.host().selection.empty());
        EXPECT_EQ(s.rh.stack.undo_snapshots().size(), 1U);
    }
    {
        // Slur: over the selection; slurring it again changes nothing.
        Scene s({note(1, 0, 480), note(2, 480, 960), note(3, 960, 1440)}, EditTool::Slur);
        s.host().selection = {NoteId{1}, NoteId{2}};
        s.ui.key_down(ImGuiMod_Ctrl);
        s.ui.click(s.point(960, 60, 100.0f));
        EXPECT_EQ(s.host().selection.size(), 3U);
        EXPECT_TRUE(s.host().outcome.changed);
        EXPECT_EQ(s.at(1).slur, score::SlurEdge::Start);
        EXPECT_EQ(s.at(3).slur, score::SlurEdge::Stop);
        s.ui.click(s.point(960, 60, 100.0f));  // deselects note 3
        s.ui.click(s.point(960, 60, 100.0f));  // and selects it again
        s.ui.key_up(ImGuiMod_Ctrl);
        EXPECT_EQ(s.rh.changed_frames, 1);
        EXPECT_EQ(s.rh.stack.undo_snapshots().size(), 1U);
    }
}

TEST(PianoRollEdit, BoxesSelectOrSeek) {
    {
        // A box under 3 × 3 points seeks to the press.
        Scene s({note(1, 480, 960, 60)});
        const ImVec2 press = s.point(2000, 72, 0.0f);
        s.ui.move(press);
        s.ui.press();
        s.ui.move(ImVec2(press.x + 30.0f, press.y));
        EXPECT_TRUE(s.host().state.marquee_pending);
        s.ui.move(ImVec2(press.x + 2.0f, press.y + 2.0f));
        s.ui.release();
        EXPECT_FALSE(s.host().state.marquee_pending);
        ASSERT_TRUE(s.host().outcome.seek.has_value());
        EXPECT_EQ(*s.host().outcome.seek, s.seek_of(press.x));
    }
    {
        // Without Shift the box replaces the selection; with it, adds.
        Scene s({note(1, 480, 960, 60), note(2, 1440, 1920, 62)});
        s.host().selection = {NoteId{1}};
        s.drag(s.point(1300, 64, 0.0f), s.point(1500, 62, 0.0f, 4.0f));
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{NoteId{2}}));
        EXPECT_FALSE(s.host().outcome.seek.has_value());
        s.host().selection = {NoteId{1}};
        s.ui.key_down(ImGuiMod_Shift);
        s.drag(s.point(1300, 64, 0.0f), s.point(1500, 62, 0.0f, 4.0f));
        s.ui.key_up(ImGuiMod_Shift);
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{NoteId{1}, NoteId{2}}));
        // A selection is no document change.
        EXPECT_TRUE(s.rh.stack.undo_snapshots().empty());
    }
}

TEST(PianoRollEdit, ThePaintedPreviews) {
    Scene s({note(1, 480, 960, 60)}, EditTool::Pencil);
    const ImVec2 press = s.point(1920, 72, 2.0f);
    s.ui.move(press);
    s.ui.press();
    s.ui.move(s.point(2400, 72, 2.0f));
    const drag::Create create{.start_tick = 1920, .cur_tick = 2400, .midi = 72};
    const foundation::Rect preview = create_preview(create, s.map);
    bool found = false;
    for (const foundation::FilledRect& r : s.ui.recorder().all<foundation::FilledRect>()) {
        if (r.colour == kCreatePreviewFill) {
            found = true;
            EXPECT_EQ(r.rect.min.x, preview.min.x);
            EXPECT_EQ(r.rect.max.x, preview.max.x);
            EXPECT_EQ(r.rect.min.y, s.map.key_top(72) + 1.0f);
            EXPECT_EQ(r.rect.max.y, s.map.key_top(72) + 17.0f);
            EXPECT_EQ(r.rounding, kCreatePreviewRounding);
        }
    }
    EXPECT_TRUE(found);
    s.ui.release();

    s.host().tool = EditTool::Pointer;
    const ImVec2 corner = s.point(2200, 80, 0.0f);
    const ImVec2 other(corner.x + 60.0f, corner.y + 40.0f);
    s.ui.move(corner);
    s.ui.press();
    s.ui.move(other);
    int outlines = 0;
    for (const foundation::StrokedRect& r : s.ui.recorder().all<foundation::StrokedRect>()) {
        if (r.rect.min.x == corner.x && r.rect.min.y == corner.y && r.rect.max.x == other.x &&
            r.rect.max.y == other.y) {
            ++outlines;
            EXPECT_EQ(r.colour, kBoxOutline);
            EXPECT_EQ(r.width, kBoxOutlineWidth);
        }
    }
    EXPECT_EQ(outlines, 1);
    for (const foundation::FilledRect& r : s.ui.recorder().all<foundation::FilledRect>()) {
        EXPECT_FALSE(r.rect.min.x == corner.x && r.rect.max.x == other.x) << "no box fill";
    }
    s.ui.release();
}

TEST(PianoRollEdit, TheInlineLyricEditor) {
    {
        // A double click on a body opens it; a click in the grace does not
        // commit, a later one does.
        Scene s({with_lyric(note(1, 480, 960, 60), "ka"), note(2, 1920, 2400, 60)});
        s.double_click(s.point(480, 60, 80.0f));
        EXPECT_EQ(s.host().lyric_editor.target, NoteId{1});
        EXPECT_EQ(s.host().lyric_editor.text, "ka");
        EXPECT_TRUE(s.host().outcome.close_phone_editor);
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{NoteId{1}}));
        EXPECT_NE(s.ui.probes().find("piano_roll.area"), nullptr);
        s.host().lyric_editor.text = "zu";
        s.ui.click(s.point(3000, 72));
        EXPECT_EQ(s.host().lyric_editor.target, NoteId{1});
        EXPECT_EQ(s.at(1).lyric, "ka");
        for (int i = 0; i < 6; ++i) {
            s.ui.frame();
        }
        s.ui.click(s.point(3000, 72));
        EXPECT_FALSE(s.host().lyric_editor.open());
        EXPECT_EQ(s.at(1).lyric, "zu");
        EXPECT_EQ(s.rh.stack.undo_snapshots().size(), 1U);
    }
    {
        Scene s({note(1, 480, 960, 60)});
        s.double_click(s.point(480, 60, 80.0f, -7.0f));
        EXPECT_EQ(s.host().outcome.open_phone_editor, NoteId{1});
        EXPECT_FALSE(s.host().lyric_editor.open());
    }
    {
        // Three words and Enter fill three notes, changed once, one step.
        Scene s({note(1, 0, 480), note(2, 480, 960), note(3, 960, 1440)});
        s.double_click(s.point(0, 60, 80.0f));
        s.ui.frame();
        s.ui.text("la li lo");
        EXPECT_EQ(s.host().lyric_editor.text, "la li lo");
        s.ui.key(ImGuiKey_Enter);
        EXPECT_FALSE(s.host().lyric_editor.open());
        EXPECT_EQ(s.at(1).lyric, "la");
        EXPECT_EQ(s.at(2).lyric, "li");
        EXPECT_EQ(s.at(3).lyric, "lo");
        EXPECT_EQ(s.rh.changed_frames, 1);
        ASSERT_EQ(s.rh.stack.undo_snapshots().size(), 1U);
        ASSERT_TRUE(s.rh.undo());
        for (const score::Note& n : s.doc().notes) {
            EXPECT_FALSE(n.lyric.has_value()) << n.id.value;
        }
    }
    {
        // Tab commits and moves on; on the last note it closes. One step each.
        Scene s({with_lyric(note(1, 0, 480), "a"), with_lyric(note(2, 480, 960), "b")});
        s.double_click(s.point(0, 60, 80.0f));
        s.ui.frame();
        s.ui.text("do");
        s.ui.key(ImGuiKey_Tab);
        EXPECT_EQ(s.at(1).lyric, "do");
        EXPECT_EQ(s.host().lyric_editor.target, NoteId{2});
        EXPECT_EQ(s.host().lyric_editor.text, "b");
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{NoteId{2}}));
        s.ui.frame();
        s.ui.text("re");
        s.ui.key(ImGuiKey_Tab);
        EXPECT_EQ(s.at(2).lyric, "re");
        EXPECT_FALSE(s.host().lyric_editor.open());
        EXPECT_EQ(s.rh.stack.undo_snapshots().size(), 2U);
        ASSERT_TRUE(s.rh.undo());
        EXPECT_EQ(s.at(1).lyric, "do");
        EXPECT_EQ(s.at(2).lyric, "b");
        ASSERT_TRUE(s.rh.undo());
        EXPECT_EQ(s.at(1).lyric, "a");
    }
    {
        // Escape keeps the lyric, even after typing.
        Scene s({with_lyric(note(1, 0, 480), "ka")});
        s.double_click(s.point(0, 60, 80.0f));
        s.ui.frame();
        s.ui.text("zz");
        s.ui.key(ImGuiKey_Escape);
        EXPECT_FALSE(s.host().lyric_editor.open());
        EXPECT_EQ(s.at(1).lyric, "ka");
        EXPECT_EQ(s.rh.changed_frames, 0);
        EXPECT_TRUE(s.rh.stack.undo_snapshots().empty());
    }
    {
        // The edited note deleted by other means: closed, nothing applied.
        Scene s({with_lyric(note(1, 0, 480), "ka"), note(2, 480, 960)});
        s.double_click(s.point(0, 60, 80.0f));
        s.host().lyric_editor.text = "zu";
        s.doc().remove_notes({NoteId{1}});
        s.ui.frame();
        EXPECT_FALSE(s.host().lyric_editor.open());
        EXPECT_TRUE(s.host().lyric_editor.text.empty());
        EXPECT_FALSE(s.at(2).lyric.has_value());
        EXPECT_EQ(s.rh.changed_frames, 0);
    }
}

TEST(PianoRollEdit, OtherModesOnlySeek) {
    for (const EditorMode mode : {EditorMode::Timing, EditorMode::Pitch}) {
        Scene s({note(1, 480, 960, 60)}, EditTool::Pointer, mode);
        s.host().selection = {NoteId{1}};
        const ImVec2 p = s.point(2000, 72, 0.0f);
        s.ui.click(p);
        ASSERT_TRUE(s.host().outcome.seek.has_value()) << int(mode);
        EXPECT_EQ(*s.host().outcome.seek, s.seek_of(p.x));
        // A click on a note neither selects nor edits.
        s.ui.click(s.point(480, 60, 80.0f));
        EXPECT_FALSE(s.host().outcome.clicked_note.has_value());
        EXPECT_EQ(s.host().selection, (std::set<NoteId>{NoteId{1}}));
    }
}

}  // namespace
}  // namespace velmora::piano_roll
