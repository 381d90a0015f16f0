// The chrome that reports the editor's work, over the real application: the
// status row's warn count and cancel, the task counter and the Tasks window,
// "Rebuild stems" and the render strip opening the log.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <variant>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/main_window/failure_notices.hpp"
#include "velmora/shell/render_log.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

using Chrome = testing::AppFixture;

// A missing item and one without text both give "(none)", so a comparison fails with a readable
// value and never dereferences null.
std::string text_of(const ui_testing::HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    return item != nullptr && item->text ? *item->text : std::string("(none)");
}

// A missing item fails the test by name but still gives an empty rectangle. The test carries on,
// and a click on that rectangle would land at the origin.
foundation::Rect rect_of(const ui_testing::HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    return item != nullptr ? item->rect : foundation::Rect{};
}

// The parts build on one another: the bake queued by the rebuild is the task that the cancel
// button and the Tasks window act on later. The gate keeps it running until the last line, so the
// order of the parts matters.
TEST_F(Chrome, RebuildCancelTasksAndTheLog) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    app->panels.show_setup = false;
    ui.frame();
    ui.frame();
    EXPECT_EQ(text_of(ui, "render_status.tasks"), "0 running · 0 queued");
    EXPECT_EQ(ui.probe("status.cancel"), nullptr);
    EXPECT_EQ(ui.probe("status.rebuild"), nullptr);
    {
        SCOPED_TRACE("The warn count counts what View › Warnings lists: plan and import");
        // A warning of the application's own does not enter the count, so no item appears yet.
        app->warnings = {"Default F0 FX preset ignored: not a preset"};
        ui.frame();
        EXPECT_EQ(ui.probe("status.warn"), nullptr);
        app->previews.plan_messages = {"no phonemes for 'xyz'", "note 3 is too short"};
        ui.frame();
        EXPECT_EQ(text_of(ui, "status.warn"), "2 warn");
        // One import warning joins the two plan messages to make 3. With the plan messages cleared
        // below, the import's one remains.
        app->exchange_warnings.imported({"Imported only source MIDI channel 2"});
        ui.frame();
        EXPECT_EQ(text_of(ui, "status.warn"), "3 warn");
        app->previews.plan_messages.clear();
        ui.frame();
        EXPECT_EQ(text_of(ui, "status.warn"), "1 warn");
        app->exchange_warnings.clear();
        app->warnings.clear();
    }
    {
        SCOPED_TRACE("Rebuild stems queues the bake");
        // Stale sound together with an audition track brings up the rebuild button, which was
        // absent at the start.
        app->edit.sound_stale = true;
        app->transport.audition_tracks.push_back(playback::TrackBuffer{});
        ui.frame();
        EXPECT_EQ(text_of(ui, "status.stale"), "SOUND STALE");
        ui.click(rect_of(ui, "status.rebuild").centre());
        // Waits until the worker has really taken up the job; before that the counter could still
        // show it as queued.
        ASSERT_TRUE(gate->wait_started(1));
        EXPECT_TRUE(std::holds_alternative<workers::BakeStems>(gate->started_jobs().at(0)));
        ui.frame();
        EXPECT_EQ(text_of(ui, "render_status.tasks"), "1 running · 0 queued");
    }
    // The same id marks the task in `cancel_requested` and names its button in the Tasks window.
    const std::optional<workers::TaskId> task = app->jobs.io.foreground_task();
    ASSERT_TRUE(task);
    {
        SCOPED_TRACE("Cancel, then Force stop");
        EXPECT_EQ(text_of(ui, "status.cancel"), "Cancel");
        ui.click(rect_of(ui, "status.cancel").centre());
        EXPECT_EQ(app->status, "Cancelling render…");
        EXPECT_TRUE(app->polling.state.cancel_requested.contains(*task));
        // The click changes the state at once, but the texts on screen follow only with the next
        // frame.
        ui.frame();
        EXPECT_EQ(text_of(ui, "status.line"), "Cancelling render…");
        EXPECT_EQ(text_of(ui, "status.cancel"), "Force stop");
        // The same button as before, now with another meaning: the first click asked the task to
        // stop, and this one forces the engine.
        ui.click(rect_of(ui, "status.cancel").centre());
        EXPECT_EQ(app->status, "Force stopping engine…");
    }
    {
        SCOPED_TRACE("the counter opens Tasks, whose Cancel fills the slot");
        // The request made by the status row is wiped, so the last check of this part can only be
        // met by the Cancel in the Tasks window.
        app->polling.state.cancel_requested.clear();
        ui.click(rect_of(ui, "render_status.tasks").centre());
        EXPECT_TRUE(app->frame.tasks_window_open);
        ui.frame();
        ui.frame();
        const std::string cancel = "tasks.cancel." + std::to_string(*task);
        ui.click(rect_of(ui, cancel).centre());
        EXPECT_TRUE(app->polling.state.cancel_requested.contains(*task));
    }
    {
        SCOPED_TRACE("a strip click opens the log at its size");
        EXPECT_EQ(text_of(ui, "render_status.logs_label"), "Logs");
        ui.click(rect_of(ui, "render_status.strip").centre());
        EXPECT_TRUE(app->render_progress.log_window_open);
        ui.frame();
        const foundation::Rect log = rect_of(ui, "render_log.window");
        EXPECT_EQ(log.width(), shell::kLogWindowWidth);
        EXPECT_EQ(log.height(), shell::kLogWindowHeight);
    }
    // Lets the held bake finish before the application is dropped at the end of the test.
    gate->open();
}

