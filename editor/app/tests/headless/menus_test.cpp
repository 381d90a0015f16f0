// The menus and the shortcut dispatch in the real frame, over the fakes:
// one button change per frame, chords held across frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/app_state/import_dialog_state.hpp"
#include "velmora/app_state/settings_category.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/piano_roll/tempo_anchor.hpp"
#include "velmora/shell/settings_dialog.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

using testing::note_on;

// Clicks and types through the application's real frame and checks which action ran, what it did
// to the document and the undo history, and which focus holds the shortcuts back. Each test starts
// from two notes and an empty history. Input enters through the headless UI, the window loop draws
// the application's frame, and the results are read from the application, the fake clipboard and
// window, and the job gate. Probes answer for what was drawn last, so a state set by hand needs a
// frame before its items are clicked. The loop is built on the window and the window on the
// application, so they are taken down in the reverse order.
class MenuFixture : public testing::AppFixture {
  protected:
    // The plan the first frame asks for answers only once the test is over:
    // its answer logs a line of its own, which would land after the line a
    // menu's action logged in the frames of a click.
    void SetUp() override {
        AppFixture::SetUp();
        // In place before the application starts, so that the first plan request already meets the
        // hold.
        plans.emplace(preview_planner);
        app = start();
        score::ScoreDocument& doc = app->make_document_unique();
        doc.notes = {note_on(0, 1, 0, 480), note_on(0, 2, 480, 960)};
        // Ids 1 and 2 are taken by the notes above; the next notes made, such as pasted ones, get
        // 3 and 4.
        doc.next_id = 3;
        doc.active_channel = score::MidiChannel{0};
        // The setup itself must not show up: the tests count undo steps from zero and read the
        // unsaved mark.
        app->undo.clear();
        app->edit = {};
        window = std::make_unique<AppFrame>(*app);
        loop = std::make_unique<ui_testing::HeadlessWindowLoop>(ui, platform, *window);
        ui.frame();
        ui.frame();
    }

    // A click at the centre of the item probed in the last frame.
    void click(std::string_view name) {
        const foundation::ProbedItem* item = ui.probe(name);
        ASSERT_NE(item, nullptr) << name;
        ui.click(item->rect.centre());
        // One frame more, so that what the click opened or closed is already drawn when the next
        // item is probed.
        ui.frame();
    }

    // A Ctrl+click on the action bar's BPM field, which then takes typed
    // text, and `text` typed into it.
    void type_into_tempo(std::string_view text) {
        // Callers wrap this helper in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT in here
        // returns from the helper alone and the test would run on with nothing typed.
        ASSERT_NE(ui.probe("action_bar.tempo"), nullptr);
        const ImVec2 field = ui.probe("action_bar.tempo")->rect.centre();
        ui.key_down(ImGuiMod_Ctrl);
        ui.click(field);
        ui.key_up(ImGuiMod_Ctrl);
        ui.frame();
        // Without a field that takes text the characters would not reach the tempo, and a later
        // check would blame the wrong step.
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        // The text is left uncommitted; the caller ends the entry with Enter or Tab, which is what
        // several tests are about.
        ui.text(text);
    }

    // The modifier goes down first and comes up last, so the key is pressed and let go while it is
    // held. Chords whose keys change within one frame use the queue functions instead.
    void chord(ImGuiKey modifier, ImGuiKey key) {
        ui.key_down(modifier);
        ui.key(key);
        ui.key_up(modifier);
    }

    // The members' own destructors would run only after the base fixture's TearDown, so they are
    // reset by hand here. The plan hold is lifted while the application still exists.
    void TearDown() override {
        loop.reset();
        window.reset();
        plans.reset();
        app.reset();
        AppFixture::TearDown();
    }

    // Optional, so that the hold can begin in SetUp and end in TearDown instead of living exactly
    // as long as the fixture.
    std::optional<testing::PlanHold> plans;
    ui_testing::HeadlessUi ui;
    std::unique_ptr<VelmoraApp> app;
    std::unique_ptr<AppFrame> window;
    std::unique_ptr<ui_testing::HeadlessWindowLoop> loop;
};

// Adds nothing to the fixture; the two names sort the tests into a shortcut group and a menu
// group.
class ShortcutFrame : public MenuFixture {};
class MenuFrame : public MenuFixture {};

