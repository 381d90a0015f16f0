/*
 * Feeds simulated pointer input to a headless UI and checks what buttons, tooltips and sensed
 * areas report. CountedButton and CountedArea are drawn from the frame body and add up the
 * responses of each frame, so an event reported in a single frame is not lost and one reported
 * twice shows. Most tests first run a frame to put the item on screen, then let the input helpers
 * run further frames with the same body.
 */
#include <imgui.h>

#include <gtest/gtest.h>

#include <string>

#include "velmora/foundation/icon_button.hpp"
#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/sense_area.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::foundation {
namespace {

using ui_testing::HeadlessUi;

// A probed button whose clicks are counted per frame.
struct CountedButton {
    Response last;
    int clicks = 0;
    int secondary_clicks = 0;
    // Stays -1 until a click is reported, which tells "no click yet" from a frame number.
    int click_frame = -1;

    // The position is fixed so that tests can aim at it. The button is 32 by 28, so it reaches
    // from (100, 100) to (132, 128) and its centre is (116, 114).
    void draw(const HeadlessUi& ui) {
        ImGui::SetCursorScreenPos(ImVec2(100.0f, 100.0f));
        last = icon_btn_selected(kIconCursor, false, "Pointer");
        probe_item("pointer");
        if (last.clicked) {
            ++clicks;
            click_frame = ui.frame_count();
        }
        secondary_clicks += last.secondary_clicked ? 1 : 0;
    }
};

TEST(Interaction, ClickReportsOnceOnTheReleaseFrame) {
    HeadlessUi ui;
    CountedButton b;
    ui.frame([&] { b.draw(ui); });
    ui.move(ImVec2(116.0f, 114.0f));
    ui.press();
    EXPECT_EQ(b.clicks, 0);
    // Read before the release: the body sees this same number while the release frame is drawn, so
    // comparing it with click_frame pins the click to that frame and not a later one.
    const int release_frame = ui.frame_count();
    ui.release();
    // One more frame without input shows that the click is not reported again.
    ui.frame();
    EXPECT_EQ(b.clicks, 1);
    EXPECT_EQ(b.click_frame, release_frame);
    EXPECT_EQ(b.secondary_clicks, 0);
}

TEST(Interaction, TravelBeyondEightPointsIsNoClick) {
    struct Case {
        float travel;
        int clicks;
    };
    // From x 104 the pointer ends at 112 or 113. Both lie inside the button, which reaches to 132,
    // so the travel alone decides and not leaving the button. The limit itself, 8, still counts as
    // a click.
    for (const Case c : {Case{8.0f, 1}, Case{9.0f, 0}}) {
        HeadlessUi ui;
        CountedButton b;
        ui.frame([&] { b.draw(ui); });
        ui.drag(ImVec2(104.0f, 114.0f), ImVec2(104.0f + c.travel, 114.0f));
        EXPECT_EQ(b.clicks, c.clicks) << c.travel;
    }
}

TEST(Interaction, HoverTextIsRecordedAfterTheTooltipDelay) {
    HeadlessUi ui;
    CountedButton b;
    ui.frame([&] { b.draw(ui); });
    ui.move(ImVec2(116.0f, 114.0f));
    ASSERT_NE(ui.probe("pointer"), nullptr);
    EXPECT_FALSE(ui.probe("pointer")->hover_text.has_value());
    // The probe has no hover text in the frame where the pointer arrives; 0.6 s of further frames
    // outlasts the tooltip delay.
    ui.advance(0.6f);
    ASSERT_TRUE(ui.probe("pointer")->hover_text.has_value());
    EXPECT_EQ(*ui.probe("pointer")->hover_text, "Pointer");

    // A tooltip of no item shows in its first frame, and only while asked.
    bool shown = true;
    // The flag is captured by reference, so clearing it later changes what this same body draws in
    // the next frame.
    ui.frame([&] {
        if (shown) {
            show_tooltip("cell", "a cell");
        }
    });
    ASSERT_NE(ui.probe("cell"), nullptr);
    EXPECT_EQ(ui.probe("cell")->hover_text, "a cell");
    shown = false;
    ui.frame();
    // A probe lasts for the frame that made it, so a tooltip that is no longer drawn leaves none
    // behind.
    EXPECT_EQ(ui.probe("cell"), nullptr);
}

// However long a hover text and however small the main window, its tooltip
// lies within the window, the text broken into lines there.
TEST(Interaction, AHoverTextWrapsWithinTheMainWindow) {
    const std::string text =
        "Saved /home/singer/Projects/Đêm thánh vô cùng — alto and soprano with the whole "
        "choir/final take.velmora; Voice 1, Voice 2 have no render source: no installed "
        "language module for vi";
    // The same text fits on one line in a window 1280 wide but has to break in one 500 wide.
    const struct {
        ImVec2 size;
        bool wraps;
    } cases[] = {{ImVec2(1280.0f, 800.0f), false}, {ImVec2(500.0f, 400.0f), true}};
    for (const auto& [size, wraps] : cases) {
        SCOPED_TRACE(::testing::Message() << size.x << " x " << size.y);
        HeadlessUi ui;
        ui.set_display_size(size);
        // The pointer near the right edge, where a tooltip would run off.
        ui.move(ImVec2(size.x - 20.0f, 100.0f));
        ui.frame([&] { show_tooltip("cell", text); });
        // ImGui sizes a self-fitting window from the contents of the frame before, so the checks
        // read the second frame, when the layout has settled.
        ui.frame();
        const ProbedItem* tip = ui.probe("cell");
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->hover_text, text);
        EXPECT_GE(tip->rect.min.x, 0.0f);
        EXPECT_LE(tip->rect.max.x, size.x);
        const auto texts = ui.recorder().all<Text>();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, text);
        EXPECT_GE(texts[0].rect.min.x, tip->rect.min.x);
        EXPECT_LE(texts[0].rect.max.x, tip->rect.max.x);
        // One line is 1 line height and two are 2, so 1.5 separates them without depending on
        // exact rounding.
        EXPECT_EQ(texts[0].rect.height() > 1.5f * ImGui::GetTextLineHeight(), wraps);
    }
}

