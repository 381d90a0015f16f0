// The per-frame update of the real application over the fakes, run as a
// whole window inside headless ImGui frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/frame_trace.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/main_window/main_window_layout.hpp"
#include "velmora/shell/title_bar_layout.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

using namespace std::chrono_literals;
namespace mw = main_window;

// The application as the window runs it.
class Frame : public testing::AppFixture {
  protected:
    // A frame with nothing stale, one display frame later.
    void quiet_frame(ui_testing::HeadlessUi& ui, VelmoraApp& app) {
        // Dropping the flags keeps work left by an earlier step from running in this frame. A test
        // that wants a flag to take effect has to set it and call ui.frame() directly.
        app.edit = app_state::EditFlags{};
        // One sixtieth of a second in nanoseconds, on the fixture's clock, which moves only when
        // told to.
        platform.clock.advance(std::chrono::nanoseconds(16'666'667));
        // Reset just before the frame, so the count read afterwards belongs to this frame alone,
        // not to a run of them.
        platform.repaint.now_requests = 0;
        ui.frame();
    }

    // Counts the title commands in the window's log, repeated ones included, which the window's
    // current title could not tell.
    int titles_sent() const {
        return static_cast<int>(std::ranges::count_if(
            platform.window.commands, [](const auto& c) { return c.starts_with("title "); }));
    }
};

// The steps of one frame in the order the trace must record them. The lists are compared whole, so
// a step added, dropped or moved in the frame update has to be changed here as well.
const std::vector<std::string_view> kSteps{"start",
                                           "capture_completion",
                                           "repaint_policy",
                                           "poll_io",
                                           "preview_deadlines",
                                           "playhead",
                                           "shortcuts",
                                           "window_title",
                                           "title_bar",
                                           "close_guard",
                                           "windows",
                                           "panels",
                                           "import_dialog",
                                           "tempo_dialog",
                                           "end_repaint",
                                           "capture_countdown",
                                           "frame_sample"};