// Space serves as the probe for the gate: it is held back by Settings, the import dialog and a
// focused text box, but not by the Plugins window. F12 has to work in Settings and in the text box
// too. Each block puts its window away again for the next one.
TEST_F(ShortcutFrame, TheGateFollowsTheWindowsAndTheDeveloperToggleIgnoresIt) {
    {
        SCOPED_TRACE("Settings open: Space does not play, F12 toggles");
        app->frame.show_settings = true;
        ui.key(ImGuiKey_Space);
        EXPECT_FALSE(app->transport.playing);
        ui.key(ImGuiKey_F12);
        EXPECT_TRUE(app->frame.show_dev_tools);
        EXPECT_EQ(app->status, "Debug mode ON — F12 to hide");
        app->frame.show_settings = false;
    }
    {
        SCOPED_TRACE("Plugins open: Space plays");
        app->frame.show_plugins = true;
        ui.key(ImGuiKey_Space);
        EXPECT_TRUE(app->transport.playing);
        // Space toggles, so a second press stops the playback; the blocks below expect to start
        // from a stopped transport.
        ui.key(ImGuiKey_Space);
        EXPECT_FALSE(app->transport.playing);
        app->frame.show_plugins = false;
    }
    {
        SCOPED_TRACE("the import dialog open: Space does not play");
        app->panels.import_dialog = app_state::ImportDialogState{
            .path = "/songs/song.mid",
            .bytes = std::make_shared<const std::vector<std::uint8_t>>(),
            .format = im_export::FormatHint::Midi{},
            .pitched_channels = {score::MidiChannel{0}},
            .source_channel = score::MidiChannel{0},
            .destination_channel = score::MidiChannel{0},
            .cast_id = "",
            .auto_slur = true,
            .filter_unvoiced = false,
            .unroll_lyrics = false,
        };
        ui.frame();
        ASSERT_NE(ui.probe("import.window"), nullptr);
        ui.key(ImGuiKey_Space);
        EXPECT_FALSE(app->transport.playing);
        app->panels.import_dialog.reset();
        ui.frame();
    }
    {
        SCOPED_TRACE("the lyric box focused: no play, undo or clipboard read; F12 toggles");
        // A step Ctrl+Z would take back.
        testing::edit_step(*app, [](score::ScoreDocument& doc) { doc.name = "edited"; });
        // The number of steps and the snapshot are taken after the edit, so an undo that got
        // through would show as one step fewer and a changed document.
        const std::size_t steps = app->undo.undo_snapshots().size();
        const workers::DocumentSnapshot before = app->document;
        // The clipboard holds the marker that copied notes carry, and the read count is noted: a
        // Ctrl+V that got through would show as one more read, even if nothing was pasted.
        platform.clipboard.text = "velmora.note-plan";
        const int reads = platform.clipboard.reads;
        app->frame.show_dev_tools = false;
        // With a note selected, the inspector's lyric box is there to be clicked after the frames
        // below.
        app->selection = {score::NoteId{1}};
        ui.frame();
        ui.frame();
        click("inspector.lyric");
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        ui.key(ImGuiKey_Space);
        EXPECT_FALSE(app->transport.playing);
        chord(ImGuiMod_Ctrl, ImGuiKey_Z);
        EXPECT_EQ(app->undo.undo_snapshots().size(), steps);
        EXPECT_TRUE(*app->document == *before);
        chord(ImGuiMod_Ctrl, ImGuiKey_V);
        EXPECT_EQ(platform.clipboard.reads, reads);
        EXPECT_TRUE(*app->document == *before);
        // Compared with its value just before the key, so the check holds whichever way F12
        // switches.
        const bool dev_tools = app->frame.show_dev_tools;
        ui.key(ImGuiKey_F12);
        EXPECT_NE(app->frame.show_dev_tools, dev_tools);
        ui.key(ImGuiKey_Escape);
        ui.frame();
        EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    }
}

// Sends much the same keys into different focus states. The tempo dialog's field and the BPM field
// keep them for themselves, a fader lets them through to the notes, the roll takes Ctrl+A, and an
// open menu uses up Escape.
TEST_F(ShortcutFrame, TheGateClosesBehindTheTempoDialogFieldsAndMenus) {
    // Ctrl+A and Backspace, as anyone clearing a field would, then the mode
    // and tool keys a typed "3e" holds.
    const auto clear_and_type = [&] {
        chord(ImGuiMod_Ctrl, ImGuiKey_A);
        ui.key(ImGuiKey_Backspace);
        ui.key(ImGuiKey_3);
        ui.key(ImGuiKey_E);
    };
    // One check for each key that could leak: Backspace would delete notes, Ctrl+A would select
    // them, 3 would change the editor mode and E the tool.
    const auto expect_untouched = [&] {
        EXPECT_EQ(app->document->notes.size(), 2U);
        EXPECT_TRUE(app->selection.empty());
        EXPECT_EQ(app->editor_mode, foundation::EditorMode::Plan);
        EXPECT_EQ(app->tool, foundation::EditTool::Pointer);
    };
    // A click on empty grid: the roll's canvas takes the keyboard focus.
    const auto click_roll = [&] {
        const foundation::ProbedItem* roll = ui.probe("piano_roll.area");
        ASSERT_NE(roll, nullptr);
        ui.click(ImVec2(roll->rect.max.x - 20.0f, roll->rect.max.y - 20.0f));
        ui.frame();
    };
    {
        SCOPED_TRACE("the tempo anchor dialog open, a click on its field");
        // The request alone brings the dialog up, at 120 BPM and tick 0, without a click in the
        // roll; resetting it takes the dialog away again.
        app->tempo_anchor_request = piano_roll::TempoAnchorRequest{120.0, 0};
        ui.frame();
        click("tempo_dialog.bpm");
        clear_and_type();
        expect_untouched();
        app->tempo_anchor_request.reset();
        ui.frame();
    }
    {
        SCOPED_TRACE("the action bar's BPM field after a click");
        click("action_bar.tempo");
        clear_and_type();
        expect_untouched();
    }
    {
        SCOPED_TRACE("a mixer fader after a click: Ctrl+A, Backspace delete the voice's notes");
        app->frame.voice_mixer_expanded = true;
        ui.frame();
        ui.frame();
        click("card.0.fader");
        // A fader holds no text, so the shortcuts stay open after a click on it: Ctrl+A selects
        // the two notes and Backspace deletes them.
        chord(ImGuiMod_Ctrl, ImGuiKey_A);
        EXPECT_EQ(app->selection.size(), 2U);
        ui.key(ImGuiKey_Backspace);
        EXPECT_TRUE(app->document->notes.empty());
        // Called directly, not through a key, to bring back the two notes that the next blocks
        // count on.
        app->do_undo();
        ASSERT_EQ(app->document->notes.size(), 2U);
        app->frame.voice_mixer_expanded = false;
        ui.frame();
        ui.frame();
    }
    {
        SCOPED_TRACE("a click on the roll, then Ctrl+A selects all");
        click_roll();
        chord(ImGuiMod_Ctrl, ImGuiKey_A);
        EXPECT_EQ(app->selection.size(), 2U);
    }
    {
        SCOPED_TRACE("an open menu takes Escape and closes");
        click_roll();
        // A selection for Escape to clear, had the key gone past the menu. That it still holds
        // note 1 shows that the menu took the key.
        app->selection = {score::NoteId{1}};
        click("menustrip.edit");
        ASSERT_NE(ui.probe("menustrip.edit.undo"), nullptr);
        ui.key(ImGuiKey_Escape);
        ui.frame();
        EXPECT_EQ(app->selection, (std::set<score::NoteId>{score::NoteId{1}}));
        EXPECT_EQ(ui.probe("menustrip.edit.undo"), nullptr);
        chord(ImGuiMod_Ctrl, ImGuiKey_A);
        EXPECT_EQ(app->selection.size(), 2U) << "the menu closed, the shortcuts are back";
    }
}

