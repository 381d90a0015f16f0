// The title bar and the unsaved-changes guard of the real application over
// the fakes, as the window runs them, one button change per frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../app_fixture.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/shell/title_bar_layout.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::app {
namespace {

using app_state::ShellAction;

// The application as the window runs it; notes whether Escape was still
// seen after the frame.
class AppFrame final : public platform::WindowApp {
  public:
    // Keeps only a reference, so the application has to outlive this object. The tests create the
    // application first and this wrapper later, so the wrapper is destroyed before it.
    explicit AppFrame(VelmoraApp& app) : app_(app) {}
    void frame(const platform::FrameEvents& events) override {
        app_.ui(events, report);
        // Asked after ui() has run, so a key press the modal has claimed no longer shows up here.
        // The false argument turns key repeat off: a held key reads as pressed only in the frame
        // it goes down, and the next frame overwrites the flag.
        escape_seen_after = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    }
    std::ostringstream report;
    bool escape_seen_after = false;

  private:
    VelmoraApp& app_;
};

class Guard : public testing::AppFixture {
  protected:
    // Marks the document unsaved by a real edit step instead of setting edit.unsaved by hand. The
    // id comes from doc.next_id and advances it, so repeated calls on one document add notes with
    // different ids.
    static void mark(VelmoraApp& app) {
        testing::edit_step(app, [](score::ScoreDocument& doc) {
            doc.notes.push_back(testing::note_on(0, doc.next_id++, 0, 480));
        });
    }

    // A missing probe is a non-fatal failure, so the test goes on. The point returned then lies
    // left of and above the window's origin, where a following click should hit no control.
    static ImVec2 centre(const ui_testing::HeadlessUi& ui, std::string_view name) {
        const foundation::ProbedItem* item = ui.probe(name);
        EXPECT_NE(item, nullptr) << name;
        return item != nullptr ? item->rect.centre() : ImVec2(-100.0f, -100.0f);
    }

    // Compares the whole recorded string, so a label has to be painted in one piece and match to
    // the last character, including the ellipsis in the Saving text.
    static bool painted_text(const ui_testing::HeadlessUi& ui, std::string_view text) {
        return std::ranges::any_of(ui.recorder().all<foundation::Text>(),
                                   [&](const foundation::Text& t) { return t.text == text; });
    }

    // Counts exact matches, arguments included, so "move_by 20 10" and "move_by 5 -3" are counted
    // apart. The tests never clear the list: expected counts are totals since the fixture began,
    // or are compared with a count taken earlier.
    int commands(std::string_view command) const {
        return static_cast<int>(std::ranges::count(platform.window.commands, command));
    }