TEST_F(Frame, FrameOrderTitleRepaintAndCapture) {
    // The plan of the first frame answers, with a frame of its own, only
    // once the frames that count frame requests are over.
    testing::PlanHold plans(preview_planner);
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    {
        SCOPED_TRACE("order, with the Tasks window and the render log open and closed");
        FrameTrace trace;
        app->frame.trace = &trace;
        app->frame.tasks_window_open = true;
        app->render_progress.log_window_open = true;
        ui.frame();
        // The steps are the same with the two windows open or closed; only the list of panels
        // differs.
        EXPECT_EQ(trace.steps, kSteps);
        // The open windows add two entries: "tasks" just before "central", and "render_log" at the
        // end.
        EXPECT_EQ(trace.panels,
                  (std::vector<std::string_view>{
                      "toolbar", "status", "lyrics", "inspector", "meters", "voice_mixer",
                      "language_reload", "render_status", "tasks", "central", "render_log"}));
        EXPECT_NE(ui.probe("window.tasks"), nullptr);
        // Emptied so that the second frame's entries are not compared together with the first's.
        trace = {};
        app->frame.tasks_window_open = false;
        app->render_progress.log_window_open = false;
        ui.frame();
        EXPECT_EQ(trace.steps, kSteps);
        EXPECT_EQ(trace.panels, (std::vector<std::string_view>{
                                    "toolbar", "status", "lyrics", "inspector", "meters",
                                    "voice_mixer", "language_reload", "render_status", "central"}));
        EXPECT_EQ(ui.probe("window.tasks"), nullptr);
        // The trace lives only in this block, so the application must let go of the pointer before
        // it ends.
        app->frame.trace = nullptr;
    }
    {
        SCOPED_TRACE("title: sent on the first frame, then only when it changes");
        // The first frame above sent it.
        EXPECT_EQ(titles_sent(), 1);
        EXPECT_EQ(platform.window.title, "Velmora — " + app->document->name);
        quiet_frame(ui, *app);
        // Still one after three frames: an unchanged title is not sent again.
        EXPECT_EQ(titles_sent(), 1);
        app->edit.unsaved = true;
        // A plain frame, because quiet_frame() would clear the unsaved flag before the title is
        // built from it.
        ui.frame();
        EXPECT_EQ(titles_sent(), 2);
        EXPECT_EQ(platform.window.title, "Velmora — " + app->document->name + " •");
    }
    {
        SCOPED_TRACE("Reactive asks for no frame of its own");
        // Each run-mode change is saved by a "Save settings" job, which waits
        // on its lane here; its running band would ask for frames to animate.
        const auto settled_frame = [&] {
            // The first two frames let the application notice the new mode and start its save. The
            // active flag is then cleared by hand, and only the last frame's requests are left to
            // count, since each quiet frame starts from zero.
            quiet_frame(ui, *app);
            quiet_frame(ui, *app);
            app->render_progress.active = false;
            quiet_frame(ui, *app);
        };
        app->settings.run_mode = settings::RunMode::Reactive;
        settled_frame();
        EXPECT_EQ(platform.repaint.now_requests, 0);
        app->settings.run_mode = settings::RunMode::WhilePlaying;
        settled_frame();
        EXPECT_EQ(platform.repaint.now_requests, 0);
    }
    {
        SCOPED_TRACE("stale phone rows are rebuilt by the central panel in the same frame");
        app->edit.phone_rows_stale = true;
        ui.frame();
        // Cleared after a single frame, so the rows are never drawn stale for a frame in between.
        EXPECT_FALSE(app->edit.phone_rows_stale);
    }
    {
        SCOPED_TRACE("the frame-time sample");
        EXPECT_TRUE(app->frame.frame_ms.last());
        // One sample for each frame the loop has run so far, the traced ones included.
        EXPECT_EQ(app->frame.frame_ms.size(), static_cast<std::size_t>(loop.frames()));
    }
    {
        SCOPED_TRACE("a scripted screenshot with a capture armed");
        const std::filesystem::path png = data / "capture.png";
        // A capture waits for the phones it shows: let the plan answer first.
        plans.open();
        // The limit is on the real clock, as the answer comes from a job; without it a plan that
        // never arrives would hang the test.
        const auto until = std::chrono::steady_clock::now() + testing::kJobLimit;
        while (app->previews.plan_preview_in_flight && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(2ms);
            ui.frame();
        }
        ASSERT_FALSE(app->previews.plan_preview_in_flight);
        app->frame.capture.arm(png);
        // Set so that the capture has to end the run even with unsaved changes: the window is
        // expected to close, and the flag to be cleared.
        app->edit.unsaved = true;
        // Five frames more than the capture needs, for writing the picture and closing the window.
        loop.run(capture::kCaptureFrames + 5);
        EXPECT_TRUE(loop.closed());
        EXPECT_TRUE(std::filesystem::exists(png));
        EXPECT_FALSE(app->edit.unsaved);
        EXPECT_NE(window.report.str().find("debug screen capture written to"), std::string::npos);
        EXPECT_NE(std::ranges::find(platform.window.commands, "close"),
                  platform.window.commands.end());
    }
}

// Playback is placed beyond the end of a short silent buffer, and the next frame has to stop it,
// say so, and ask for one more frame to show the change.
TEST_F(Frame, FrameRepaintWhilePlayingWhenPlaybackEnds) {
    auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    ASSERT_TRUE(app->transport.player);
    playback::AuditionPlayer& player = *app->transport.player;
    // Half a second of samples: at 48000 Hz that is 24000 frames.
    const auto frames = static_cast<std::size_t>(0.5 * player.sample_rate());
    player.set_tracks({playback::TrackBuffer{
        .id = "voice-1",
        .samples = std::make_shared<const std::vector<float>>(frames, 0.0F),
        .sample_rate = player.sample_rate(),
    }});
    // The player takes over new tracks in its own time. Playing before the buffer has its full
    // length would test another end than the one meant.
    ASSERT_TRUE(testing::eventually([&] { return player.buffer_frames() == frames; }));
    score::ScoreDocument& doc = app->make_document_unique();
    // Without notes the end cannot come from the document's own music, only from the half second
    // in the player.
    doc.notes.clear();
    // Takes in the emptied document first, so that the frames below show the effect of playback
    // alone.
    quiet_frame(ui, *app);
    app->transport.playing = true;
    // The playhead starts at 100 seconds, far past the buffer's 0.5, so one frame is enough to
    // find the end. The instant comes from the fixture's clock, which quiet_frame() advances.
    app->transport.play_anchor =
        PlayAnchor{.seconds = 100.0, .instant = platform.clock.steady_now()};
    quiet_frame(ui, *app);
    EXPECT_FALSE(app->transport.playing);
    EXPECT_EQ(app->status, "Playback finished");
    EXPECT_GE(platform.repaint.now_requests, 1);
    // The request made at the end is for a single frame: the next one asks for nothing.
    quiet_frame(ui, *app);
    EXPECT_EQ(platform.repaint.now_requests, 0);
}