// Once a field's text entry or drag ends, and after any touch of a fader or
// knob, every chord acts again.
TEST_F(ShortcutFrame, TheKeysComeBackWhenAFieldOrControlIsLeft) {
    // Two presses, so the transport is stopped again when the check is done and it can be used
    // several times in a row.
    const auto space_plays = [&] {
        ui.key(ImGuiKey_Space);
        EXPECT_TRUE(app->transport.playing);
        ui.key(ImGuiKey_Space);
        EXPECT_FALSE(app->transport.playing);
    };
    const auto tempo = [&] { return app->document->tempo_map.front().bpm; };
    {
        SCOPED_TRACE(
            "\"120\" and Enter in the BPM field: Space plays, Ctrl+Z undoes, Ctrl+S saves");
        // Written straight into the document without an undo step. The typed 120 is then the one
        // step in the history, and Ctrl+Z leads back to 90.
        app->make_document_unique().tempo_map = {{0, 90.0}};
        app->edit = {};
        ui.frame();
        ASSERT_NO_FATAL_FAILURE(type_into_tempo("120"));
        ui.key(ImGuiKey_Enter);
        ui.frame();
        EXPECT_EQ(tempo(), 120.0);
        EXPECT_EQ(app->undo.undo_snapshots().size(), 1U) << "one typed value, one step";
        space_plays();
        chord(ImGuiMod_Ctrl, ImGuiKey_Z);
        EXPECT_EQ(tempo(), 90.0);
        EXPECT_EQ(app->status, "Undo");
        chord(ImGuiMod_Ctrl, ImGuiKey_S);
        EXPECT_EQ(app->status, "Save as…");
    }
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "\"96\" and Shift+Tab in the BPM field: the typing ends, Space plays"
                           : "\"96\" and Tab in the BPM field: the typing ends, Space plays");
        ASSERT_NO_FATAL_FAILURE(type_into_tempo("96"));
        // Tab, then Space at once, as a quick hand presses them.
        if (shift) {
            // Shift is queued around Tab, so it is held when Tab goes down and up again before
            // Space.
            ui.queue_key_down(ImGuiMod_Shift);
        }
        ui.queue_key_down(ImGuiKey_Tab);
        if (shift) {
            ui.queue_key_up(ImGuiMod_Shift);
        }
        ui.queue_key_up(ImGuiKey_Tab);
        ui.queue_key_down(ImGuiKey_Space);
        ui.queue_key_up(ImGuiKey_Space);
        // Takes in what was queued. Space follows Tab with no idle frame between them, so it must
        // already act right after the field has given up its text.
        ui.frame_queued();
        EXPECT_EQ(tempo(), 96.0);
        EXPECT_FALSE(ImGui::GetIO().WantTextInput);
        EXPECT_TRUE(app->transport.playing);
        ui.key(ImGuiKey_Space);
        EXPECT_FALSE(app->transport.playing);
    }
    {
        SCOPED_TRACE("a plain click on the BPM field, then Escape: Ctrl+A selects all");
        // A click without Ctrl is enough to hold the shortcuts back: the first Ctrl+A selects
        // nothing, and after Escape the same chord selects both notes.
        click("action_bar.tempo");
        chord(ImGuiMod_Ctrl, ImGuiKey_A);
        EXPECT_TRUE(app->selection.empty());
        ui.key(ImGuiKey_Escape);
        chord(ImGuiMod_Ctrl, ImGuiKey_A);
        EXPECT_EQ(app->selection.size(), 2U);
        // Emptied by hand, so that the two selected notes counted after the drag come from that
        // block's own Ctrl+A.
        app->selection.clear();
    }
    {
        SCOPED_TRACE("right after a tempo drag, Ctrl+A and Ctrl+C copy every note");
        ImVec2 pos = ui.probe("action_bar.tempo")->rect.centre();
        ui.move(pos);
        // Lets time pass, so that ImGui does not pair the coming press with an earlier click. A
        // double click would open the field for typing instead of starting a drag.
        ui.advance(1.0f);
        ui.frame();
        ui.press();
        ui.frame();
        // Twelve moves of 2 pixels, 24 to the left in all, each with a frame of its own, so that
        // the field sees the pointer travel and not one jump.
        for (int i = 0; i < 12; ++i) {
            pos.x -= 2.0f;
            ui.move(pos);
            ui.frame();
        }
        ui.release();
        ui.frame();
        ASSERT_NE(tempo(), 90.0);
        // Other text first, so the marker found below can only come from this copy.
        platform.clipboard.text = "something else";
        chord(ImGuiMod_Ctrl, ImGuiKey_A);
        chord(ImGuiMod_Ctrl, ImGuiKey_C);
        EXPECT_EQ(app->selection.size(), 2U);
        ASSERT_TRUE(platform.clipboard.text);
        EXPECT_NE(platform.clipboard.text->find("velmora.note-plan"), std::string::npos);
    }
    app->frame.voice_mixer_expanded = true;
    ui.frame();
    ui.frame();
    {
        SCOPED_TRACE("after a fader drag, one undo step, Space plays");
        ASSERT_NE(ui.probe("card.0.fader"), nullptr);
        const ImVec2 fader = ui.probe("card.0.fader")->rect.centre();
        const float gain = app->document->casts[0].gain;
        const std::size_t steps = app->undo.undo_snapshots().size();
        ui.drag(fader, ImVec2(fader.x, fader.y - 20.0f), 4, ImGuiMouseButton_Left);
        EXPECT_NE(app->document->casts[0].gain, gain);
        ASSERT_EQ(app->undo.undo_snapshots().size(), steps + 1);
        // An undo snapshot holds the document as it was before its step, so the newest one must
        // carry the gain from before the drag.
        EXPECT_EQ(app->undo.undo_snapshots().back()->casts[0].gain, gain);
        space_plays();
    }
    {
        SCOPED_TRACE("after a click on the pan knob, Space plays");
        click("card.0.pan");
        space_plays();
    }
}

