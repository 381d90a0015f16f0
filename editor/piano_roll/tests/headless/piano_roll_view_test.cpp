/*
 * Runs the piano roll view headless and checks the scroll, zoom, cursor and outcome that it leaves
 * in the host. Each scene draws one frame first, because the layout is read from a drawn frame;
 * pointer and wheel calls then draw again, so the state can be read straight after them. A layout
 * stays valid while the panel keeps its size, but a mapping is rebuilt from the state after each
 * scroll or zoom.
 */
#include "velmora/piano_roll/piano_roll_view.hpp"

#include <cmath>
#include <optional>
#include <set>

#include <imgui.h>

#include <gtest/gtest.h>

#include "../note_fixture.hpp"
#include "roll_host.hpp"

#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::piano_roll {
namespace {

using testing::Host;
using testing::note;

using foundation::EditorMode;
using foundation::Rect;
using ui_testing::HeadlessUi;

TEST(PianoRollView, CentresOnceFollowsThePlayheadAndSurvivesAnEmptyArea) {
    {
        HeadlessUi ui;
        Host host;
        ui.frame([&] { host.draw(); });
        const float h = host.layout_of(ui).grid.height();
        EXPECT_EQ(h, 496.0f);
        EXPECT_TRUE(host.state.centred);
        // Content height 540 is put in the middle of the grid: 540 - 496 / 2 = 292. After the
        // panel shrinks, centring again would give 540 - 196 / 2 = 442, so the unchanged 292 below
        // proves that it happens once.
        EXPECT_EQ(host.state.scroll_y, 540.0f - h / 2.0f);
        host.height = 300.0f;
        ui.frame();
        ui.frame();
        EXPECT_EQ(host.layout_of(ui).grid.height(), 196.0f);
        EXPECT_EQ(host.state.scroll_y, 292.0f);
    }
    {
        HeadlessUi ui;
        Host host;
        host.playing = true;
        host.playhead_tick = 4800.0;
        ui.frame([&] { host.draw(); });
        for (const double tick : {4800.0, 6000.0, 9000.5}) {
            host.playhead_tick = tick;
            ui.frame();
            const PianoRollLayout l = host.layout_of(ui);
            // While playing, the view scrolls so that the playhead stays 18% of the grid's width
            // from its left edge, whatever the tick.
            const float dock = l.grid.min.x + 0.18f * l.grid.width();
            EXPECT_NEAR(Mapping::of(l.grid, host.state).x(tick), dock, 1e-3) << tick;
        }
    }
    {
        HeadlessUi ui;
        Host host;
        host.zero_width = true;
        ui.frame([&] { host.draw(); });
        ui.click(ImVec2(300.0f, 300.0f));
        ui.wheel(1.0f);
        EXPECT_EQ(ui.probe("piano_roll.area"), nullptr);
        // Even with a click and a wheel notch, a panel of no width must report nothing: no seek,
        // no edit.
        EXPECT_EQ(host.outcome, PianoRollOutcome{});
    }
}

TEST(PianoRollView, WheelZoomsAndScrollsOnlyThePanel) {
    HeadlessUi ui;
    Host host;
    ui.frame([&] { host.draw(); });
    const PianoRollLayout l = host.layout_of(ui);
    const ImVec2 pointer(l.grid.min.x + 500.0f, l.grid.min.y + 200.0f);
    ui.move(pointer);

    // Ctrl and a notch up: ×1.12 about the pointer, twice.
    const double tick = (pointer.x - l.grid.min.x + host.state.scroll_x) / host.state.px_per_tick;
    ui.key_down(ImGuiMod_Ctrl);
    float expected = 0.35f;
    for (int notch = 0; notch < 2; ++notch) {
        ui.wheel(1.0f);
        expected *= 1.12f;
        EXPECT_NEAR(host.state.px_per_tick, expected, 1e-6);
        EXPECT_NEAR(Mapping::of(l.grid, host.state).x(tick), pointer.x, 1e-3);
    }
    ui.key_up(ImGuiMod_Ctrl);

    // A plain notch scrolls 48 points, never above the top row. Down, the
    // parent could scroll too, but the panel holds the wheel.
    const float before = host.state.scroll_y;
    ui.wheel(-1.0f);
    EXPECT_EQ(host.state.scroll_y, before + 48.0f);
    EXPECT_EQ(host.parent_scroll_y, 0.0f);
    ui.wheel(1.0f);
    EXPECT_EQ(host.state.scroll_y, before);
    // Ten notches ask for 480 points, more than the 292 the view starts from, so the scroll must
    // stop at 0.
    for (int notch = 0; notch < 10; ++notch) {
        ui.wheel(1.0f);
    }
    EXPECT_EQ(host.state.scroll_y, 0.0f);
    // Shift and a notch down moves right by 2.5 × 48.
    const float scroll_x = host.state.scroll_x;
    ui.key_down(ImGuiMod_Shift);
    ui.wheel(-1.0f);
    ui.key_up(ImGuiMod_Shift);
    EXPECT_NEAR(host.state.scroll_x, scroll_x + 120.0f, 1e-3);
    // A horizontal notch counts twice.
    ui.wheel(1.0f, 0.0f);
    // Given two arguments, `wheel` takes the horizontal one first. A positive notch goes left by 2
    // × 48 = 96.
    EXPECT_NEAR(host.state.scroll_x, scroll_x + 120.0f - 96.0f, 1e-3);
    EXPECT_EQ(host.parent_scroll_y, 0.0f);

    // Below the panel the wheel is the parent's.
    const PianoRollState kept = host.state;
    ui.move(ImVec2(pointer.x, l.r.max.y + 50.0f));
    ui.wheel(-1.0f);
    EXPECT_EQ(host.state.scroll_y, kept.scroll_y);
    EXPECT_EQ(host.state.px_per_tick, kept.px_per_tick);
    EXPECT_GT(host.parent_scroll_y, 0.0f);
}

TEST(PianoRollView, TheHoverCursorNamesTheNotePart) {
    struct Case {
        const char* name;
        EditorMode mode;
        float dx;  // from the note's left
        float dy;  // from its row top
        ImGuiMouseCursor cursor;
    };
    // The note is 960 × 0.35 = 336 points wide, so 150 is well inside its body. The phone band
    // lies above the row, hence the negative `dy`. The last case repeats the body's point to show
    // that Timing gives no editing cursor.
    const Case cases[] = {
        {"left edge", EditorMode::Plan, 3.0f, 9.0f, ImGuiMouseCursor_ResizeEW},
        {"body", EditorMode::Plan, 150.0f, 9.0f, ImGuiMouseCursor_Hand},
        {"phone band", EditorMode::Plan, 150.0f, -7.0f, ImGuiMouseCursor_Arrow},
        {"timing", EditorMode::Timing, 150.0f, 9.0f, ImGuiMouseCursor_Arrow},
    };
    for (const Case& c : cases) {
        HeadlessUi ui;
        Host host;
        host.mode = c.mode;
        host.document.notes = {note(1, 0, 960, 60)};
        ui.frame([&] { host.draw(); });
        const PianoRollLayout l = host.layout_of(ui);
        const Mapping map = Mapping::of(l.grid, host.state);
        ui.move(ImVec2(map.x(0.0) + c.dx, map.key_top(60) + c.dy));
        EXPECT_EQ(ImGui::GetMouseCursor(), c.cursor) << c.name;
    }
}

}  // namespace
}  // namespace velmora::piano_roll