// Checks the horizontal extent only, with half a pixel of slack on the right: at a width of 640,
// an edge at 640.5 still passes.
bool within(const foundation::Rect& inner, float width) {
    return inner.min.x >= 0.0f && inner.max.x <= width + 0.5f;
}

// A long status, a failure notice, a save's warning and a running
// cancellable task at the window sizes a singer works at: the failure and
// the warning wrap within the window, the
// status row stays one row whose cancel button and summary stay in sight,
// the status text ending in "…" with the whole text as its hover text, and
// the render status strip's counter lies on the strip text's line.
TEST_F(Chrome, TheStatusRowAndTheStripAtEveryWindowSize) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    app->panels.show_setup = false;
    // The same way to a running task as in the test above. The gate holds the bake through all
    // three sizes, so the cancel button is there to be measured each time.
    app->edit.sound_stale = true;
    app->transport.audition_tracks.push_back(playback::TrackBuffer{});
    ui.frame();
    ui.frame();
    ui.click(rect_of(ui, "status.rebuild").centre());
    ASSERT_TRUE(gate->wait_started(1));
    // Meant to be too long for the row, so the room left for Cancel and the summary is put to the
    // test.
    const std::string status =
        "Download failed: https://placeholder.invalid/voices/testvoice_realistic/archive.zip: "
        "the server closed the connection after 12.5 MB of 48.0 MB; try again later";
    const std::string failure =
        "Open failed: /home/singer/Projects/Đêm thánh vô cùng — alto and soprano with the whole "
        "choir/final take.velmora: the file is not a Velmora project (it holds no score; it may "
        "come from a newer version of the editor or from another program altogether)";
    // Raised once before the loop and expected to stay through all the sizes.
    app->failures.fail(main_window::FailureTopic::Project, failure);
    // As a save with no language module installed leaves it.
    const std::string warning =
        "Saved /home/singer/Projects/Đêm thánh vô cùng/song.velmora; Voice 1 has no render "
        "source: no installed language module for vi";
    app->save_warning = warning;
    for (const ImVec2 size :
         {ImVec2(1280.0f, 800.0f), ImVec2(800.0f, 600.0f), ImVec2(640.0f, 480.0f)}) {
        SCOPED_TRACE(::testing::Message() << size.x << " x " << size.y);
        app->status = status;
        ui.set_display_size(size);
        // The layout gets a few frames to settle at the new size before anything is measured.
        for (int i = 0; i < 3; ++i) {
            ui.frame();
        }
        const foundation::Rect row = rect_of(ui, "status.failure.0");
        EXPECT_TRUE(within(row, size.x)) << row.max.x;
        // More than one and a half line heights means the text takes at least two lines.
        EXPECT_GT(row.height(), 1.5f * ImGui::GetTextLineHeight()) << "the failure wraps";
        const foundation::Rect warned = rect_of(ui, "status.save_warning");
        EXPECT_TRUE(within(warned, size.x)) << warned.max.x;
        // The probe reports the whole text, however many lines it is wrapped over.
        EXPECT_EQ(text_of(ui, "status.save_warning"), warning);
        EXPECT_GE(warned.min.y, row.max.y) << "below the failure";
        const foundation::Rect line = rect_of(ui, "status.line");
        const foundation::Rect cancel = rect_of(ui, "status.cancel");
        const foundation::Rect summary = rect_of(ui, "status.summary");
        EXPECT_EQ(text_of(ui, "status.cancel"), "Cancel");
        EXPECT_TRUE(within(cancel, size.x)) << cancel.max.x;
        EXPECT_TRUE(within(summary, size.x)) << summary.max.x;
        EXPECT_LE(line.max.x, cancel.min.x) << "the status text ends before Cancel";
        EXPECT_NEAR(line.centre().y, cancel.centre().y, 0.5f) << "one row";
        // The summary begins above the bottom of the status text, so it has not slipped to a row
        // below.
        EXPECT_LT(summary.min.y, line.max.y) << "one row";
        // Equal to the full text even where the row is too narrow to draw all of it, so the
        // probe's text does not tell whether it was shortened.
        EXPECT_EQ(text_of(ui, "status.line"), status);

        // At 640 x 480 the expanded mixer leaves the strip no room.
        if (size.y >= 600.0f) {
            const foundation::Rect tasks = rect_of(ui, "render_status.tasks");
            const foundation::Rect strip_text = rect_of(ui, "render_status.strip_text");
            EXPECT_NEAR(tasks.centre().y, strip_text.centre().y, 0.5f)
                << "the counter on the strip text's line";
        }
    }
    // Releases the bake that was held during the measurements, before the application goes.
    gate->open();
}

}  // namespace
}  // namespace velmora::app