// A chord let go within one frame's events, as a quick hand or a macro tool
// sends it (xdotool: Ctrl↓ S↓ Ctrl↑ S↑, a few milliseconds apart), runs its
// action once and never its key's own: Ctrl+S saves once and leaves the
// tool as it was (S alone picks the slur tool), with no field focused and
// right after the BPM field's Enter.
TEST_F(ShortcutFrame, AChordLetGoWithinAFrameRunsOnce) {
    // One queued key change; a key of None lets the frames take what is
    // queued before the rest is.
    struct Change {
        ImGuiKey key;
        bool down = false;
    };
    constexpr ImGuiKey kCtrl = ImGuiMod_Ctrl;
    constexpr ImGuiKey kS = ImGuiKey_S;
    constexpr Change kFrameEnds{ImGuiKey_None};
    struct Case {
        std::string_view name;
        std::vector<Change> changes;
    };
    // The cases cross two questions: which key comes up first, and whether Ctrl went down in the
    // same batch or a frame earlier. Where Ctrl comes up first, S is for a moment held without it,
    // which is when it could pass for the plain tool key.
    const std::vector<Case> cases = {
        {"S let go first", {{kCtrl, true}, {kS, true}, {kS, false}, {kCtrl, false}}},
        {"Ctrl let go first", {{kCtrl, true}, {kS, true}, {kCtrl, false}, {kS, false}}},
        {"Ctrl down a frame before, S let go first",
         {{kCtrl, true}, kFrameEnds, {kS, true}, {kS, false}, {kCtrl, false}}},
        {"Ctrl down a frame before, Ctrl let go first",
         {{kCtrl, true}, kFrameEnds, {kS, true}, {kCtrl, false}, {kS, false}}},
    };
    // Counts the recorded save tasks and does not look at the status, which would read the same
    // after one save or two.
    const auto saves = [&] {
        int count = 0;
        for (const auto& [id, task] : app->jobs.io.tasks().records()) {
            count += task.label == "Save project" ? 1 : 0;
        }
        return count;
    };
    for (const bool after_enter : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << (after_enter ? ", right after the BPM field's Enter" : ""));
            // Set anew for each case: if S slipped through as a plain key the tool would no longer
            // be Pointer, and the next case must not inherit that.
            app->tool = foundation::EditTool::Pointer;
            ui.frame();
            if (after_enter) {
                ASSERT_NO_FATAL_FAILURE(type_into_tempo("120"));
                // Enter is queued but not yet drawn, so the chord's first key change stands right
                // behind it in the queue.
                ui.queue_key_down(ImGuiKey_Enter);
                ui.queue_key_up(ImGuiKey_Enter);
            }
            // The records of earlier cases stay in the count, so each case asks for one more than
            // it found.
            const int before = saves();
            for (const Change& change : c.changes) {
                if (change.key == ImGuiKey_None) {
                    ui.frame_queued();
                } else if (change.down) {
                    ui.queue_key_down(change.key);
                } else {
                    ui.queue_key_up(change.key);
                }
            }
            ui.frame_queued();
            // A further frame after the queue has been taken in, so that a late second save or a
            // stray S would still show in the checks.
            ui.frame();
            EXPECT_EQ(saves(), before + 1);
            EXPECT_EQ(app->tool, foundation::EditTool::Pointer);
            if (after_enter) {
                EXPECT_EQ(app->document->tempo_map.front().bpm, 120.0);
                EXPECT_FALSE(ImGui::GetIO().WantTextInput);
            }
        }
    }
}