TEST_F(Frame, FrameLayoutSplitterAndMixerToggle) {
    const auto app = start();
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    // Has to equal the headless display's size, since the expected layout is computed from it.
    const foundation::Rect display{ImVec2(0.0f, 0.0f), ImVec2(1280.0f, 800.0f)};
    // Computes the expected rectangles from the heights the application itself measured last, so
    // the checks are about where panels are put and not about how tall their text is. It expects
    // the expanded mixer, so it is called only before the switch below.
    const auto expect_panels = [&](float inspector_width) {
        const mw::MainWindowLayout want = mw::main_window_layout(
            display, shell::kTitleBarHeight,
            mw::MeasuredHeights{app->frame.memory.get_or(FrameFields::kStatusHeight, 0.0f),
                                app->frame.memory.get_or(FrameFields::kLyricsHeight, 0.0f)},
            inspector_width, mw::kMixerExpandedHeight);
        const std::pair<const char*, foundation::Rect> panels[] = {
            {"panel.toolbar", want.toolbar},
            {"panel.status", want.status},
            {"panel.lyrics", want.lyrics},
            {"panel.inspector", want.inspector},
            {"panel.voice_mixer_expanded", want.mixer},
            {"panel.render_status", want.render_status},
            {"panel.central", want.central},
        };
        for (const auto& [name, rect] : panels) {
            const foundation::ProbedItem* probed = ui.probe(name);
            // Inside a lambda a fatal check leaves only the lambda; it keeps a missing panel from
            // being read through a null pointer.
            ASSERT_NE(probed, nullptr) << name;
            EXPECT_FLOAT_EQ(probed->rect.min.x, rect.min.x) << name;
            EXPECT_FLOAT_EQ(probed->rect.min.y, rect.min.y) << name;
            EXPECT_FLOAT_EQ(probed->rect.max.x, rect.max.x) << name;
            EXPECT_FLOAT_EQ(probed->rect.max.y, rect.max.y) << name;
        }
    };
    {
        SCOPED_TRACE("the panels where the layout puts them, measured heights included");
        ui.frame();
        // The status and lyrics heights are measured while drawing, so the first frame lays out
        // without them and the second uses them.
        ui.frame();
        expect_panels(mw::kInspectorDefaultWidth);
        EXPECT_EQ(app->frame.toolbar_width_tier, 0);
    }
    {
        SCOPED_TRACE("the inspector's splitter: 288 − (−50) = 338, then +400 stops at 96");
        const foundation::ProbedItem* grip = ui.probe("inspector.splitter");
        ASSERT_NE(grip, nullptr);
        const ImVec2 c = grip->rect.centre();
        // The inspector lies to the right of its grip, so a drag to the left widens it: 50 to the
        // left makes 288 into 338.
        ui.drag(c, ImVec2(c.x - 50.0f, c.y));
        ui.frame();
        EXPECT_FLOAT_EQ(app->frame.memory.get_or(FrameFields::kInspectorWidth, 0.0f), 338.0f);
        expect_panels(338.0f);
        // Probed anew, as the grip has moved with the inspector's edge.
        const ImVec2 c2 = ui.probe("inspector.splitter")->rect.centre();
        // 338 − 400 would give −62, so the width has to stop at its minimum.
        ui.drag(c2, ImVec2(c2.x + 400.0f, c2.y));
        ui.frame();
        EXPECT_FLOAT_EQ(app->frame.memory.get_or(FrameFields::kInspectorWidth, 0.0f),
                        mw::kInspectorMinWidth);
        expect_panels(mw::kInspectorMinWidth);
    }
    {
        SCOPED_TRACE("the mixer's switch takes six frames at 1/60 s, asking for each");
        app->frame.voice_mixer_expanded = false;
        int frames = 0;
        // Runs until the collapsed panel is drawn; the bound of 20 ends the test if the switch
        // never finishes.
        while (ui.probe("panel.voice_mixer_collapsed") == nullptr && frames < 20) {
            platform.repaint.now_requests = 0;
            // Without stale flags, the requests counted in this frame are not caused by pending
            // edits.
            app->edit = app_state::EditFlags{};
            ui.frame();
            ++frames;
            // While it shrinks, the mixer is still probed under its expanded name. Each such frame
            // must ask for the next and be strictly taller than the collapsed height, or the
            // movement would stall or jump.
            if (ui.probe("panel.voice_mixer_expanded") != nullptr) {
                EXPECT_GE(platform.repaint.now_requests, 1) << frames;
                EXPECT_GT(ui.probe("panel.voice_mixer_expanded")->rect.height(),
                          mw::kMixerCollapsedHeight);
            }
        }
        // The sixth frame is the first to draw the collapsed panel, so the first five are the ones
        // that had to ask for another.
        EXPECT_EQ(frames, 6);
        EXPECT_FLOAT_EQ(ui.probe("panel.voice_mixer_collapsed")->rect.height(),
                        mw::kMixerCollapsedHeight);
    }
    {
        SCOPED_TRACE("a narrower window: the tier and the layout follow");
        ui.set_display_size(ImVec2(899.0f, 600.0f));
        ui.frame();
        EXPECT_EQ(app->frame.toolbar_width_tier, 2);
        // The status panel ends at the window's lower edge, which is now 600.
        EXPECT_FLOAT_EQ(ui.probe("panel.status")->rect.max.y, 600.0f);
    }
    {
        SCOPED_TRACE("a window with no room for the central panel and the strip: none taken");
        ui.set_display_size(ImVec2(500.0f, 200.0f));
        ui.frame();
        ui.frame();
        EXPECT_EQ(ui.probe("panel.central"), nullptr);
        EXPECT_EQ(ui.probe("panel.render_status"), nullptr);
        std::vector<std::pair<std::string, foundation::Rect>> shown;
        // Gathers whatever panels were drawn by their name's prefix, so a new panel is covered
        // without a change here.
        for (const auto& [name, item] : ui.probes().items()) {
            if (name.starts_with("panel.")) {
                shown.emplace_back(name, item.rect);
            }
        }
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Starting after `i` compares each pair once and no panel with itself.
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const foundation::Rect& a = shown[i].second;
                const foundation::Rect& b = shown[j].second;
                // Strict comparisons let neighbours share an edge: one panel ending at x = 96 and
                // another starting there give 96 > 96, which is false.
                const bool overlap = std::min(a.max.x, b.max.x) > std::max(a.min.x, b.min.x) &&
                                     std::min(a.max.y, b.max.y) > std::max(a.min.y, b.min.y);
                EXPECT_FALSE(overlap) << shown[i].first << " over " << shown[j].first;
            }
        }
    }
}