    static bool any_titlebar_probe(const ui_testing::HeadlessUi& ui) {
        return std::ranges::any_of(ui.probes().items(), [](const auto& item) {
            return item.first.starts_with("titlebar.");
        });
    }
};

TEST_F(Guard, GuardTitleBarCloseCancelAndDiscard) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    // Probes exist only once a frame has drawn their items, so one frame has to run before the
    // first lookup.
    ui.frame();
    {
        SCOPED_TRACE("the title bar is up and nothing is asked");
        EXPECT_NE(ui.probe("panel.velmora_csd"), nullptr);
        EXPECT_EQ(ui.probe("panel.velmora_csd")->rect.height(), shell::kTitleBarHeight);
        EXPECT_EQ(ui.probe("guard.modal"), nullptr);
    }
    mark(*app);
    {
        SCOPED_TRACE("the close button with unsaved edits asks the Quit question");
        ui.click(centre(ui, "titlebar.close"));
        // The click sets the pending action; this further frame gives the modal time to be drawn,
        // so that its probes and texts can be read.
        ui.frame();
        EXPECT_EQ(app->pending_action, ShellAction::Quit);
        ASSERT_NE(ui.probe("guard.modal"), nullptr);
        EXPECT_TRUE(painted_text(ui, "Quitting will discard the current project."));
        EXPECT_TRUE(painted_text(ui, "Unsaved changes"));
        // Its buttons keep the modal's margin from its frame.
        const foundation::Rect modal = ui.probe("guard.modal")->rect;
        // Taken from a default theme, with half a point allowed for rounding. Only the left, right
        // and bottom gaps are measured, since the buttons do not border the modal's top.
        const float margin = foundation::Theme{}.modal_padding;
        for (const char* button : {"guard.save", "guard.discard", "guard.cancel"}) {
            ASSERT_NE(ui.probe(button), nullptr) << button;
            const foundation::Rect r = ui.probe(button)->rect;
            EXPECT_GE(r.min.x - modal.min.x, margin - 0.5f) << button;
            EXPECT_GE(modal.max.x - r.max.x, margin - 0.5f) << button;
            EXPECT_GE(modal.max.y - r.max.y, margin - 0.5f) << button;
        }
        // Asking must not yet send anything to the window: the close command goes out only after
        // the question has been answered.
        EXPECT_EQ(commands("close"), 0);
    }
    {
        SCOPED_TRACE("Cancel closes it and keeps the edits");
        ui.click(centre(ui, "guard.cancel"));
        ui.frame();
        EXPECT_FALSE(app->pending_action);
        EXPECT_EQ(ui.probe("guard.modal"), nullptr);
        EXPECT_TRUE(app->edit.unsaved);
        EXPECT_FALSE(loop.closed());
    }
    {
        SCOPED_TRACE("a pending New asks its own question; then the close button asks Quit");
        // Setting the field directly stands in for choosing the action in the interface. The two
        // frames after it let the modal open and lay itself out before its probes are used.
        app->pending_action = ShellAction::NewDocument;
        ui.frame();
        ui.frame();
        EXPECT_NE(ui.probe("guard.modal"), nullptr);
        EXPECT_TRUE(painted_text(ui, "Starting a new project will discard the current one."));
        ui.click(centre(ui, "guard.cancel"));
        ui.frame();
        ui.click(centre(ui, "titlebar.close"));
        EXPECT_EQ(app->pending_action, ShellAction::Quit);
    }
    {
        SCOPED_TRACE("Discard & quit closes, and the close request passes");
        ui.frame();
        // For Quit, Discard clears the unsaved mark and sends the close command within the click.
        // The request that reaches the application in the next frame then finds nothing to ask
        // about, and the loop closes.
        ui.click(centre(ui, "guard.discard"));
        EXPECT_EQ(commands("close"), 1);
        EXPECT_FALSE(app->edit.unsaved);
        ui.frame();
        EXPECT_TRUE(loop.closed());
    }
}