// Ctrl+Z or Ctrl+Y while a fader is still held ends its drag first: the
// Undo takes back the drag as it stood, the fader follows the pointer no
// more, and the next Undo takes back the edit before the drag alone.
TEST_F(ShortcutFrame, AnUndoInsideAFaderDragEndsTheDragFirst) {
    app->frame.voice_mixer_expanded = true;
    ui.frame();
    // The mixer gets two frames after it expands before the fader's place is probed.
    ui.frame();
    // The earlier edit: a note moved.
    testing::edit_step(*app, [](score::ScoreDocument& doc) { doc.notes[1].start_tick = 600; });
    ASSERT_NE(ui.probe("card.0.fader"), nullptr);
    const float gain = app->document->casts[0].gain;
    // Takes the point by reference, so a later call carries on from where the pointer stands:
    // three moves go 15 pixels up, three more reach 30.
    const auto drag_up = [&](ImVec2& at, int moves) {
        for (int i = 0; i < moves; ++i) {
            at.y -= 5.0f;
            ui.move(at);
        }
    };
    // Changes keys only; a mouse button that the caller pressed stays down, which puts the chord
    // in the middle of the drag.
    const auto held_chord = [&](ImGuiKey key) {
        ui.key_down(ImGuiMod_Ctrl);
        ui.key(key);
        ui.key_up(ImGuiMod_Ctrl);
    };
    ImVec2 at = ui.probe("card.0.fader")->rect.centre();
    ui.move(at);
    ui.press();
    drag_up(at, 3);
    // The gain at the moment when the undo ends the drag. The redo further down has to bring back
    // exactly this value.
    const float dragged = app->document->casts[0].gain;
    ASSERT_NE(dragged, gain);

    held_chord(ImGuiKey_Z);
    EXPECT_EQ(app->status, "Undo");
    EXPECT_EQ(app->document->casts[0].gain, gain) << "the drag as it stood was taken back";
    EXPECT_EQ(app->document->notes[1].start_tick, 600U) << "and only the drag";
    // The button is still down for these moves, but the drag is over, so they may not change the
    // gain.
    drag_up(at, 3);
    ui.release();
    EXPECT_EQ(app->document->casts[0].gain, gain) << "the fader let go";

    // The drag's step is already undone, so this one reaches the earlier edit and the note goes
    // from tick 600 back to 480.
    held_chord(ImGuiKey_Z);
    EXPECT_EQ(app->document->notes[1].start_tick, 480U);
    EXPECT_EQ(app->document->casts[0].gain, gain);
    // Two redos for the two undone steps, in their original order: first the note's move to 600,
    // then the drag.
    held_chord(ImGuiKey_Y);
    held_chord(ImGuiKey_Y);
    EXPECT_EQ(app->document->notes[1].start_tick, 600U);
    EXPECT_EQ(app->document->casts[0].gain, dragged);

    // Redo inside a drag: the drag ends with its own step, which leaves
    // nothing to redo, and the fader lets go.
    held_chord(ImGuiKey_Z);
    at = ui.probe("card.0.fader")->rect.centre();
    ui.move(at);
    ui.press();
    // Two moves, 10 pixels, where the first drag had made 15 when it ended. If Ctrl+Y redid the
    // first drag, the fader would show `dragged` and not `second`.
    drag_up(at, 2);
    const float second = app->document->casts[0].gain;
    ASSERT_NE(second, gain);
    held_chord(ImGuiKey_Y);
    drag_up(at, 2);
    ui.release();
    EXPECT_EQ(app->document->casts[0].gain, second);
    // One undo takes back the whole second drag, which shows that it became a single step although
    // a key ended it.
    held_chord(ImGuiKey_Z);
    EXPECT_EQ(app->document->casts[0].gain, gain);
}

