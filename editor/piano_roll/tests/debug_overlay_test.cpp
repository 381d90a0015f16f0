/*
 * Tests the debug overlay's text: the four readout lines, the short forms of the selection and the
 * drag, and the height at which the readout starts. The fixture supplies three notes and a state,
 * and the first test compares the full readout before and after changing most of its inputs, so a
 * slip in any field or space shows up.
 */
#include "velmora/piano_roll/debug_overlay.hpp"

#include <set>

#include <gtest/gtest.h>

#include "note_fixture.hpp"

namespace velmora::piano_roll {
namespace {

using testing::note;

// Owns what the parameters are built from, so it has to live as long as they are used. Calling
// params() again after a change to the members picks that change up.
struct Fixture {
    score::ScoreDocument document;
    PianoRollState state;
    std::set<score::NoteId> selection{score::NoteId{1}};
    InlineLyricEditor lyric_editor;

    Fixture() {
        document.notes = {note(1, 0, 480), note(2, 480, 960), note(3, 960, 1440)};
        state.scroll_y = 292.0f;
    }
    PianoRollParams params() {
        return PianoRollParams{.document = document,
                               .state = state,
                               .selection = selection,
                               .lyric_editor = lyric_editor};
    }
};

TEST(DebugOverlay, TheReadoutLines) {
    Fixture f;
    const PianoRollParams p = f.params();
    EXPECT_EQ(debug_readout(p), (std::array<std::string, 4>{
                                    "mode=Plan tool=Pointer  snap=true q=Eighth",
                                    "play=0.0 stop  scroll=(0,292)  px/tick=0.350",
                                    "sel=[n1]  tnode=—  drag=none  phones=0  t-edits=0",
                                    "notes=3  ch=1  F12=debug",
                                }));

    // Timing, playing, a boundary chosen, a timing edit or two (an offset
    // list of zeros counts), another channel.
    f.document.notes[0].timing_boundary_offsets = {0};
    f.document.notes[1].timing_nudge_ticks = -3;
    // Channels are stored from 0 and shown from 1, so 4 reads "ch=5".
    f.document.active_channel = score::MidiChannel{4};
    f.state.selected_boundary = sinsy::apply_scope::PhoneTarget{score::NoteId{2}, 1};
    // Exactly halfway, so the format rounds to the even digit and shows 1234; the playhead's
    // 960.25 below likewise becomes 960.2.
    f.state.scroll_x = 1234.5f;
    f.selection.clear();
    // The events are left at their defaults, since the readout only counts them.
    std::vector<sinsy::PhoneEvent> events(5);
    PianoRollParams q = f.params();
    q.phone_events = events;
    q.mode = foundation::EditorMode::Timing;
    q.tool = foundation::EditTool::Slur;
    q.snap_notes = false;
    q.quantize = score::Quantize::ThirtySecond;
    q.playing = true;
    q.playhead_tick = 960.25;
    EXPECT_EQ(debug_readout(q), (std::array<std::string, 4>{
                                    "mode=Timing tool=Slur  snap=false q=ThirtySecond",
                                    "play=960.2 PLAY  scroll=(1234,292)  px/tick=0.350",
                                    "sel=[—]  tnode=n2[1]  drag=none  phones=5  t-edits=2",
                                    "notes=3  ch=5  F12=debug",
                                }));
}

TEST(DebugOverlay, SelectionsAndDrags) {
    // Two more than the text shows: the list stops after six ids, with no sign that others follow.
    std::set<score::NoteId> eight;
    for (std::uint64_t id = 1; id <= 8; ++id) {
        eight.insert(score::NoteId{id});
    }
    EXPECT_EQ(selection_text(eight), "n1,n2,n3,n4,n5,n6");
    EXPECT_EQ(selection_text({}), "—");

    struct Case {
        std::optional<DragState> drag;
        const char* text;
    };
    // A move shows how many notes it carries, while a resize and a timing shift name their note;
    // an empty drag reads "none".
    const Case cases[] = {
        {std::nullopt, "none"},
        {drag::Create{}, "Create"},
        {drag::Move{.ids = {score::NoteId{1}, score::NoteId{2}}}, "Move×2"},
        {drag::Resize{.id = score::NoteId{4}, .edge = ResizeEdge::Left}, "Resize n4 Left"},
        {drag::TimingShift{.note_id = score::NoteId{4}, .phone_index = 1, .orig_offset = -12},
         "Timing n4[1] off=-12"},
        {drag::Seek{}, "Seek"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drag_text(c.drag), c.text);
    }

    PianoRollLayout l;
    l.grid = foundation::Rect{ImVec2(56, 32), ImVec2(1000, 300)};
    // In Plan the readout starts 58 above the grid's bottom, 300 - 58 = 242, and in Timing 90
    // above it, 210.
    EXPECT_EQ(readout_top(l, foundation::EditorMode::Plan), 242.0f);
    EXPECT_EQ(readout_top(l, foundation::EditorMode::Timing), 210.0f);
    // With the bottom at 100, 90 above it would be 10, which is over the grid's top at 32. The
    // readout then starts 20 below the top, at 52.
    l.grid.max.y = 100.0f;
    EXPECT_EQ(readout_top(l, foundation::EditorMode::Timing), 52.0f);
}

}  // namespace
}  // namespace velmora::piano_roll