TEST_F(Frame, FrameHostsMetersReloadAndInspector) {
    // The plan of the first frame answers only once the meters settled.
    testing::PlanHold plans(preview_planner);
    const auto app = start();
    // Start-up opens the setup window without a runtime; it would lie over
    // the voice rail's cards.
    app->panels.show_setup = false;
    ui_testing::HeadlessUi ui;
    AppFrame window(*app);
    ui_testing::HeadlessWindowLoop loop(ui, platform, window);
    ui.frame();
    {
        SCOPED_TRACE("without a player the meters only decay, then stop asking for frames");
        // With no player there is no new level, so the values set here can only fall.
        app->transport.player.reset();
        app->transport.meter_ballistics.voices[2] = 0.5f;
        app->transport.meter_ballistics.master = 0.5f;
        float last = 0.5f;
        int asked = 0;
        // Ninety frames are 1.5 seconds of the fixture's clock, in which the meters have to reach
        // zero.
        for (int i = 0; i < 90; ++i) {
            quiet_frame(ui, *app);
            // Equal values are allowed, because a meter that has arrived at zero stays there.
            EXPECT_LE(app->frame.voice_meters[2], last);
            last = app->frame.voice_meters[2];
            // Summed over the loop, because quiet_frame() resets the counter: the sum shows that
            // the decay asked for frames, while the counter after the loop shows that the last
            // frame did not.
            asked += platform.repaint.now_requests;
        }
        EXPECT_GT(asked, 0);
        EXPECT_EQ(platform.repaint.now_requests, 0);
        EXPECT_EQ(app->transport.meter_ballistics.voices[2], 0.0f);
        plans.open();
    }
    {
        SCOPED_TRACE("a click on channel 2's card: one reload, marks kept, phones raised");
        FrameTrace trace;
        app->frame.trace = &trace;
        app->make_document_unique().cast_mut(score::MidiChannel{2}).name = "Alto";
        ui.frame();
        ui.frame();
        ASSERT_NE(ui.probe("card.2.portrait"), nullptr);
        // A copy, since the same place is clicked again after more frames have been drawn.
        const foundation::Rect card = ui.probe("card.2.portrait")->rect;
        // If channel 2 were active already, the click would change nothing and the reload count
        // below would stay at zero.
        ASSERT_NE(app->document->active_channel, score::MidiChannel{2});
        app->edit = app_state::EditFlags{};
        const std::uint64_t plans_before = app->previews.orchestration_generation;
        ui.click(card.centre());
        EXPECT_EQ(app->document->active_channel, score::MidiChannel{2});
        EXPECT_EQ(trace.language_reloads, 1);
        // Choosing another voice is not an edit: nothing to save and no sound to render again.
        EXPECT_FALSE(app->edit.unsaved);
        EXPECT_FALSE(app->edit.sound_stale);
        // The central panel, after the rail, asked for the new voice's plan
        // and rebuilt its rows in the same frame.
        EXPECT_GT(app->previews.orchestration_generation, plans_before);
        EXPECT_FALSE(app->edit.phone_rows_stale);
        // The same voice again, or a reload the rail already ran: nothing.
        ui.click(card.centre());
        app->reload_after_voice_change(score::MidiChannel{0}, true);
        // Still one in total, counted from the start of this block.
        EXPECT_EQ(trace.language_reloads, 1);
        app->frame.trace = nullptr;
    }
    {
        SCOPED_TRACE("the lyrics panel's options are the app's own fields");
        ui.frame();
        ASSERT_NE(ui.probe("lyrics.fill_every_note"), nullptr);
        ui.click(ui.probe("lyrics.fill_every_note")->rect.centre());
        EXPECT_TRUE(app->lyrics_fill_every_note);
        ASSERT_NE(ui.probe("lyrics.auto_slur"), nullptr);
        ui.click(ui.probe("lyrics.auto_slur")->rect.centre());
        EXPECT_TRUE(app->lyrics_auto_slur);
        ui.click(ui.probe("lyrics.fill_every_note")->rect.centre());
        EXPECT_FALSE(app->lyrics_fill_every_note);
        // Switching one option off leaves the other alone, so the two do not share a state.
        EXPECT_TRUE(app->lyrics_auto_slur);
    }
    {
        SCOPED_TRACE("a lyric typed in the inspector is one undo step with the phone flags");
        app->editor_mode = foundation::EditorMode::Plan;
        // A copy from before the edit, because the old lyric is needed for the comparison below.
        const score::Note note = app->document->notes.front();
        app->selection = {note.id};
        ui.frame();
        ui.frame();
        const foundation::ProbedItem* field = ui.probe("inspector.lyric");
        ASSERT_NE(field, nullptr);
        // Cleared so that the flags checked after the typing come from the typing.
        app->edit = app_state::EditFlags{};
        const std::size_t undo_before = app->undo.undo_snapshots().size();
        const std::uint64_t plans_before = app->previews.orchestration_generation;
        ui.click(field->rect.centre());
        ui.text("x");
        ui.key(ImGuiKey_Enter);
        ui.frame();
        EXPECT_EQ(app->undo.undo_snapshots().size(), undo_before + 1);
        // The text is added to what the field held: "la" becomes "lax", and a note without a lyric
        // gets just "x".
        EXPECT_EQ(app->document->notes.front().lyric, note.lyric.value_or("") + "x");
        EXPECT_TRUE(app->edit.unsaved && app->edit.sound_stale);
        // The central panel, after the inspector, asked for the plan and
        // rebuilt the rows in the same frame.
        EXPECT_GT(app->previews.orchestration_generation, plans_before);
        EXPECT_FALSE(app->edit.phone_rows_stale);
    }
    {
        SCOPED_TRACE("a drag of a pitch value in the inspector is one undo step, not one a frame");
        app->editor_mode = foundation::EditorMode::Pitch;
        app->selection = {app->document->notes.front().id};
        ui.frame();
        ui.frame();
        const foundation::ProbedItem* value = ui.probe("inspector.curve_start");
        ASSERT_NE(value, nullptr);
        // A full copy to compare with, both after the drag and after its undo.
        const score::ScoreDocument before = *app->document;
        const std::size_t undo_before = app->undo.undo_snapshots().size();
        ImVec2 pos = value->rect.centre();
        ui.move(pos);
        // A pause of one second is longer than ImGui's default double-click time of 0.3 seconds,
        // so the press counts as a new single click and not as the second of a pair with the one
        // on the lyric field.
        ui.advance(1.0f);
        ui.frame();
        ui.press();
        ui.frame();
        // Six moves of 5 pixels, each with a frame of its own. An undo step for each changed frame
        // would therefore show up as several instead of one.
        for (int i = 0; i < 6; ++i) {
            pos.x += 5.0f;
            ui.move(pos);
            ui.frame();
        }
        ui.release();
        ui.frame();
        EXPECT_FALSE(app->document->notes.front().pitch_expression ==
                     before.notes.front().pitch_expression);
        // Fatal, as the undo below would take back something else if the drag had left no step or
        // more than one.
        ASSERT_EQ(app->undo.undo_snapshots().size(), undo_before + 1);
        // One undo has to bring back the expression from before the whole drag, not from before
        // its last move.
        app->do_undo();
        EXPECT_TRUE(app->document->notes.front().pitch_expression ==
                    before.notes.front().pitch_expression);
        app->editor_mode = foundation::EditorMode::Plan;
    }
    {
        SCOPED_TRACE("the amount in Plan mode with a curve: the curve and the sound only");
        app->edit = app_state::EditFlags{};
        // An empty curve is enough: what matters here is that one is present.
        app->previews.f0_vis = render_data::RenderedF0{};
        app->editor_mode = foundation::EditorMode::Plan;
        // The state before the change, which apply_inspector_change() is given beside the document
        // as it is now.
        const workers::DocumentSnapshot before = app->document;
        score::ScoreDocument& doc = app->make_document_unique();
        // Adding an amount makes the value differ from the old one whatever it was.
        doc.casts[doc.active_channel.value].pitch_influence_amount += 0.25f;
        app->apply_inspector_change(before);
        EXPECT_TRUE(app->previews.pitch_vis_stale);
        EXPECT_TRUE(app->edit.sound_stale);
        // The amount alters neither the words nor their phones, so no new plan is asked for and
        // the rows stay.
        EXPECT_FALSE(app->edit.plan_preview_stale);
        EXPECT_FALSE(app->edit.phone_rows_stale);
    }
    {
        SCOPED_TRACE("the phoneme-override notice is logged once");
        // Set by hand in place of an override in the inspector. The first frame has to log it and
        // clear the value, so the second finds nothing to log.
        app->panels.inspector.retargeted_offset_notes = 3;
        ui.frame();
        ui.frame();
        // Counted by the start of the message, so other lines in the log do not matter.
        const auto lines = std::ranges::count_if(app->render_progress.log, [](const auto& e) {
            return e.message.starts_with("phoneme override changed 3 note(s) with timing");
        });
        EXPECT_EQ(lines, 1);
        EXPECT_FALSE(app->panels.inspector.retargeted_offset_notes);
    }
    {
        SCOPED_TRACE(
            "the plan messages, then the import's and export's warnings, are listed under the "
            "inspector, in the warning colour");
        // The answer of a plan still awaited would replace the messages.
        const auto until = std::chrono::steady_clock::now() + testing::kJobLimit;
        while (app->previews.plan_preview_in_flight && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(2ms);
            quiet_frame(ui, *app);
        }
        ASSERT_FALSE(app->previews.plan_preview_in_flight);
        const foundation::Theme& theme = ui.toolkit().theme;
        // What the inspector draws from the heading "Warnings" on.
        const auto listed = [&] {
            std::vector<std::pair<std::string, foundation::Rgba>> out;
            const foundation::ProbedItem* panel = ui.probe("panel.inspector");
            if (panel == nullptr) {
                return out;
            }
            bool below = false;
            for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
                // Stays true once the heading was met, so the texts after it are taken without
                // another look for it.
                below = below || t.text == "Warnings";
                // Panels drawn after the inspector record their texts later in the same list.
                // Those that start outside its width are left out here.
                if (below && t.rect.min.x >= panel->rect.min.x &&
                    t.rect.min.x < panel->rect.max.x) {
                    out.emplace_back(t.text, t.colour);
                }
            }
            return out;
        };
        // Not in the expected list below: the application's own notes are kept out of the
        // inspector.
        app->warnings = {"a note of the application"};
        // Set before the plan messages and yet expected after them, so the order shown is not the
        // order of arrival.
        app->exchange_warnings.imported({"pickup of 480 ticks: bar lines start at tick 0"});
        app->exchange_warnings.exported({"50% %d dropped"});
        // The percent signs look like printf conversions. The texts have to come out unchanged,
        // which they would not if they were used as a format string.
        app->previews.plan_messages = {"Language plan: no language plugin", "100% %s sure"};
        app->frame.show_warnings = true;
        quiet_frame(ui, *app);
        const std::vector<std::pair<std::string, foundation::Rgba>> all{
            {"Warnings", theme.text},
            {"Language plan: no language plugin", theme.warning},
            {"100% %s sure", theme.warning},
            {"pickup of 480 ticks: bar lines start at tick 0", theme.warning},
            {"50% %d dropped", theme.warning}};
        EXPECT_EQ(listed(), all);
        // Switched off: no list; without plan messages, the import's and
        // export's; with neither, none.
        app->frame.show_warnings = false;
        quiet_frame(ui, *app);
        EXPECT_TRUE(listed().empty());
        app->frame.show_warnings = true;
        app->previews.plan_messages.clear();
        quiet_frame(ui, *app);
        const std::vector<std::pair<std::string, foundation::Rgba>> exchanged{
            {"Warnings", theme.text},
            {"pickup of 480 ticks: bar lines start at tick 0", theme.warning},
            {"50% %d dropped", theme.warning}};
        EXPECT_EQ(listed(), exchanged);
        app->exchange_warnings.clear();
        quiet_frame(ui, *app);
        // The application's own note is still set at this point, and by itself it does not bring
        // up the heading.
        EXPECT_TRUE(listed().empty());
        app->frame.show_warnings = false;
        app->warnings.clear();
    }
    {
        SCOPED_TRACE("Load with 64 jobs waiting on the filesystem lane");
        const f0fxp::F0FxCatalog catalog;
        // The first job is started and held at the gate, so it takes up the lane but no place in
        // its queue.
        ASSERT_TRUE(app->jobs.io.submit_job(workers::LoadF0FxPreset{catalog}));
        ASSERT_TRUE(gate->wait_started(1));
        // These 64 wait behind the held one and fill the queue to its capacity, which makes 65
        // accepted jobs in all. The next submission is the first to be refused.
        for (int i = 0; i < 64; ++i) {
            ASSERT_TRUE(app->jobs.io.submit_job(workers::LoadF0FxPreset{catalog})) << i;
        }
        // Emptied so that the text checked below can only come from the refused command.
        app->status.clear();
        app->submit_preset_command(VelmoraApp::PresetCommand::Load);
        EXPECT_EQ(app->status, "Filesystem task queue is full (capacity 64)");
    }
}

}  // namespace
}  // namespace velmora::app