// The inspector's "Show tone splits" box is the view's switch, as the
// action bar's box is: a click changes what the roll shows, and neither
// the document, the undo history nor the unsaved and sound marks.
TEST_F(ShortcutFrame, TheInspectorsToneSplitBoxIsTheViewSwitch) {
    // A made-up plugin attribute. The probe name clicked below is put together from its package
    // id, lang.vi.test, and its control key, showPhoneSplits.
    app_state::PluginAttributeRow row;
    row.package_id = "lang.vi.test";
    row.package_name = "Test Vietnamese";
    row.control.key = "showPhoneSplits";
    row.control.label = "Show tone splits";
    row.control.control_type = plugin::PluginControlType::Boolean;
    row.control.default_value = json::Value(true);
    row.control.stages = {"timing"};
    app->plugin_attributes = {row};
    app->show_phone_splits = true;
    ui.frame();
    ui.frame();
    const workers::DocumentSnapshot before = app->document;
    click("param.lang.vi.test.showPhoneSplits");
    EXPECT_FALSE(app->show_phone_splits);
    // The roll has a switch of its own, which is compared only after another frame has passed the
    // application's value on.
    ui.frame();
    EXPECT_FALSE(app->piano_roll.show_phone_splits);
    // Compares contents and not handles, so a copied but equal document would pass here; the
    // checks below look at the history and the marks.
    EXPECT_TRUE(score::same_values(*app->document, *before));
    EXPECT_TRUE(app->undo.undo_snapshots().empty());
    EXPECT_FALSE(app->edit.unsaved);
    EXPECT_FALSE(app->edit.sound_stale);
    click("param.lang.vi.test.showPhoneSplits");
    EXPECT_TRUE(app->show_phone_splits);
    EXPECT_TRUE(app->undo.undo_snapshots().empty());
}

// The copy writes the marker text without reading the clipboard, and the paste reads it exactly
// once.
TEST_F(ShortcutFrame, CopyAndPasteThroughTheClipboard) {
    app->selection = {score::NoteId{1}, score::NoteId{2}};
    chord(ImGuiMod_Ctrl, ImGuiKey_C);
    ASSERT_TRUE(platform.clipboard.text);
    EXPECT_NE(platform.clipboard.text->find("velmora.note-plan"), std::string::npos);
    EXPECT_EQ(platform.clipboard.reads, 0);  // frames and the copy read nothing

    // Moves the place of the paste past the two notes. At tick 0 it would fall onto the copied
    // notes themselves, which the next test shows being refused.
    app->seek_playhead(1920.0);
    chord(ImGuiMod_Ctrl, ImGuiKey_V);
    EXPECT_EQ(platform.clipboard.reads, 1);
    EXPECT_EQ(app->status, "Pasted 2 notes into Voice 1");
    EXPECT_EQ(app->document->notes.size(), 4U);
    // The pasted notes take the free ids 3 and 4 and replace the old selection of 1 and 2.
    EXPECT_EQ(app->selection, (std::set<score::NoteId>{score::NoteId{3}, score::NoteId{4}}));
}

// An action that changes nothing is no undo step. On a song just saved it
// leaves the history as it was and the title without its unsaved mark; after
// a paste taken back (Ctrl+A, Ctrl+C, End, Ctrl+V, Ctrl+Z, Esc) it leaves
// Redo, so Ctrl+Shift+Z brings the paste back.
TEST_F(ShortcutFrame, AnActionThatChangesNothingKeepsTheHistoryTheMarkAndRedo) {
    struct Case {
        const char* name;
        std::function<void()> no_op;
    };
    const Case cases[] = {
        {"Delete with nothing selected", [&] { ui.key(ImGuiKey_Delete); }},
        {"Backspace with nothing selected", [&] { ui.key(ImGuiKey_Backspace); }},
        {"a paste where nothing fits",
         [&] {
             ui.key(ImGuiKey_Home);  // onto the copied notes themselves
             chord(ImGuiMod_Ctrl, ImGuiKey_V);
             // The refusal has a status of its own, which proves that the paste was tried and
             // turned down, not held back before it ran.
             EXPECT_EQ(app->status, "Could not paste notes into the active voice");
         }},
        {"Apply on an anchor at its own tempo",
         [&] {
             // The tempo map set in the loop below already has 90 BPM at tick 1920, so Apply
             // writes the value that is there.
             app->tempo_anchor_request = piano_roll::TempoAnchorRequest{90.0, 1920};
             ui.frame();
             ui.frame();  // the auto-sized window is measured on its first frame
             click("tempo_dialog.apply");
             EXPECT_EQ(app->status, "Tempo anchor at tick 1920 \u2192 90 BPM");
         }},
    };
    // Fills the clipboard for the paste case and ends with Escape, because the Delete and
    // Backspace cases need an empty selection to be without effect.
    const auto copy_all = [&] {
        chord(ImGuiMod_Ctrl, ImGuiKey_A);
        chord(ImGuiMod_Ctrl, ImGuiKey_C);
        ui.key(ImGuiKey_Escape);
        ASSERT_TRUE(app->selection.empty());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same notes, tempo map and playhead with an empty history, as
        // the case before it has pasted two notes and brought them back.
        score::ScoreDocument& doc = app->make_document_unique();
        doc.notes = {note_on(0, 1, 0, 480), note_on(0, 2, 480, 960)};
        doc.next_id = 3;
        doc.replace_tempo_map({{0, 120.0}, {1920, 90.0}});
        app->seek_playhead(0.0);
        app->undo.clear();
        {
            SCOPED_TRACE("on a song just saved");
            copy_all();
            // Hands the result handler a finished save of the current document instead of running
            // a save job; this clears the unsaved mark.
            app->handle_io_result(
                workers::ProjectSaved{data / "song.velmora", app->document, {}, {}}, {});
            ui.frame();
            ASSERT_FALSE(app->edit.unsaved);
            // The bullet at the end of the window title is the unsaved mark. It must be gone
            // before the action, or finding it later would prove nothing.
            ASSERT_FALSE(platform.window.title.ends_with(" \u2022"));
            const workers::DocumentSnapshot saved = app->document;
            c.no_op();
            ui.frame();
            EXPECT_TRUE(app->undo.undo_snapshots().empty());
            EXPECT_TRUE(score::same_values(*app->document, *saved));
            EXPECT_FALSE(app->edit.unsaved);
            EXPECT_FALSE(platform.window.title.ends_with(" \u2022")) << platform.window.title;
        }
        {
            SCOPED_TRACE("after a paste taken back");
            copy_all();
            // End moves the playhead away from the copied notes, so the paste fits this time and 2
            // notes become 4.
            ui.key(ImGuiKey_End);
            chord(ImGuiMod_Ctrl, ImGuiKey_V);
            ASSERT_EQ(app->document->notes.size(), 4U);
            // Undoing the paste leaves one step to redo, which is what the action below must not
            // throw away.
            chord(ImGuiMod_Ctrl, ImGuiKey_Z);
            ASSERT_EQ(app->document->notes.size(), 2U);
            // Drops any selection still standing after the undo, so that Delete and Backspace
            // again find nothing to remove.
            ui.key(ImGuiKey_Escape);
            c.no_op();
            EXPECT_EQ(app->undo.redo_snapshots().size(), 1U);
            // Spelled out because `chord` holds only one modifier, and this one needs Ctrl and
            // Shift together.
            ui.key_down(ImGuiMod_Ctrl);
            ui.key_down(ImGuiMod_Shift);
            ui.key(ImGuiKey_Z);
            ui.key_up(ImGuiMod_Shift);
            ui.key_up(ImGuiMod_Ctrl);
            EXPECT_EQ(app->status, "Redo");
            EXPECT_EQ(app->document->notes.size(), 4U) << "the paste is back";
        }
    }
}