TEST_F(Guard, GuardSavingAndItsMends) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    // No answer is set on the gate in this test, so the save started below stays unfinished and
    // the Saving state holds for as long as the steps need it.
    mark(*app);
    app->pending_action = ShellAction::Quit;
    ui.frame();
    ui.frame();
    {
        SCOPED_TRACE("Save shows Saving… and disables Save and Discard");
        ui.click(centre(ui, "guard.save"));
        ui.frame();
        EXPECT_TRUE(app->run_pending_after_save);
        EXPECT_TRUE(painted_text(ui, "Saving\u2026"));
        // The job starts on the lane's own thread, so the test waits for it before counting.
        // Without the wait the count below could be read as 0; with it, a count of 1 proves that
        // the second click on Save started no other job.
        ASSERT_TRUE(gate->wait_started(1));
        ui.click(centre(ui, "guard.save"));
        ui.click(centre(ui, "guard.discard"));
        EXPECT_EQ(gate->started_jobs().size(), 1u);
        EXPECT_EQ(commands("close"), 0);
        EXPECT_EQ(app->pending_action, ShellAction::Quit);
    }
    {
        SCOPED_TRACE("Escape and a backdrop click do nothing while saving");
        ui.key(ImGuiKey_Escape);
        // The same point cancels the question in a later step, when no save is running. That shows
        // the click does land on the backdrop, and that it is ignored here because of the save.
        ui.click(ImVec2(5.0f, 795.0f));
        ui.frame();
        EXPECT_EQ(app->pending_action, ShellAction::Quit);
        EXPECT_NE(ui.probe("guard.modal"), nullptr);
    }
    {
        SCOPED_TRACE("Cancel still closes it");
        ui.click(centre(ui, "guard.cancel"));
        ui.frame();
        EXPECT_FALSE(app->pending_action);
        // Cancel has to drop the action and the flag together. If the flag stayed set, a later
        // question would look as if it were already waiting for a save.
        EXPECT_FALSE(app->run_pending_after_save);
        EXPECT_EQ(ui.probe("guard.modal"), nullptr);
        EXPECT_FALSE(loop.closed());
    }
    {
        SCOPED_TRACE("Escape otherwise cancels, and is not seen after the modal took it");
        app->pending_action = ShellAction::Quit;
        ui.frame();
        ui.frame();
        // Uses key_down and key_up separately so that escape_seen_after is read while it still
        // describes the frame of the press. A frame run after the release would set it to false
        // whatever the modal had done.
        ui.key_down(ImGuiKey_Escape);
        EXPECT_FALSE(app->pending_action);
        EXPECT_FALSE(window.escape_seen_after);
        ui.key_up(ImGuiKey_Escape);
    }
    {
        SCOPED_TRACE("a backdrop click cancels");
        app->pending_action = ShellAction::Quit;
        ui.frame();
        ui.frame();
        ui.click(ImVec2(5.0f, 795.0f));
        EXPECT_FALSE(app->pending_action);
    }
    {
        SCOPED_TRACE("Discard & open leaves the edits marked until a project opens");
        app->pending_action = ShellAction::Open;
        ui.frame();
        ui.frame();
        ui.click(centre(ui, "guard.discard"));
        EXPECT_FALSE(app->pending_action);
        // Unlike Quit, Discard keeps the mark here: the current document stays in place until
        // another project has actually been opened, and its edits would otherwise go unguarded in
        // the meantime.
        EXPECT_TRUE(app->edit.unsaved);
    }
    {
        SCOPED_TRACE("a pending CompactCache offers only Save and Cancel");
        app->pending_action = ShellAction::CompactCache;
        ui.frame();
        ui.frame();
        EXPECT_NE(ui.probe("guard.save"), nullptr);
        EXPECT_NE(ui.probe("guard.cancel"), nullptr);
        EXPECT_EQ(ui.probe("guard.discard"), nullptr);
        EXPECT_TRUE(painted_text(
            ui,
            "Velmora reads from the project file on disk to compact the project. Save the "
            "current state first."));
        ui.click(centre(ui, "guard.cancel"));
    }
}

// Repaint requests from the lanes' threads and the UI thread both.
class LockedRepaint final : public platform::Repaint {
  public:
    void request_repaint() override {
        const std::scoped_lock lock(mutex_);
        ++requests_;
    }
    // The delay is ignored because the tests step the frames themselves, so no wait has to be
    // timed and the call counts like an immediate request.
    void request_repaint_after(std::chrono::nanoseconds /*delay*/) override {
        const std::scoped_lock lock(mutex_);
        ++requests_;
    }

  private:
    std::mutex mutex_;
    int requests_ = 0;
};

