// The frame's dialog windows (begin_dialog_window) in a main window smaller
// than they are: each lies inside it, no larger than it; one that is not
// resizable takes its own size again in a larger main window; a drag past an
// edge stops there.

#include <gtest/gtest.h>

#include <algorithm>

#include <imgui.h>

#include "velmora/foundation/rect.hpp"
#include "velmora/main_window/dialog_windows.hpp"
#include "velmora/shell/dialog_window.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::shell {
namespace {

using foundation::Rect;
using main_window::DialogWindowSpec;
using ui_testing::HeadlessUi;

// Frames enough for a window to fit its content and settle.
constexpr int kSettle = 4;

// One dialog window drawn every frame over a small body, its rectangle kept.
struct DialogFrame {
    explicit DialogFrame(const DialogWindowSpec& s) : spec(s) {}

    const DialogWindowSpec& spec;
    bool open = true;
    Rect rect;

    void draw() {
        if (begin_dialog_window(spec, open, false)) {
            ImGui::Dummy(ImVec2(120.0f, 80.0f));
            const ImVec2 pos = ImGui::GetWindowPos();
            const ImVec2 size = ImGui::GetWindowSize();
            rect = Rect{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
        }
        ImGui::End();
    }
};

void settle(HeadlessUi& ui) {
    for (int i = 0; i < kSettle; ++i) {
        ui.frame();
    }
}

::testing::AssertionResult inside(const Rect& window, ImVec2 display) {
    if (window.min.x >= 0.0f && window.min.y >= 0.0f && window.max.x <= display.x &&
        window.max.y <= display.y) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << window.min.x << ", " << window.min.y << ")-(" << window.max.x << ", "
           << window.max.y << ") reaches past " << display.x << " × " << display.y;
}

TEST(DialogWindow, EachLiesInsideASmallMainWindowAndASizeOfItsOwnReturns) {
    for (const DialogWindowSpec& spec : main_window::kDialogWindows) {
        if (spec.own_frame) {
            continue;
        }
        SCOPED_TRACE(spec.title_english);
        HeadlessUi ui;
        ui.set_host_window(false);
        DialogFrame dialog{spec};
        ui.set_body([&dialog] { dialog.draw(); });
        for (const ImVec2 display : {ImVec2(640.0f, 480.0f), ImVec2(500.0f, 400.0f)}) {
            ui.set_display_size(display);
            settle(ui);
            EXPECT_TRUE(inside(dialog.rect, display));
            // Its default size where the main window has room for it, else
            // the main window's.
            const main_window::DialogSize own = *spec.default_size;
            EXPECT_FLOAT_EQ(dialog.rect.width(), std::min(own.width, display.x));
            if (own.height > 0.0f) {
                EXPECT_FLOAT_EQ(dialog.rect.height(), std::min(own.height, display.y));
            }
        }
        ui.set_display_size(ImVec2(1280.0f, 800.0f));
        settle(ui);
        if (!spec.resizable) {
            EXPECT_FLOAT_EQ(dialog.rect.width(), spec.default_size->width);
            if (spec.default_size->height > 0.0f) {
                EXPECT_FLOAT_EQ(dialog.rect.height(), spec.default_size->height);
            }
        }
    }
}

TEST(DialogWindow, ADragPastTheMainWindowsEdgeStopsThere) {
    HeadlessUi ui;
    ui.set_host_window(false);
    const ImVec2 display(800.0f, 600.0f);
    ui.set_display_size(display);
    DialogFrame dialog{main_window::dialog_window(main_window::DialogWindow::Settings)};
    ui.set_body([&dialog] { dialog.draw(); });
    settle(ui);
    const ImVec2 title(dialog.rect.min.x + 40.0f, dialog.rect.min.y + 8.0f);
    ui.drag(title, ImVec2(title.x + 600.0f, title.y + 500.0f), 6, ImGuiMouseButton_Left);
    settle(ui);
    EXPECT_TRUE(inside(dialog.rect, display));
    EXPECT_FLOAT_EQ(dialog.rect.max.x, display.x);
    EXPECT_FLOAT_EQ(dialog.rect.max.y, display.y);
}

}  // namespace
}  // namespace velmora::shell