// A click on a disabled entry runs nothing and leaves the menu open, while an entry that runs
// closes it; the second block relies on the first half of that.
TEST_F(MenuFrame, EditMenuUndoAndDelete) {
    {
        SCOPED_TRACE("Undo is disabled on a fresh history");
        click("menustrip.edit");
        click("menustrip.edit.undo");
        EXPECT_NE(ui.probe("menustrip.edit.undo"), nullptr);  // still open: nothing ran
        EXPECT_NE(app->status, "Undo");
    }
    {
        SCOPED_TRACE("Delete selection is one step; Undo brings the notes back, not the selection");
        app->selection = {score::NoteId{1}};
        // The menu is still open from the block above, so its entry can be clicked at once. For
        // the undo further down it has to be opened again.
        click("menustrip.edit.delete");
        EXPECT_EQ(app->document->notes.size(), 1U);
        EXPECT_TRUE(app->selection.empty());
        EXPECT_EQ(app->undo.undo_snapshots().size(), 1U);
        EXPECT_EQ(ui.probe("menustrip.edit.delete"), nullptr);  // closed
        click("menustrip.edit");
        click("menustrip.edit.undo");
        EXPECT_EQ(app->document->notes.size(), 2U);
        EXPECT_TRUE(app->selection.empty());
        EXPECT_EQ(app->status, "Undo");
    }
}

TEST_F(MenuFrame, ViewChecksKeepTheMenuOpenDeveloperToolsCloseIt) {
    click("menustrip.view");
    // The title bar's row style stays in the bar: the titles share its line
    // and a check row is the toolkit's own frame high.
    for (const char* title : {"menustrip.file", "menustrip.edit", "menustrip.help"}) {
        ASSERT_NE(ui.probe(title), nullptr) << title;
        EXPECT_EQ(ui.probe(title)->rect.min.y, ui.probe("menustrip.view")->rect.min.y) << title;
    }
    ASSERT_NE(ui.probe("menustrip.view.all_voices"), nullptr);
    // The height ImGui gives a framed row: the font size plus the padding above and below. A
    // freshly made ImGuiStyle supplies the toolkit's default padding, so a style pushed for the
    // title bar cannot slip into the expected value.
    EXPECT_EQ(ui.probe("menustrip.view.all_voices")->rect.height(),
              foundation::kBodyTextSize + (2.0f * ImGuiStyle().FramePadding.y));
    // The checks are compared with their values before the clicks, so the test does not depend on
    // which of them start switched on.
    const bool all = app->frame.show_all_voices;
    const bool warnings = app->frame.show_warnings;
    const bool mixer = app->frame.voice_mixer_expanded;
    click("menustrip.view.all_voices");
    // Found without opening the menu again, which works only if the click before it has left the
    // menu open.
    click("menustrip.view.warnings");
    click("menustrip.view.voice_mixer");
    EXPECT_NE(app->frame.show_all_voices, all);
    EXPECT_NE(app->frame.show_warnings, warnings);
    EXPECT_NE(app->frame.voice_mixer_expanded, mixer);
    ASSERT_NE(ui.probe("menustrip.view.dev_tools"), nullptr);
    click("menustrip.view.dev_tools");
    EXPECT_TRUE(app->frame.show_dev_tools);
    ui.frame();
    EXPECT_EQ(ui.probe("menustrip.view.dev_tools"), nullptr);
}