TEST(Interaction, SecondaryClickSetsOnlySecondaryClicked) {
    HeadlessUi ui;
    CountedButton b;
    ui.frame([&] { b.draw(ui); });
    ui.click(ImVec2(116.0f, 114.0f), ImGuiMouseButton_Right);
    EXPECT_EQ(b.secondary_clicks, 1);
    EXPECT_EQ(b.clicks, 0);
}

// An area sensed through ImGui counts what it reported over the frames.
struct CountedArea {
    Rect rect{ImVec2(100.0f, 100.0f), ImVec2(300.0f, 200.0f)};
    int clicks = 0;
    int double_clicks = 0;
    int drag_starts = 0;
    int drag_stops = 0;
    int dragged_frames = 0;
    ImVec2 press_pos{};
    ImVec2 last_pointer{};

    // The flags hold for the frame that reports them, so adding them up frame by frame counts
    // events. The positions are overwritten instead: after a drag they hold its press point and
    // the last pointer position it reported.
    void draw() {
        const PointerResponse r = sense_area("area", rect);
        clicks += r.clicked ? 1 : 0;
        double_clicks += r.double_clicked ? 1 : 0;
        drag_starts += r.drag_started ? 1 : 0;
        drag_stops += r.drag_stopped ? 1 : 0;
        if (r.dragged) {
            ++dragged_frames;
            last_pointer = r.pointer_pos;
        }
        if (r.pressed) {
            press_pos = r.press_pos;
        }
    }
};

TEST(Interaction, SenseAreaReportsClicksDoubleClicksAndDrags) {
    {
        HeadlessUi ui;
        CountedArea a;
        ui.frame([&] { a.draw(); });
        ui.click(ImVec2(150.0f, 150.0f));
        ui.click(ImVec2(150.0f, 150.0f));
        // The second click counts twice over, as a click and as a double click. That gives 2 and
        // 1, not 1 and 1.
        EXPECT_EQ(a.clicks, 2);
        EXPECT_EQ(a.double_clicks, 1);
        ASSERT_NE(ui.probe("area"), nullptr);
        EXPECT_EQ(ui.probe("area")->rect.min.x, 100.0f);
    }
    {
        HeadlessUi ui;
        CountedArea a;
        ui.frame([&] { a.draw(); });
        // The drag leaves the area and ends outside it.
        ui.drag(ImVec2(150.0f, 150.0f), ImVec2(400.0f, 150.0f));
        EXPECT_EQ(a.clicks, 0);
        // The pointer ends at x 400, past the area's right edge at 300. The drag still stops
        // exactly once, on the release, and the press point stays where it began.
        EXPECT_EQ(a.drag_starts, 1);
        EXPECT_EQ(a.drag_stops, 1);
        EXPECT_EQ(a.press_pos.x, 150.0f);
    }
    {
        // A stepped drag moves along the line, one frame a step.
        HeadlessUi ui;
        CountedArea a;
        ui.frame([&] { a.draw(); });
        const int before = ui.frame_count();
        ui.drag(ImVec2(150.0f, 150.0f), ImVec2(250.0f, 170.0f), 4, ImGuiMouseButton_Left);
        // Seven frames: one to reach the start, one to press, four steps and one to release.
        EXPECT_EQ(ui.frame_count() - before, 1 + 1 + 4 + 1);
        EXPECT_EQ(a.drag_starts, 1);
        EXPECT_EQ(a.drag_stops, 1);
        EXPECT_GE(a.dragged_frames, 3);
        // The last dragged position is the end point itself, so the final step is not lost when
        // the button goes up.
        EXPECT_EQ(a.last_pointer.x, 250.0f);
        EXPECT_EQ(a.last_pointer.y, 170.0f);
    }
    {
        // No item for an empty rectangle, so no toolkit assertion either.
        HeadlessUi ui;
        CountedArea a;
        // Width 0 with height 100: one empty side is enough to make the rectangle empty. The click
        // below lands right on its edge.
        a.rect = Rect{ImVec2(100.0f, 100.0f), ImVec2(100.0f, 200.0f)};
        ui.frame([&] { a.draw(); });
        ui.click(ImVec2(100.0f, 150.0f));
        EXPECT_EQ(a.clicks, 0);
        EXPECT_EQ(ui.probe("area"), nullptr);
    }
}

}  // namespace
}  // namespace velmora::foundation
