#include <imgui.h>

#include <gtest/gtest.h>

#include "velmora/foundation/icon_button.hpp"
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
    int click_frame = -1;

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
    const int release_frame = ui.frame_count();
    ui.release();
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
    ui.advance(0.6f);
    ASSERT_TRUE(ui.probe("pointer")->hover_text.has_value());
    EXPECT_EQ(*ui.probe("pointer")->hover_text, "Pointer");

    // A tooltip of no item shows in its first frame, and only while asked.
    bool shown = true;
    ui.frame([&] {
        if (shown) {
            show_tooltip("cell", "a cell");
        }
    });
    ASSERT_NE(ui.probe("cell"), nullptr);
    EXPECT_EQ(ui.probe("cell")->hover_text, "a cell");
    shown = false;
    ui.frame();
    EXPECT_EQ(ui.probe("cell"), nullptr);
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
        EXPECT_EQ(ui.frame_count() - before, 1 + 1 + 4 + 1);
        EXPECT_EQ(a.drag_starts, 1);
        EXPECT_EQ(a.drag_stops, 1);
        EXPECT_GE(a.dragged_frames, 3);
        EXPECT_EQ(a.last_pointer.x, 250.0f);
        EXPECT_EQ(a.last_pointer.y, 170.0f);
    }
    {
        // No item for an empty rectangle, so no toolkit assertion either.
        HeadlessUi ui;
        CountedArea a;
        a.rect = Rect{ImVec2(100.0f, 100.0f), ImVec2(100.0f, 200.0f)};
        ui.frame([&] { a.draw(); });
        ui.click(ImVec2(100.0f, 150.0f));
        EXPECT_EQ(a.clicks, 0);
        EXPECT_EQ(ui.probe("area"), nullptr);
    }
}

}  // namespace
}  // namespace velmora::foundation