// The guard keeps the requested action in `pending_action` while its modal is up. Discard lets New
// go ahead, Cancel drops the request, and both leave nothing pending.
TEST_F(MenuFrame, FileMenuGuardsAndRefusals) {
    {
        SCOPED_TRACE("New with unsaved edits asks in the same frame, the menu closed");
        app->edit.unsaved = true;
        click("menustrip.file");
        ASSERT_NE(ui.probe("menustrip.file.new"), nullptr);
        // Clicks through the UI directly, as the fixture's `click` would add a frame: the guard
        // has to be drawn within the click's own frames.
        ui.click(ui.probe("menustrip.file.new")->rect.centre());
        EXPECT_EQ(app->pending_action, app_state::ShellAction::NewDocument);
        EXPECT_NE(ui.probe("guard.modal"), nullptr);
        ui.frame();
        EXPECT_EQ(ui.probe("menustrip.file.new"), nullptr);
        click("guard.discard");
        EXPECT_FALSE(app->pending_action.has_value());
        EXPECT_EQ(app->status, "New project — File → Import score, or draw notes (B)");
        EXPECT_EQ(ui.probe("guard.modal"), nullptr);
    }
    {
        SCOPED_TRACE("Compact project cache on a never-saved project is refused");
        // Without a project path there is no file to compact, which is the condition for the
        // refusal.
        app->project_path.reset();
        click("menustrip.file");
        click("menustrip.file.compact");
        EXPECT_EQ(app->status, "Save the project first to compact the project");
        // The refused action stays pending behind the modal until the user saves or cancels.
        EXPECT_EQ(app->pending_action, app_state::ShellAction::CompactCache);
        ASSERT_FALSE(app->render_progress.log.empty());
        EXPECT_EQ(app->render_progress.log.back().level, settings::RenderLogLevel::Warn);
        EXPECT_EQ(app->render_progress.log.back().message,
                  "blocked: no project file on disk — cannot compact the project");
        EXPECT_TRUE(gate->started_jobs().empty());
        EXPECT_NE(ui.probe("guard.modal"), nullptr);
        EXPECT_NE(ui.probe("guard.save"), nullptr);
        // No Discard here: dropping the edits would still leave no project file to compact.
        EXPECT_EQ(ui.probe("guard.discard"), nullptr);
        click("guard.cancel");
        EXPECT_FALSE(app->pending_action.has_value());
    }
}

TEST_F(MenuFrame, StemFilenameSettingsOpensTheExportPage) {
    click("menustrip.file");
    ASSERT_NE(ui.probe("menustrip.file.import_export"), nullptr);
    // The submenu opens under a resting pointer and not by a click, so the pointer is moved onto
    // its title and time is let pass before an entry is clicked.
    ui.move(ui.probe("menustrip.file.import_export")->rect.centre());
    ui.advance(0.5f);
    click("menustrip.import_export.stem_settings");
    EXPECT_TRUE(app->frame.show_settings);
    // The frame's memory keeps the page as a float, so the category is cast before the two are
    // compared.
    EXPECT_EQ(app->frame.memory.get(shell::kSettingsPageMemory),
              static_cast<float>(app_state::SettingsCategory::Export));
}

// File › Import / Export offers the built-in score exports after the label
// export: each queues the export job with its format's hint, proposing the
// document's name with the format's extension.
TEST_F(MenuFrame, ScoreExportsQueueTheExportJob) {
    app->make_document_unique().name = "Song";
    const struct {
        const char* entry;
        im_export::FormatHint hint;
        const char* label;
        const char* file_name;
    } rows[] = {
        {"export_midi", im_export::FormatHint::Midi{}, "MIDI", "Song.mid"},
        {"export_musicxml", im_export::FormatHint::MusicXml{}, "MusicXML", "Song.musicxml"},
    };
    // Opens the gate, so that the first export is not held there while the second waits to start.
    gate->open();
    // The baseline for the counts below; each round moves it up, so a round asks for exactly one
    // new job, the second starting from the first one's total.
    std::size_t started = gate->started_jobs().size();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        click("menustrip.file");
        ui.move(ui.probe("menustrip.file.import_export")->rect.centre());
        ui.advance(0.5f);
        const foundation::ProbedItem* labels = ui.probe("menustrip.import_export.export_labels");
        const foundation::ProbedItem* entry =
            ui.probe(std::string("menustrip.import_export.") + row.entry);
        ASSERT_NE(labels, nullptr);
        ASSERT_NE(entry, nullptr);
        // A greater y lies further down the screen, so the score export must come below the label
        // export.
        EXPECT_GT(entry->rect.min.y, labels->rect.min.y);
        click(std::string("menustrip.import_export.") + row.entry);
        ASSERT_TRUE(gate->wait_started(static_cast<int>(started) + 1));
        const std::vector<workers::IoJob> jobs = gate->started_jobs();
        ASSERT_EQ(jobs.size(), started + 1);
        started = jobs.size();
        // The newest job is at the back; a job of another type there would give a null pointer and
        // stop the test.
        const auto* job = std::get_if<workers::ExportPluginFormat>(&jobs.back());
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->hint, row.hint);
        EXPECT_EQ(job->label, row.label);
        EXPECT_EQ(job->file_name, row.file_name);
        ASSERT_TRUE(job->document);
        // The job carries a document of its own to export from, and its notes must match those of
        // the application's document.
        EXPECT_EQ(job->document->notes, app->document->notes);
    }
}

}  // namespace
}  // namespace velmora::app
