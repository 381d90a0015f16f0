/*
 * Feeds made-up input frames to dispatch_shortcuts and checks what the chords do to the app:
 * document, undo steps, selection, mode, tool, clipboard and status. keys() builds a frame from
 * the keys pressed and the modifiers held, and press() or dispatch() hands it over with a gate
 * that lets through all chords, only the developer toggle, or those a text field would not take.
 * The fixture starts with three notes, no undo steps and no selection, so counts in the tests can
 * be read against that state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_fixture.hpp"
#include "velmora/main_window/input_frame.hpp"

namespace velmora::app {
namespace {

using settings::Key;
using settings::KeyAction;
using settings::KeyChord;
using testing::AppFixture;
using testing::note_on;

// Field order matters to callers: designated initialisers must follow it, so ctrl is named before
// shift.
struct Held {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
};

// The keys all count as pressed in one frame under the same modifiers, which lets a test put two
// chords into a single dispatch.
main_window::InputFrame keys(std::initializer_list<Key> pressed, Held held = {}) {
    main_window::InputFrame input;
    for (const Key key : pressed) {
        input.press(key);
    }
    input.ctrl = held.ctrl;
    input.alt = held.alt;
    input.shift = held.shift;
    input.super = held.super;
    return input;
}

constexpr float kWidth = 1280.0f;

class ShortcutDispatch : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        app = start();
        score::ScoreDocument& doc = app->make_document_unique();
        // Two notes on channel 0, the active voice, and one on channel 3, so that an action on the
        // voice can be told from one on the whole document: Ctrl+A selects two of three.
        doc.notes = {note_on(0, 1, 0, 480), note_on(0, 2, 480, 960), note_on(3, 3, 0, 480)};
        // Ids 1 to 3 are taken; the first pasted note gets 4, which a test relies on.
        doc.next_id = 4;
        doc.active_channel = score::MidiChannel{0};
        // Clears what the set-up may have left, so a test can expect exact step counts.
        app->undo.clear();
        app->edit = {};
        app->selection.clear();
    }

    void press(const main_window::InputFrame& input, bool blocked = false) {
        dispatch(input,
                 blocked ? main_window::ShortcutGate::Closed : main_window::ShortcutGate::Open);
    }
    void dispatch(const main_window::InputFrame& input, main_window::ShortcutGate gate) {
        app->dispatch_shortcuts(input, gate, kWidth);
    }

    std::unique_ptr<VelmoraApp> app;
};

TEST_F(ShortcutDispatch, ClosedGateRunsOnlyTheDeveloperToggle) {
    // Puts a note on the clipboard, so that a paste let through would show in the document.
    app->selection = {score::NoteId{1}};
    app->copy_selected_notes();
    // A step Ctrl+Z would take back.
    testing::edit_step(*app, [](score::ScoreDocument& doc) { doc.name = "edited"; });
    // Keeping the document pointer also catches a document that was replaced by an equal one.
    const auto before = app->document;
    const std::size_t steps = app->undo.undo_snapshots().size();

    press(keys({Key::F12}), true);
    EXPECT_TRUE(app->frame.show_dev_tools);
    EXPECT_EQ(app->status, "Debug mode ON — F12 to hide");
    const int reads = platform.clipboard.reads;
    press(keys({Key::Z, Key::V}, {.ctrl = true}), true);
    EXPECT_EQ(app->document, before);  // neither undone nor pasted
    EXPECT_EQ(app->undo.undo_snapshots().size(), steps);
    EXPECT_EQ(platform.clipboard.reads, reads);  // nor the clipboard read

    press(keys({Key::F12}), false);
    EXPECT_FALSE(app->frame.show_dev_tools);
    EXPECT_EQ(app->status, "Debug mode OFF");
}

// After a plain click on a number field: the chords a text field would take
// do nothing, whatever they are bound to; every other chord acts.
TEST_F(ShortcutDispatch, TypingKeysOffLeavesOutOnlyTheChordsAFieldWouldTake) {
    // acted looks at the app after the dispatch and tells whether the chord took effect; acts is
    // what it should return.
    struct Case {
        const char* what;
        main_window::InputFrame input;
        bool acts;
        std::function<bool(const VelmoraApp&)> acted;
    };
    // Backspace and Delete use its negation: they acted if a note is gone.
    const auto all_notes = [](const VelmoraApp& a) { return a.document->notes.size() == 3U; };
    const Case cases[] = {
        {"Space", keys({Key::Space}), false, [](const auto& a) { return a.transport.playing; }},
        {"Ctrl+A", keys({Key::A}, {.ctrl = true}), false,
         [](const auto& a) { return a.selection.size() == 2U; }},
        {"Backspace", keys({Key::Backspace}), false, std::not_fn(all_notes)},
        {"Delete", keys({Key::Delete}), false, std::not_fn(all_notes)},
        {"Ctrl+C", keys({Key::C}, {.ctrl = true}), false,
         [this](const auto&) { return platform.clipboard.text.has_value(); }},
        {"Ctrl+V", keys({Key::V}, {.ctrl = true}), false,
         [this](const auto&) { return platform.clipboard.reads > 0; }},
        {"3", keys({Key::Num3}), false,
         [](const auto& a) { return a.editor_mode == foundation::EditorMode::Pitch; }},
        {"Shift+E", keys({Key::E}, {.shift = true}), false,
         [](const auto& a) { return a.tool == foundation::EditTool::Eraser; }},
        {"Ctrl+Z", keys({Key::Z}, {.ctrl = true}), true,
         [](const auto& a) { return a.status == "Undo"; }},
        {"Ctrl+L", keys({Key::L}, {.ctrl = true}), true,
         [](const auto& a) { return a.status == "Slurred 1 notes"; }},
        {"Home", keys({Key::Home}), true,
         [](const auto& a) { return a.transport.playhead_tick == 0.0; }},
        {"Alt+2", keys({Key::Num2}, {.alt = true}), true,
         [](const auto& a) { return a.document->active_channel == score::MidiChannel{1}; }},
        {"Escape", keys({Key::Escape}), true, [](const auto& a) { return a.selection.empty(); }},
        {"F12", keys({Key::F12}), true, [](const auto& a) { return a.frame.show_dev_tools; }},
    };
    // Shift+E binds to nothing by default: here it does, as a singer may bind it.
    app->settings.keybinds.set(KeyAction::ToolEraser, KeyChord{false, false, true, "E"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins from the same state, chosen so that no predicate in the table is true
        // before the chord is sent. Alt+2 leaves channel 1 active, hence this reset.
        app->make_document_unique().active_channel = score::MidiChannel{0};
        // A step Ctrl+Z would take back.
        testing::edit_step(*app, [&c](score::ScoreDocument& doc) { doc.name = c.what; });
        app->selection = {score::NoteId{1}};
        app->editor_mode = foundation::EditorMode::Plan;
        app->transport.playing = false;
        app->transport.playhead_tick = 480.0;
        app->frame.show_dev_tools = false;
        app->tool = foundation::EditTool::Pointer;
        app->status = "kept";
        platform.clipboard.text.reset();
        platform.clipboard.reads = 0;
        dispatch(c.input, main_window::ShortcutGate::TypingKeysOff);
        EXPECT_EQ(c.acted(*app), c.acts);
    }
}

TEST_F(ShortcutDispatch, RedoWinsOverUndoFromEitherChord) {
    // Two steps, undone below, leave two to redo, so redoing one is visible in the count.
    testing::edit_step(*app, [](score::ScoreDocument& doc) { doc.notes.clear(); });
    testing::edit_step(*app, [](score::ScoreDocument& doc) { doc.name = "emptied"; });
    app->do_undo();
    app->do_undo();  // two redo steps, no undo step
    ASSERT_FALSE(app->undo.redo_snapshots().empty());
    const std::size_t redo = app->undo.redo_snapshots().size();

    // Undo and redo in one frame: redo only.
    settings::Keymap& keymap = app->settings.keybinds;
    // Undo on Ctrl+U beside Redo on Ctrl+Y lets one frame with Ctrl held carry both chords.
    keymap.set(KeyAction::Undo, KeyChord{true, false, false, "U"});
    press(keys({Key::U, Key::Y}, {.ctrl = true}));
    EXPECT_EQ(app->status, "Redo");
    // Had an undo followed the redo, the count would be back at its old value.
    EXPECT_EQ(app->undo.redo_snapshots().size(), redo - 1);

    // The fixed Ctrl+Shift+Z redoes with redo still on Ctrl+Y.
    app->do_undo();
    press(keys({Key::Z}, {.ctrl = true, .shift = true}));
    EXPECT_EQ(app->status, "Redo");
}

TEST_F(ShortcutDispatch, BackspaceAndDeleteKeys) {
    app->selection = {score::NoteId{1}};
    // Shift or Super held makes a different chord, so neither press deletes or takes a step.
    press(keys({Key::Backspace}, {.shift = true}));
    press(keys({Key::Backspace}, {.super = true}));
    EXPECT_EQ(app->document->notes.size(), 3U);
    EXPECT_TRUE(app->undo.undo_snapshots().empty());

    press(keys({Key::Delete}));
    EXPECT_EQ(app->document->notes.size(), 2U);
    EXPECT_TRUE(app->selection.empty());
    EXPECT_EQ(app->undo.undo_snapshots().size(), 1U);

    // An empty selection removes nothing, so it takes no step.
    press(keys({Key::Backspace}));
    EXPECT_EQ(app->undo.undo_snapshots().size(), 1U);
    EXPECT_EQ(app->document->notes.size(), 2U);
}

// Two pastes before any frame ends are two steps, each taken back alone.
TEST_F(ShortcutDispatch, TwoPastesInOneFrameAreTwoSteps) {
    app->selection = {score::NoteId{1}};
    app->copy_selected_notes();
    app->selection.clear();
    app->transport.playhead_tick = 1920.0;
    press(keys({Key::V}, {.ctrl = true}));
    // Seeking takes no undo step, so the count below comes from the two pastes alone.
    press(keys({Key::End}));
    press(keys({Key::V}, {.ctrl = true}));
    // Three notes and two pasted ones; each undo then takes off one, the later paste first.
    EXPECT_EQ(app->document->notes.size(), 5U);
    ASSERT_EQ(app->undo.undo_snapshots().size(), 2U);
    press(keys({Key::Z}, {.ctrl = true}));
    EXPECT_EQ(app->document->notes.size(), 4U);
    EXPECT_NE(app->document->note(score::NoteId{4}), nullptr) << "the first paste stays";
    press(keys({Key::Z}, {.ctrl = true}));
    EXPECT_EQ(app->document->notes.size(), 3U);
}

TEST_F(ShortcutDispatch, ModesAndTools) {
    app->editor_mode = foundation::EditorMode::Timing;
    // B does not pick the pencil in Timing mode; the pointer stays.
    press(keys({Key::B}));
    EXPECT_EQ(app->tool, foundation::EditTool::Pointer);

    // Both keys are in one frame: the mode change is applied first, so B already finds Plan mode.
    press(keys({Key::Num1, Key::B}));
    EXPECT_EQ(app->editor_mode, foundation::EditorMode::Plan);
    EXPECT_EQ(app->tool, foundation::EditTool::Pencil);

    // The Timing key in Timing does nothing at all.
    app->editor_mode = foundation::EditorMode::Timing;
    // An open lyric edit shows whether the mode key went through: Timing in Timing keeps it, Pitch
    // in Pitch drops it.
    app->panels.inspector.lyric_note = score::NoteId{1};
    const std::size_t log_lines = app->render_progress.log.size();
    const std::uint64_t generation = app->previews.preview_generation;
    press(keys({Key::Num2}));
    EXPECT_TRUE(app->panels.inspector.lyric_note);
    EXPECT_EQ(app->render_progress.log.size(), log_lines);
    EXPECT_EQ(app->previews.preview_generation, generation);

    // Pitch in Pitch drops the edits without a preview.
    app->editor_mode = foundation::EditorMode::Pitch;
    app->panels.inspector.inline_lyric_text = "la";
    press(keys({Key::Num3}));
    EXPECT_FALSE(app->panels.inspector.lyric_note);
    EXPECT_TRUE(app->panels.inspector.inline_lyric_text.empty());
    EXPECT_EQ(app->previews.preview_generation, generation);

    // Entering Timing logs the rebuild and previews the next generation.
    press(keys({Key::Num2}));
    EXPECT_EQ(app->editor_mode, foundation::EditorMode::Timing);
    EXPECT_EQ(app->previews.preview_generation, generation + 1);
    // An ASSERT, because back() on an empty log would be undefined.
    ASSERT_GT(app->render_progress.log.size(), log_lines);
    EXPECT_EQ(app->render_progress.log.back().message,
              "plan→timing: rebuild gaps + reassociate overrides");
}

TEST_F(ShortcutDispatch, SeeksVoicesZoomAndSelection) {
    press(keys({Key::A}, {.ctrl = true}));
    EXPECT_EQ(app->status, "Selected 2 notes");

    // Voice 1 has nowhere lower to go; the selection still empties.
    press(keys({Key::ArrowUp}, {.alt = true}));
    EXPECT_EQ(app->status, "Voice 1");
    EXPECT_TRUE(app->selection.empty());
    // A voice key marks the plan as stale even when the voice stays the same, and it takes no undo
    // step.
    EXPECT_TRUE(app->edit.plan_preview_stale);
    EXPECT_TRUE(app->undo.undo_snapshots().empty());
    // Channel 15 is the last voice: the next press leaves it there and still reports Voice 16.
    app->make_document_unique().active_channel = score::MidiChannel{15};
    press(keys({Key::ArrowDown}, {.alt = true}));
    EXPECT_EQ(app->status, "Voice 16");
    EXPECT_EQ(app->document->active_channel.value, 15);

    // seek_end on an empty document, ppq 480, goes through seek_playhead.
    app->make_document_unique().notes.clear();
    press(keys({Key::End}));
    // Four bars of 1920 ticks each, 4 times 480, which is where End goes even without notes.
    EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 7680.0);
    press(keys({Key::Home}));
    EXPECT_DOUBLE_EQ(app->transport.playhead_tick, 0.0);

    press(keys({Key::Equals}, {.ctrl = true}));
    // 0.35 times 1.25, where 0.35 is the scale Ctrl+0 returns to below.
    EXPECT_FLOAT_EQ(app->piano_roll.px_per_tick, 0.4375f);
    EXPECT_FLOAT_EQ(app->piano_roll.scroll_x, 145.0f);
    app->piano_roll.centred = true;
    press(keys({Key::Num0}, {.ctrl = true}));
    EXPECT_FLOAT_EQ(app->piano_roll.px_per_tick, 0.35f);
    EXPECT_FLOAT_EQ(app->piano_roll.scroll_x, 0.0f);
    EXPECT_FALSE(app->piano_roll.centred);
}

TEST_F(ShortcutDispatch, GuardedActionsWaitWhileUnsaved) {
    // With unsaved edits a guarded action is kept in pending_action instead of running; without
    // them New runs at once and nothing is left pending.
    app->edit.unsaved = true;
    press(keys({Key::N}, {.ctrl = true}));
    EXPECT_EQ(app->pending_action, app_state::ShellAction::NewDocument);
    app->pending_action.reset();
    press(keys({Key::Q}, {.ctrl = true}));
    EXPECT_EQ(app->pending_action, app_state::ShellAction::Quit);

    app->pending_action.reset();
    app->edit.unsaved = false;
    press(keys({Key::N}, {.ctrl = true}));
    EXPECT_FALSE(app->pending_action);
    EXPECT_EQ(app->status, "New project — File → Import score, or draw notes (B)");
}

TEST_F(ShortcutDispatch, PasteChordReadsTheClipboardIntoTheNotePlanPaste) {
    // No text: nothing happens.
    press(keys({Key::V}, {.ctrl = true}));
    EXPECT_TRUE(app->undo.undo_snapshots().empty());

    // The paste's own checks hold: a key out of range arrives as 127.
    app->make_document_unique().notes[0].midi = 200;
    // The note is copied with midi 200 still in the document; the pasted one must come out as 127.
    app->selection = {score::NoteId{1}};
    app->copy_selected_notes();
    ASSERT_TRUE(platform.clipboard.text);
    // The note goes to the voice active at paste time, channel 5 or Voice 6, not back to channel 0
    // it was copied from.
    app->make_document_unique().active_channel = score::MidiChannel{5};
    press(keys({Key::V}, {.ctrl = true}));
    EXPECT_EQ(app->status, "Pasted 1 notes into Voice 6");
    ASSERT_EQ(app->selection.size(), 1U);
    // A paste selects what it added, which is how the new note is found here.
    const score::Note* pasted = app->document->note(*app->selection.begin());
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->midi, 127);
    EXPECT_EQ(pasted->channel.value, 5);
}

}  // namespace
}  // namespace velmora::app
