// The ruler: seeking by click and drag, Ctrl-click anchors and the
// tempo-anchor menu, driven one button change per frame.

#include <optional>
#include <vector>

#include <imgui.h>

#include <gtest/gtest.h>

#include "../note_fixture.hpp"
#include "roll_host.hpp"

#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/seek.hpp"
#include "velmora/piano_roll/tempo_anchor.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::piano_roll {
namespace {

using language::TempoPoint;
using testing::Host;
using testing::note;
using ui_testing::HeadlessUi;

// A roll with three notes and a given tempo map, already drawn once. The layout and mapping are
// taken from that first frame and not refreshed, so points from at() hold only while scroll and
// zoom stay as they were.
struct Ruler {
    HeadlessUi ui;
    Host host;
    PianoRollLayout l;
    Mapping map;

    // The document is filled before the first frame, and the layout is read after it, because
    // layout_of needs a probed rectangle. The frame function captures this and runs again in later
    // frames, so a Ruler has to stay where it was built.
    explicit Ruler(std::vector<TempoPoint> tempo = {{0, 120.0}}) {
        host.document.notes = {note(1, 0, 480), note(2, 1920, 2400), note(3, 3000, 3480)};
        host.document.tempo_map = std::move(tempo);
        ui.frame([this] { host.draw(); });
        l = host.layout_of(ui);
        map = Mapping::of(l.grid, host.state);
    }
    // A point on the ruler at a tick.
    ImVec2 at(double tick, float dx = 0.0f) const {
        // The height is fixed at 16 points below the ruler's top; dx shifts the point in screen
        // points, whatever the zoom, which lets a test measure distances from a marker.
        return ImVec2(map.x(tick) + dx, l.ruler.min.y + 16.0f);
    }
    double seek_of(float x) const {
        // Computes the expected seek from the live scroll and zoom, docking to eighths and to
        // notes. The tests compare the view's outcome with it, so these arguments have to match
        // what the view uses.
        return seek_tick_at(x, l.grid.min.x, host.state.scroll_x, host.state.px_per_tick,
                            host.document, score::Quantize::Eighth,
                            settings::SeekDockMode::GridAndNotes, 10.0f);
    }
    // The docked position passed through clicked_tick, as the ruler reports it on a plain click
    // and during a drag.
    double tick_of(float x) const { return clicked_tick(seek_of(x)); }
    const foundation::ProbedItem* probe(const char* name) const { return ui.probe(name); }
    // Opens the menu with a secondary click at `p`.
    void open_menu(ImVec2 p) {
        ui.click(p, ImGuiMouseButton_Right);
        // One more frame after the click, so that the menu has been drawn and its items can be
        // probed.
        ui.frame();
    }
};

// Covers a drag, a single click and a ruler blocked by the lyric editor, each with a fresh Ruler
// so that no drag or menu carries over.
TEST(PianoRollRuler, ClicksAndDragsSeek) {
    {
        Ruler r;
        const ImVec2 from = r.at(500.0);
        r.ui.move(from);
        r.ui.press();
        // Five moves of 20 points, ending 100 points right of the press. The seek is checked on
        // each one, since the playhead has to follow the drag and not wait for the release.
        for (int step = 1; step <= 5; ++step) {
            const ImVec2 p(from.x + 20.0f * static_cast<float>(step), from.y);
            r.ui.move(p);
            ASSERT_TRUE(r.host.outcome.seek.has_value()) << step;
            EXPECT_EQ(*r.host.outcome.seek, r.tick_of(p.x)) << step;
        }
        EXPECT_TRUE(std::holds_alternative<drag::Seek>(*r.host.state.drag));
        // Held without moving, it still seeks; then below the ruler too.
        r.ui.frame();
        EXPECT_TRUE(r.host.outcome.seek.has_value());
        // The pointer is now in the grid. The drag began on the ruler, so it goes on seeking by x
        // alone.
        const ImVec2 below(from.x + 150.0f, r.l.grid.min.y + 100.0f);
        r.ui.move(below);
        EXPECT_EQ(*r.host.outcome.seek, r.tick_of(below.x));
        r.ui.release();
        ASSERT_TRUE(r.host.outcome.seek.has_value());
        // The release is compared with the docked position itself, while the frames before it are
        // compared with its clicked_tick.
        EXPECT_EQ(*r.host.outcome.seek, r.seek_of(below.x));
        EXPECT_FALSE(r.host.state.drag.has_value());
    }
    {
        Ruler r;
        const ImVec2 p = r.at(1000.0);
        r.ui.click(p);
        ASSERT_TRUE(r.host.outcome.seek.has_value());
        EXPECT_EQ(*r.host.outcome.seek, r.tick_of(p.x));
        // Seeking moves the playhead only and must not count as a document edit.
        EXPECT_FALSE(r.host.outcome.changed);
    }
    {
        // With the inline editor open the ruler does nothing.
        Ruler r;
        r.host.lyric_editor.target = score::NoteId{2};
        r.host.state.lyric_focus_grace = 255;  // no click commits it meanwhile
        // A copy to compare against, as a Ctrl-click that got through would add a point to the
        // map.
        const std::vector<TempoPoint> before = r.host.document.tempo_map;
        r.ui.click(r.at(1000.0));
        EXPECT_FALSE(r.host.outcome.seek.has_value());
        r.ui.key_down(ImGuiMod_Ctrl);
        r.ui.click(r.at(1000.0));
        r.ui.key_up(ImGuiMod_Ctrl);
        r.ui.click(r.at(1000.0), ImGuiMouseButton_Right);
        r.ui.frame();
        EXPECT_EQ(r.probe("piano_roll.tempo_menu"), nullptr);
        EXPECT_EQ(r.host.document.tempo_map, before);
        r.host.lyric_editor.target.reset();
    }
}

// The click lands after tick 960, where 90 BPM is in effect, so the new point repeats 90 and the
// timing of the notes must not move.
TEST(PianoRollRuler, CtrlClickAddsTheTempoInEffectAndKeepsTheNotesInTime) {
    Ruler r({{0, 120.0}, {960, 90.0}});
    // Start and end times in note order, two per note; the checks below walk them with one running
    // index in the same order.
    std::vector<double> seconds;
    for (const score::Note& n : r.host.document.notes) {
        seconds.push_back(r.host.document.tick_to_seconds(n.start_tick));
        seconds.push_back(r.host.document.tick_to_seconds(n.end_tick));
    }
    const ImVec2 p = r.at(2500.0);
    const double t = r.tick_of(p.x);
    r.ui.key_down(ImGuiMod_Ctrl);
    r.ui.click(p);
    EXPECT_TRUE(r.host.outcome.changed);
    ASSERT_TRUE(r.host.outcome.seek.has_value());
    EXPECT_EQ(*r.host.outcome.seek, t);
    r.ui.key_up(ImGuiMod_Ctrl);
    const std::vector<TempoPoint> want{
        {0, 120.0}, {960, 90.0}, {static_cast<std::uint32_t>(t), 90.0}};
    EXPECT_EQ(r.host.document.tempo_map, want);
    // Half a tick in seconds at 90 BPM and 480 ticks per quarter: a tick lasts 60 / 43200, about
    // 0.00139 s, so the tolerance is about 0.00069 s. That is the most a time can shift when it is
    // rounded to a whole tick.
    const double half_tick = 0.5 * 60.0 / (90.0 * 480.0);
    std::size_t i = 0;
    for (const score::Note& n : r.host.document.notes) {
        EXPECT_NEAR(r.host.document.tick_to_seconds(n.start_tick), seconds[i++], half_tick);
        EXPECT_NEAR(r.host.document.tick_to_seconds(n.end_tick), seconds[i++], half_tick);
    }
}

// Each block opens the menu near a marker and checks which items it offers, then what one of them
// does to the tempo map and the outcome.
TEST(PianoRollRuler, TheTempoAnchorMenu) {
    {
        // 27 points from the marker it is found; at 28 the menu offers to add.
        Ruler r({{0, 120.0}, {960, 90.0}});
        r.open_menu(r.at(960.0, 27.0f));
        const foundation::ProbedItem* menu = r.probe("piano_roll.tempo_menu");
        ASSERT_NE(menu, nullptr);
        EXPECT_GE(menu->rect.width(), 260.0f);
        EXPECT_NE(r.probe("piano_roll.tempo_menu.update_anchor"), nullptr);
        EXPECT_NE(r.probe("piano_roll.tempo_menu.remove_anchor"), nullptr);
        // The probe holds that an anchor was found, its own tick 960, and the tick under the
        // click, which differs because the click was 27 points to the right.
        EXPECT_EQ(r.host.state.tempo_anchor_probe,
                  (TempoAnchorProbe{true, 960, clicked_tick(r.seek_of(r.at(960.0, 27.0f).x))}));
        // A click elsewhere closes it; at 28 points the menu offers to add.
        r.ui.click(ImVec2(r.l.grid.min.x + 500.0f, r.l.lanes.min.y + 30.0f));
        EXPECT_EQ(r.probe("piano_roll.tempo_menu"), nullptr);
        r.open_menu(r.at(960.0, 28.0f));
        EXPECT_NE(r.probe("piano_roll.tempo_menu.add_anchor"), nullptr);
        EXPECT_EQ(r.probe("piano_roll.tempo_menu.update_anchor"), nullptr);
        EXPECT_EQ(r.probe("piano_roll.tempo_menu.remove_anchor"), nullptr);
        // Adding closes the menu and adds the tempo in effect at the click.
        const std::uint32_t t = r.host.state.tempo_anchor_probe->clicked_tick;
        r.ui.click(r.probe("piano_roll.tempo_menu.add_anchor")->rect.centre());
        EXPECT_TRUE(r.host.outcome.changed);
        // The frame that takes the click may still have drawn the menu; the next one shows whether
        // it closed.
        r.ui.frame();
        EXPECT_EQ(r.probe("piano_roll.tempo_menu"), nullptr);
        // The new point is last because the click was right of 960, and it takes the 90 BPM in
        // effect there.
        EXPECT_EQ(r.host.document.tempo_map.back(), (TempoPoint{t, 90.0}));
    }
    {
        // On the anchor at tick 0: no Remove; Edit asks for the dialog.
        Ruler r({{0, 120.0}, {960, 90.0}});
        r.open_menu(r.at(0.0, 5.0f));
        EXPECT_NE(r.probe("piano_roll.tempo_menu.update_anchor"), nullptr);
        EXPECT_EQ(r.probe("piano_roll.tempo_menu.remove_anchor"), nullptr);
        r.ui.click(r.probe("piano_roll.tempo_menu.edit_anchor")->rect.centre());
        // The request carries the anchor's tick and present tempo. Asking for the dialog edits
        // nothing, so no change is reported.
        EXPECT_EQ(r.host.outcome.tempo_dialog, (TempoDialogRequest{0, 120.0}));
        EXPECT_FALSE(r.host.outcome.changed);
        r.ui.frame();
        EXPECT_EQ(r.probe("piano_roll.tempo_menu"), nullptr);
    }
    {
        // Update and Remove each close the menu and report a change.
        Ruler r({{0, 120.0}, {960, 90.0}});
        // Ten points to the left: the reach of a marker extends to both sides.
        r.open_menu(r.at(960.0, -10.0f));
        r.ui.click(r.probe("piano_roll.tempo_menu.update_anchor")->rect.centre());
        EXPECT_TRUE(r.host.outcome.changed);
        r.ui.frame();
        EXPECT_EQ(r.probe("piano_roll.tempo_menu"), nullptr);
        // Update on an anchor that already has the tempo in effect leaves the map equal, yet the
        // outcome still reports a change.
        EXPECT_EQ(r.host.document.tempo_map, (std::vector<TempoPoint>{{0, 120.0}, {960, 90.0}}));
        r.open_menu(r.at(960.0, -10.0f));
        r.ui.click(r.probe("piano_roll.tempo_menu.remove_anchor")->rect.centre());
        EXPECT_TRUE(r.host.outcome.changed);
        r.ui.frame();
        EXPECT_EQ(r.probe("piano_roll.tempo_menu"), nullptr);
        EXPECT_EQ(r.host.document.tempo_map, (std::vector<TempoPoint>{{0, 120.0}}));
    }
}

}  // namespace
}  // namespace velmora::piano_roll
