/*
 * Checks how HeadlessWindowLoop runs a whole-window application inside the headless harness. While
 * a loop exists, the frames of the HeadlessUi go to the application; the scripted one records what
 * it receives and then acts on the fake window, so the effect of an action is looked for in a
 * following frame. Both blocks share one HeadlessUi, and each ends its loop before the next part
 * begins.
 */
#include "velmora/ui_testing/headless_window_loop.hpp"

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/foundation/ui_probe.hpp"

namespace velmora::ui_testing {
namespace {

// A whole-window application: one top-level window of its own, and what a
// test tells it to do in its next frame.
class ScriptedApp final : public platform::WindowApp {
  public:
    explicit ScriptedApp(FakePlatform& platform) : platform_(platform) {}

    void frame(const platform::FrameEvents& events) override {
        seen.push_back(events);
        display.push_back(ImGui::GetIO().DisplaySize);
        ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
        ImGui::SetNextWindowSize(ImVec2(100.0f, 50.0f));
        ImGui::Begin("scripted", nullptr, ImGuiWindowFlags_NoDecoration);
        foundation::probe_window("scripted.window");
        ImGui::End();
        if (next) {
            // next is emptied before the call, so an action runs in one frame only. It runs after
            // the events were recorded and the window drawn, so what it asks for can't show in
            // this frame's entry of seen.
            std::exchange(next, {})(platform_.window);
        }
    }

    std::function<void(FakeWindowShell&)> next;
    std::vector<platform::FrameEvents> seen;
    std::vector<ImVec2> display;

  private:
    FakePlatform& platform_;
};

TEST(HeadlessWindowLoop, ClosesScreenshotsAndSizesAsTheRunnerDoes) {
    HeadlessUi ui;
    {
        SCOPED_TRACE("the app draws its own windows, without the harness's");
        FakePlatform platform;
        ScriptedApp app(platform);
        HeadlessWindowLoop loop(ui, platform, app);
        EXPECT_EQ(loop.run(2), 2);
        const foundation::ProbedItem* window = ui.probe("scripted.window");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->rect.min.x, 10.0f);
        // The window starts at y 10 and is 50 high, so its lower edge is at 60.
        EXPECT_EQ(window->rect.max.y, 60.0f);

        SCOPED_TRACE("a screenshot asked for in a frame arrives in the next one");
        app.next = [](FakeWindowShell& w) { w.request_screenshot(); };
        ui.frame();
        EXPECT_FALSE(app.seen.back().screenshot);
        ui.frame();
        ASSERT_TRUE(app.seen.back().screenshot);
        EXPECT_EQ(app.seen.back().screenshot->width, loop.screenshot.width);
        // A third frame shows that the picture is handed over once and does not stay in the
        // events.
        ui.frame();
        EXPECT_FALSE(app.seen.back().screenshot);

        SCOPED_TRACE("a cancelled close keeps the window; the next close ends it");
        loop.request_close();
        app.next = [](FakeWindowShell& w) { w.cancel_close(); };
        ui.frame();
        EXPECT_TRUE(app.seen.back().close_requested);
        EXPECT_FALSE(loop.closed());
        app.next = [](FakeWindowShell& w) { w.close(); };
        ui.frame();
        // close() does not end the loop in the frame that calls it: the application still gets one
        // more frame, with close_requested set.
        EXPECT_FALSE(loop.closed());
        const int frames = loop.frames();
        // Ten frames are allowed but one is run, the last frame after close(). Nothing cancels the
        // close there, so the loop ends.
        EXPECT_EQ(loop.run(10), 1);
        EXPECT_TRUE(loop.closed());
        EXPECT_TRUE(app.seen.back().close_requested);
        // Once closed, a frame of the harness draws nothing of the app's.
        ui.click(ImVec2(20.0f, 20.0f));
        // The count was taken before that last frame, which accounts for the one; the click adds
        // none.
        EXPECT_EQ(loop.frames(), frames + 1);
    }
    {
        SCOPED_TRACE("a narrower display from the next frame on");
        FakePlatform platform;
        ScriptedApp app(platform);
        HeadlessWindowLoop loop(ui, platform, app);
        // Set between frames, so the very next frame must already show the new size to the
        // application.
        ui.set_display_size(ImVec2(899.0f, 600.0f));
        ui.frame();
        EXPECT_EQ(app.display.back().x, 899.0f);
        EXPECT_EQ(app.display.back().y, 600.0f);
    }
    // Without the loop the harness hosts its body in its own window again.
    ui.frame([] { foundation::probe_window("host.window"); });
    ASSERT_NE(ui.probe("host.window"), nullptr);
    EXPECT_EQ(ui.probe("host.window")->rect.max.x, ui.display_size().x);
}

}  // namespace
}  // namespace velmora::ui_testing