TEST_F(Guard, GuardSaveResults) {
    // The lanes finish jobs while frames run: their repaint requests reach a
    // repaint that takes them from any thread.
    LockedRepaint repaint;
    // Takes the fixture's services and swaps only the repaint. It is called twice in this test, so
    // both applications share one fake window, one gate and one repaint, which is declared before
    // them and therefore outlives them.
    const auto threaded_app = [&] {
        AppServices threaded = services();
        return VelmoraApp::with_settings(
            settings(), std::nullopt,
            AppServices{
                platform::PlatformServices{platform.window, platform.clipboard, platform.textures,
                                           platform.launcher, platform.clock, repaint},
                threaded.audio, threaded.lane_runner, threaded.spawn_presence, threaded.demo_midi,
                threaded.preview_planner});
    };
    const auto app = threaded_app();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    // Atomic because the test thread writes these flags while the gate's answer function reads
    // them on a lane's thread.
    std::atomic<bool> fail{true};
    // While set, a save waits (at most 10 s) before it answers.
    std::atomic<bool> hold{false};
    // Answers jobs in place of the real filesystem work. Jobs other than a save come back as
    // cancelled. A successful save returns the very document it was given, which lets the
    // application see that nothing was edited in between and drop the unsaved mark.
    gate->open_with([&fail, &hold, this](const workers::IoJob& job) -> workers::IoResult {
        const auto* save = std::get_if<workers::SaveProject>(&job);
        if (save == nullptr) {
            return workers::Cancelled{};
        }
        // Polls 2000 times at 5 ms. The limit matters if the test ends early with hold still set:
        // the lane's thread then still finishes. The fail flag is read only after the wait, so its
        // value at the time of the answer decides.
        for (int i = 0; hold && i < 2000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fail) {
            return workers::Failed{"Disk full"};
        }
        return workers::ProjectSaved{data / "ballad.velmora", save->document, {}, {}};
    });
    // Alternates a 5 ms sleep with a frame, because a worker's result takes effect only when the
    // application runs a frame. After 400 rounds, at least 2 s of sleeping, it gives up and
    // returns the condition's last value, so a missing result fails the expectation instead of
    // hanging.
    const auto frames_until = [](ui_testing::HeadlessUi& in, const auto& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            in.frame();
        }
        return done();
    };
    mark(*app);
    app->pending_action = ShellAction::Quit;
    ui.frame();
    ui.frame();
    {
        SCOPED_TRACE("a failed save returns to the buttons");
        ui.click(centre(ui, "guard.save"));
        EXPECT_TRUE(frames_until(ui, [&] { return app->status == "Disk full"; }));
        ui.frame();
        EXPECT_FALSE(app->run_pending_after_save);
        // The failure ends the wait but not the question, so the next step can click Save again in
        // the same modal.
        EXPECT_EQ(app->pending_action, ShellAction::Quit);
        EXPECT_FALSE(painted_text(ui, "Saving\u2026"));
        EXPECT_TRUE(app->edit.unsaved);
        EXPECT_FALSE(loop.closed());
    }
    {
        SCOPED_TRACE("a save of the same document runs the Quit");
        // Set before the click, since the save may be answered on the lane's thread as soon as it
        // is submitted.
        fail = false;
        ui.click(centre(ui, "guard.save"));
        EXPECT_TRUE(frames_until(ui, [&] { return loop.closed(); }));
        EXPECT_FALSE(app->edit.unsaved);
        EXPECT_FALSE(app->pending_action);
        EXPECT_EQ(app->project_path, data / "ballad.velmora");
    }
    {
        SCOPED_TRACE("an OS close while New is being saved asks Quit, and the save then quits");
        // The first loop has closed by now, so this step needs an application, interface and loop
        // of its own.
        const auto second = threaded_app();
        ui_testing::HeadlessUi ui2;
        AppFrame window2(*second);
        ui_testing::HeadlessWindowLoop loop2(ui2, platform, window2);
        hold = true;
        mark(*second);
        second->pending_action = ShellAction::NewDocument;
        ui2.frame();
        ui2.frame();
        ui2.click(centre(ui2, "guard.save"));
        ui2.frame();
        EXPECT_TRUE(second->run_pending_after_save);
        EXPECT_TRUE(painted_text(ui2, "Saving\u2026"));
        // The fake window is shared with the first application, so the expectation is one more
        // than this count and not a fixed total.
        const int cancels = commands("cancel_close");
        // The request is handled in the next frame: the application refuses it with cancel_close
        // and replaces the pending New with Quit.
        loop2.request_close();
        ui2.frame();
        EXPECT_FALSE(loop2.closed());
        EXPECT_EQ(commands("cancel_close"), cancels + 1);
        EXPECT_EQ(second->pending_action, ShellAction::Quit);
        // The save that runs is kept, and the question still waits for it.
        EXPECT_TRUE(second->run_pending_after_save);
        ui2.frame();
        EXPECT_TRUE(painted_text(ui2, "Quitting will discard the current project."));
        EXPECT_TRUE(painted_text(ui2, "Saving\u2026"));
        // Releases the save that was started for New. What runs when it finishes is the action
        // pending at that moment, now Quit, so the loop closes.
        hold = false;
        EXPECT_TRUE(frames_until(ui2, [&] { return loop2.closed(); }));
        EXPECT_FALSE(second->edit.unsaved);
        EXPECT_FALSE(second->pending_action);
        EXPECT_FALSE(second->run_pending_after_save);
    }
}

TEST_F(Guard, GuardRefusedSaveAndCloseRequests) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    {
        SCOPED_TRACE("an OS close while New is pending turns the question into Quit");
        mark(*app);
        app->pending_action = ShellAction::NewDocument;
        ui.frame();
        loop.request_close();
        ui.frame();
        EXPECT_FALSE(loop.closed());
        EXPECT_EQ(app->pending_action, ShellAction::Quit);
        EXPECT_EQ(commands("cancel_close"), 1);
        ui.frame();
        EXPECT_TRUE(painted_text(ui, "Quitting will discard the current project."));
    }
    {
        SCOPED_TRACE("Save with the filesystem lane full does not show Saving…");
        ASSERT_TRUE(app->submit_io(workers::OpenProject{}, "Opening…"));
        // Waits until the first job has left the queue and is running. The lane_capacity jobs that
        // follow then fill the queue exactly, and the save is the first one refused. Without the
        // wait, the last of them could be refused instead.
        ASSERT_TRUE(gate->wait_started(1));
        for (std::size_t i = 0; i < workers::lane_capacity; ++i) {
            ASSERT_TRUE(app->submit_io(workers::OpenProject{}, "Opening…")) << i;
        }
        ui.click(centre(ui, "guard.save"));
        ui.frame();
        EXPECT_FALSE(app->run_pending_after_save);
        EXPECT_FALSE(painted_text(ui, "Saving\u2026"));
        EXPECT_EQ(app->pending_action, ShellAction::Quit);
        EXPECT_EQ(app->status, "Background worker unavailable");
    }
    {
        SCOPED_TRACE("a second OS close while Quit is asked closes");
        // The document is still unsaved and its save was refused, yet this request passes because
        // Quit is already being asked. A user can therefore always get out by closing the window
        // twice.
        loop.request_close();
        ui.frame();
        EXPECT_TRUE(loop.closed());
    }
}

TEST_F(Guard, GuardQuitLatchAndCleanClose) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    ui.frame();
    {
        SCOPED_TRACE("the program's own Quit closes though the document was marked again");
        // The document is clean here, so Quit asks nothing and sends its close request. The edit
        // made before the next frame must not bring the question up: once decided, the Quit holds
        // until the request arrives.
        app->run_action(ShellAction::Quit);
        mark(*app);
        ui.frame();
        EXPECT_TRUE(loop.closed());
        EXPECT_FALSE(app->pending_action);
    }
}

TEST_F(Guard, GuardCleanCloseButtonAndMenuBar) {
    auto s = settings();
    const auto app = start(s);
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    {
        SCOPED_TRACE("custom_frame off shows the menu bar and no title bar");
        app->settings.custom_frame = false;
        ui.frame();
        ui.frame();
        EXPECT_NE(ui.probe("panel.menu"), nullptr);
        EXPECT_EQ(ui.probe("panel.velmora_csd"), nullptr);
        EXPECT_FALSE(any_titlebar_probe(ui));
        EXPECT_GE(ui.probe("panel.menu")->rect.height(), 20.0f);
        EXPECT_NE(ui.probe("menustrip.file"), nullptr);
        // The toolbar begins where the bar above it ends, so it has to follow when the bars are
        // swapped; the next step checks the same against the title bar's height.
        EXPECT_FLOAT_EQ(ui.probe("panel.toolbar")->rect.min.y, ui.probe("panel.menu")->rect.max.y);
    }
    {
        SCOPED_TRACE("and from the next frame on, the title bar again");
        app->settings.custom_frame = true;
        ui.frame();
        EXPECT_NE(ui.probe("panel.velmora_csd"), nullptr);
        EXPECT_EQ(ui.probe("panel.menu"), nullptr);
        EXPECT_FLOAT_EQ(ui.probe("panel.toolbar")->rect.min.y, shell::kTitleBarHeight);
    }
    {
        SCOPED_TRACE("the File button sits on the bar's middle");
        ui.frame();
        const foundation::ProbedItem* file = ui.probe("menustrip.file");
        ASSERT_NE(file, nullptr);
        EXPECT_NEAR(file->rect.centre().y, shell::kTitleBarHeight / 2.0f, 1.0f);
    }
    {
        SCOPED_TRACE("a clean close button quits at once");
        // Nothing was edited in this test, so the click sends the close command itself and no
        // modal comes between.
        ui.click(centre(ui, "titlebar.close"));
        EXPECT_EQ(commands("close"), 1);
        ui.frame();
        EXPECT_TRUE(loop.closed());
    }
}

TEST_F(Guard, GuardCaptionsDragAndMaximise) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    // Parks the pointer away from the bar so that no caption button is hovered when the resting
    // glyphs are checked.
    ui.move(ImVec2(640.0f, 400.0f));
    ui.frame();
    const foundation::Rect bar{ImVec2(0.0f, 0.0f), ImVec2(1280.0f, shell::kTitleBarHeight)};
    // Works the menu strip's end back from the drag region, which begins kDragLeftGap after it.
    // The region's left edge therefore agrees with the layout by construction, and only its right
    // edge is compared below.
    const float strip_end = ui.probe("titlebar.drag")->rect.min.x - shell::kDragLeftGap;
    const shell::TitleBarLayout layout = shell::title_bar_layout(bar, strip_end);
    {
        SCOPED_TRACE("the probes lie where the layout puts them");
        EXPECT_FLOAT_EQ(ui.probe("titlebar.close")->rect.min.x, layout.close.min.x);
        EXPECT_FLOAT_EQ(ui.probe("titlebar.max")->rect.min.x, layout.maximise.min.x);
        EXPECT_FLOAT_EQ(ui.probe("titlebar.min")->rect.min.x, layout.minimise.min.x);
        // The layout's drag region is optional and is dereferenced from here on, so the test stops
        // if it is absent.
        ASSERT_TRUE(layout.drag);
        EXPECT_FLOAT_EQ(ui.probe("titlebar.drag")->rect.max.x, layout.drag->max.x);
        EXPECT_NE(ui.probe("titlebar.icon"), nullptr);
    }
    {
        SCOPED_TRACE("the bar is framed by a 1-point hairline inside its edges");
        EXPECT_EQ(std::ranges::count_if(ui.recorder().all<foundation::StrokedRect>(),
                                        [&](const foundation::StrokedRect& r) {
                                            // rect is the outline asked for and path is where the
                                            // stroke runs. A 1-point line centred 0.5 inside the
                                            // edge covers 0 to 1, so it stays wholly within the
                                            // bar.
                                            return r.rect.min.x == bar.min.x &&
                                                   r.rect.min.y == bar.min.y &&
                                                   r.rect.max.x == bar.max.x &&
                                                   r.rect.max.y == bar.max.y &&
                                                   r.colour == shell::kBarHairline &&
                                                   r.width == 1.0f && r.path.min.x == 0.5f &&
                                                   r.path.max.y == bar.max.y - 0.5f;
                                        }),
                  1);
    }
    {
        SCOPED_TRACE("the glyphs at rest, and a hovered close in red with a white cross");
        const ImVec2 c = layout.close.centre();
        // Looks for one diagonal of the cross, 9 points wide and high about the button's centre.
        // Coordinates are compared exactly, so the glyph has to be drawn from that same centre.
        const auto cross = [&](foundation::Rgba colour) {
            return std::ranges::any_of(
                ui.recorder().all<foundation::Line>(), [&](const foundation::Line& l) {
                    return l.from.x == c.x - 4.5f && l.from.y == c.y - 4.5f &&
                           l.to.x == c.x + 4.5f && l.to.y == c.y + 4.5f && l.colour == colour &&
                           l.width == shell::kGlyphStroke;
                });
        };
        EXPECT_TRUE(cross(shell::kGlyphColour));
        const ImVec2 m = layout.maximise.centre();
        EXPECT_TRUE(std::ranges::any_of(
            ui.recorder().all<foundation::StrokedRect>(), [&](const foundation::StrokedRect& r) {
                return r.rect.min.x == m.x - 5.0f && r.rect.max.y == m.y + 5.0f &&
                       r.colour == shell::kGlyphColour;
            }));
        ui.move(c);
        ui.frame();
        EXPECT_TRUE(cross(shell::kCloseHoverGlyph));
        EXPECT_TRUE(std::ranges::any_of(
            ui.recorder().all<foundation::FilledRect>(), [&](const foundation::FilledRect& r) {
                return r.colour == shell::kCloseHoverFill && r.rect.min.x == layout.close.min.x;
            }));
    }
    {
        SCOPED_TRACE("a drag on the region moves the window by the pointer's travel");
        const ImVec2 grab = layout.drag->centre();
        ui.move(grab);
        ui.press();
        // The fake window does not move on screen, so the test returns the pointer to the grab
        // point by hand after each command. Travel is counted from there: the later move to +5, -3
        // gives "move_by 5 -3".
        ui.move(ImVec2(grab.x + 20.0f, grab.y + 10.0f));
        EXPECT_EQ(commands("move_by 20 10"), 1);
        // The window followed: the pointer is back over the grab point.
        ui.move(grab);
        ui.move(ImVec2(grab.x + 5.0f, grab.y - 3.0f));
        EXPECT_EQ(commands("move_by 5 -3"), 1);
        // A last motion that arrives with the release still counts.
        ui.move(grab);
        // Queued straight into ImGui without a frame of its own, so the motion and the release are
        // handled together in the frame that release() runs.
        ImGui::GetIO().AddMousePosEvent(grab.x + 4.0f, grab.y + 2.0f);
        ui.release();
        EXPECT_EQ(commands("move_by 4 2"), 1);
        EXPECT_EQ(commands("maximise"), 0);
    }
    {
        SCOPED_TRACE("a double click on the icon maximises once; a third click does not");
        const ImVec2 icon = centre(ui, "titlebar.icon");
        // Lets the press from the drag fall outside ImGui's double-click time, so the next two
        // clicks count as one and two.
        ui.advance(1.0f);
        ui.click(icon);
        ui.click(icon);
        EXPECT_EQ(commands("maximise"), 1);
        // A quick third click raises the click count to 3, and only a count of 2 acts. Otherwise
        // it would send restore and undo the maximise.
        ui.click(icon);
        EXPECT_EQ(commands("maximise"), 1);
        EXPECT_EQ(commands("restore"), 0);
        ui.frame();
        EXPECT_TRUE(platform.window.is_maximised());
    }
    {
        SCOPED_TRACE("maximised: the restore glyph, and its button restores");
        // The bar's width is unchanged in the test, so the layout computed before maximising still
        // gives the button's place.
        const ImVec2 m = layout.maximise.centre();
        EXPECT_TRUE(std::ranges::any_of(
            ui.recorder().all<foundation::StrokedRect>(), [&](const foundation::StrokedRect& r) {
                return r.rect.min.x == m.x - 5.5f && r.rect.min.y == m.y - 2.5f;
            }));
        ui.advance(1.0f);
        ui.click(m);
        EXPECT_EQ(commands("restore"), 1);
        ui.click(centre(ui, "titlebar.min"));
        EXPECT_EQ(commands("minimise"), 1);
    }
    {
        SCOPED_TRACE("the icon was uploaded once, at the scale's size");
        // Many frames have been drawn by now, at rest and maximised; a single live texture shows
        // that they reuse the icon and do not upload it again.
        EXPECT_EQ(platform.textures.live.size(), 1u);
        EXPECT_EQ(platform.textures.live.begin()->second,
                  (std::pair<std::uint32_t, std::uint32_t>{32, 32}));
        EXPECT_EQ(ui.probe("titlebar.icon")->hover_text, std::nullopt);
    }
}

}  // namespace
}  // namespace velmora::app
