// The central panel of the real application over the fakes, in whole-window
// headless frames, with the preview worker planning through a scripted
// planner that a test can hold: generations, undo steps, the seek, the timed
// phone rows and the capture's wait for its phones.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/main_window/debug_rows.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/timing_boundary.hpp"
#include "velmora/playback/frame_time.hpp"
#include "velmora/playback/track_buffer.hpp"
#include "velmora/sinsy/timing_edits.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

using namespace std::chrono_literals;
using foundation::EditorMode;
using score::NoteId;

// Plans two phones per note of the channel ("l" for 100 ms, then "a" to the
// note's end, or `hole` before it), or fails with `failure`. Each call waits
// for a permit while the script is held.
struct PlanScript {
    // Held by the methods below and by the planner for a whole plan, except while it waits. Tests
    // write `failure`, `fault` and `hole_100ns` without it, so change those only while no plan is
    // running.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int permits = 0;  // the plans a held script lets through
    // Counts plans that began, not plans that ended, and it never goes back. A test reads it
    // before a request and then waits for that value plus one.
    int entered = 0;
    std::optional<std::string> failure;
    bool fault = false;  // the plan throws, which ends the worker's thread
    std::int64_t hole_100ns = 0;

    // Permits left over from an earlier `allow` are dropped, so the next plan is sure to stop.
    // Nobody is woken, since holding can only make a waiting plan wait longer.
    void hold() {
        const std::scoped_lock lock(mutex);
        held = true;
        permits = 0;
    }
    // Lets every waiting plan through at once. Permits are not touched, because an open script
    // does not consume them.
    void open() {
        const std::scoped_lock lock(mutex);
        held = false;
        changed.notify_all();
    }
    // Permits add up, and each held plan uses one. With two plans expected, `allow(1)` finishes
    // the first and leaves the second waiting.
    void allow(int n) {
        const std::scoped_lock lock(mutex);
        permits += n;
        changed.notify_all();
    }
    // Waits until `n` plans began; false after five seconds.
    bool wait_entered(int n) {
        // The predicate is checked before sleeping, so a plan that began before this call is not
        // missed.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return entered >= n; });
    }
    int entered_count() {
        const std::scoped_lock lock(mutex);
        return entered;
    }
};

// Seconds to 100 ns units, rounded to the nearest: 0.5 s gives 5,000,000.
std::int64_t hts(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 10'000'000.0));
}

// The planner shares ownership of the script, so the worker can still use it whatever the fixture
// has dropped. It runs on the worker's thread, and the script is how a test stops it at a known
// point.
workers::preview::PreviewPlanner scripted(const std::shared_ptr<PlanScript>& script) {
    return [script](const score::ScoreDocument& doc, score::MidiChannel channel,
                    const project::VocalRenderSettings&)
               -> std::expected<project::VocalRenderSource, project::ProjectError> {
        std::unique_lock lock(script->mutex);
        // Counted and announced before the wait, so `wait_entered` returns while the plan is still
        // held. The wait gives up the mutex, which is what lets the test call `allow` or `open`
        // meanwhile.
        ++script->entered;
        script->changed.notify_all();
        script->changed.wait(lock, [&] { return !script->held || script->permits > 0; });
        // A permit is spent only under a hold. A plan released by `open` finds `held` false and
        // leaves the count alone.
        if (script->held) {
            --script->permits;
        }
        // Looked at after the wait, so a failing plan can be held too. It also comes before
        // `fault`: a test that wants the throw must clear `failure` first.
        if (script->failure) {
            return std::unexpected(project::ProjectError::Planning{*script->failure});
        }
        if (script->fault) {
            throw std::runtime_error("planner fault");
        }
        project::VocalRenderSource source;
        for (const score::Note& n : doc.notes) {
            if (n.channel != channel) {
                continue;
            }
            const std::int64_t s = hts(doc.tick_to_seconds(n.start_tick));
            const std::int64_t e = hts(doc.tick_to_seconds(n.end_tick));
            const std::string owner = "n" + std::to_string(n.id.value);
            // A note from 0 to 0.5 s gives "l" from 0 to 1,000,000 and "a" from 1,000,000 to
            // 5,000,000. With a hole of 20,000, "a" ends at 4,980,000 instead. Notes must last
            // longer than 100 ms plus the hole, or "a" would end before it starts.
            for (std::uint64_t i = 0; i < 2; ++i) {
                sinsy::PhoneEvent p;
                p.phone = i == 0 ? "l" : "a";
                p.owner_id = owner;
                p.phone_id = owner + (i == 0 ? ".l" : ".a");
                p.start_100ns = i == 0 ? s : s + 1'000'000;
                p.end_100ns = i == 0 ? s + 1'000'000 : e - script->hole_100ns;
                // Planned and actual times are equal here, as no timing edit has been applied to
                // the plan yet.
                p.plan_start_100ns = p.start_100ns;
                p.plan_end_100ns = p.end_100ns;
                p.note_start_100ns = s;
                p.note_end_100ns = e;
                p.source_index = i;
                p.source_count = 2;
                p.role = i == 0 ? language::PhoneRole::Pre : language::PhoneRole::Anchor;
                source.phone_events.push_back(std::move(p));
            }
        }
        return source;
    };
}

// Ticks are absolute, so `end` is a position and not a length. Every note gets the same lyric,
// which the inline edit test expects back after its undo.
score::Note sung(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t key = 60) {
    score::Note n = testing::note_on(0, id, start, end);
    n.midi = key;
    n.lyric = "la";
    return n;
}

class CentralPanel : public testing::AppFixture {
  protected:
    // The planner has to be in place before `begin` calls `start()`, which is why no application
    // is built here.
    void SetUp() override {
        AppFixture::SetUp();
        preview_planner = scripted(script);
    }
    // The script is opened first, or dropping the application would wait for ever on a held plan.
    // Then the loop goes before the window it refers to, and the window before the application it
    // refers to.
    void TearDown() override {
        script->open();
        loop.reset();
        window.reset();
        app.reset();
        AppFixture::TearDown();
    }

    // The application over `notes` on channel 0, its first answer taken in.
    void begin(std::vector<score::Note> notes, EditorMode mode = EditorMode::Plan) {
        // Opened first: dropping the application waits for a plan under way.
        script->open();
        // Some tests call `begin` several times, so the old objects go in the same order as in
        // `TearDown`: each one before the one it refers to.
        loop.reset();
        window.reset();
        app.reset();
        app = start();
        app->panels.show_setup = false;
        window.emplace(*app);
        loop.emplace(ui, platform, *window);
        ui.set_display_size(ImVec2(1600.0f, 1200.0f));
        score::ScoreDocument& doc = app->make_document_unique();
        doc.notes = std::move(notes);
        // Above every id the tests hand out, the highest being 65, so a note made by the editor
        // cannot share an id with one of theirs.
        doc.next_id = 100;
        doc.active_channel = score::MidiChannel{0};
        doc.sort_notes();
        app->editor_mode = mode;
        app->undo.clear();
        app->edit = {};
        // The notes were put in directly and not through an edit, so the request for their phones
        // has to be raised by hand.
        app->edit.plan_preview_stale = true;
        ASSERT_TRUE(settle());
        // Cleared a second time, after the frames of `settle`, so that a test counts only its own
        // undo steps and sees only its own edit flags.
        app->undo.clear();
        app->edit = {};
    }

    // The platform's clock moves only when told to, here by 1/60 s, so 60 steps make one second
    // however fast the test runs.
    void step() {
        platform.clock.advance(std::chrono::nanoseconds(16'666'667));
        ui.frame();
    }
    // Frames until the phone preview was asked for and answered; false
    // past the job limit.
    bool settle() {
        // Measured on the real clock, because the worker is a real thread whose answer does not
        // depend on the platform's clock.
        const auto until = std::chrono::steady_clock::now() + testing::kJobLimit;
        while (std::chrono::steady_clock::now() < until) {
            step();
            // Both flags are needed: a stale preview has not been asked for yet, and one in flight
            // has not been answered. The frame comes before the check, so even a settled
            // application runs one frame. Under a held script without permits this runs to the
            // limit and returns false.
            if (!app->previews.plan_preview_in_flight && !app->edit.plan_preview_stale) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // Worked out afresh on each call from the area's last probed rectangle, since the mode and a
    // visible bake status both enter into the layout. A missing item fails the test but still
    // gives an empty rectangle, so nothing dereferences null.
    [[nodiscard]] piano_roll::PianoRollLayout roll_layout() const {
        const foundation::ProbedItem* item = ui.probe("piano_roll.area");
        EXPECT_NE(item, nullptr);
        const render_data::BakeStatus* band =
            app->previews.bake_status ? &*app->previews.bake_status : nullptr;
        return piano_roll::layout(
            item != nullptr ? item->rect : foundation::Rect{}, app->editor_mode,
            piano_roll::shown_bake_status(band, app->document->active_channel.value) != nullptr);
    }
    // A point `dx` right of a tick on a key's row, `dy` below the row's top.
    [[nodiscard]] ImVec2 point(double tick, std::uint8_t key, float dx = 1.0f,
                               float dy = 9.0f) const {
        // Uses the roll's scroll and zoom of this moment, so take a point just before using it.
        // `point(480, 60, 40.0f)` lies 40 pixels to the right of tick 480 on key 60, well inside a
        // note that starts there.
        const piano_roll::Mapping m = piano_roll::Mapping::of(roll_layout().grid, app->piano_roll);
        return ImVec2(m.x(tick) + dx, m.key_top(key) + dy);
    }
    // The button goes down at `from` and comes up at the last point of `through`. To end a drag
    // where it began, pass `from` again as the last point.
    void drag(ImVec2 from, const std::vector<ImVec2>& through) {
        ui.move(from);
        ui.press();
        for (const ImVec2 p : through) {
            ui.move(p);
        }
        ui.release();
    }
    // The reference points into the current document, so read it at once and do not keep it over
    // an edit or an undo. An unknown id fails the test and gives an empty note, which lets the
    // remaining checks run.
    [[nodiscard]] const score::Note& note(std::uint64_t id) const {
        const score::Note* n = app->document->note(NoteId{id});
        EXPECT_NE(n, nullptr) << id;
        static const score::Note none;
        return n != nullptr ? *n : none;
    }
    // Counts over the whole log, not only the last frame, so repeated warnings are checked by
    // comparing with an earlier count. Entries of another level, or with a target, do not count.
    [[nodiscard]] std::size_t logged(std::string_view text) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(app->render_progress.log, [&](const settings::RenderLogEntry& e) {
                return e.message == text && e.level == settings::RenderLogLevel::Warn && !e.target;
            }));
    }

    // One script serves every `begin` of a test. `begin` only opens it, so a `failure`, `fault` or
    // `hole_100ns` that was set stays in force for the next application.
    std::shared_ptr<PlanScript> script = std::make_shared<PlanScript>();
    std::unique_ptr<VelmoraApp> app;
    ui_testing::HeadlessUi ui;
    std::optional<AppFrame> window;
    std::optional<ui_testing::HeadlessWindowLoop> loop;
};

using CentralPanelGenerations = CentralPanel;
using CentralPanelUndo = CentralPanel;
using CentralPanelSeek = CentralPanel;
using CentralPanelTiming = CentralPanel;
using CentralPanelCapture = CentralPanel;

TEST_F(CentralPanelGenerations, OnlyTheNewestRequestIsTakenIn) {
    begin({sung(1, 0, 480)});
    {
        SCOPED_TRACE("the first answer");
        EXPECT_EQ(app->previews.phone_events->size(), 2u);
        EXPECT_EQ(app->previews.phone_rows.size(), 2u);
        EXPECT_EQ(app->render_progress.label,
                  "preview gen " + std::to_string(app->previews.orchestration_generation) +
                      " (2 phones)");
        EXPECT_FALSE(app->render_progress.active);
        // The mend: the engine counter never falls back.
        EXPECT_GE(app->previews.preview_generation, 1u);
        EXPECT_TRUE(app->previews.timing_deadline.has_value());
    }
    {
        SCOPED_TRACE("two edits in successive frames: n late is dropped, n+1 is taken");
        script->hold();
        const int entered = script->entered_count();
        // The generation the next request will get. The checks below name requests by it, whatever
        // the start-up frames used up.
        const std::uint64_t n = app->previews.orchestration_generation + 1;
        app->edit.plan_preview_stale = true;
        step();
        EXPECT_EQ(app->previews.orchestration_generation, n);
        // The worker must already be inside plan n, so that the second request truly arrives while
        // the first is running.
        ASSERT_TRUE(script->wait_entered(entered + 1));
        // Makes the two answers tell apart: plan n saw one note and gives two phones, plan n+1
        // sees two notes and gives four.
        app->make_document_unique().notes.push_back(sung(2, 480, 960));
        app->edit.plan_preview_stale = true;
        step();
        EXPECT_EQ(app->previews.orchestration_generation, n + 1);
        EXPECT_TRUE(app->previews.plan_preview_in_flight);
        // n is answered; the worker takes n+1 next.
        script->allow(1);
        // The worker enters its second plan only after leaving the first, so n has its result by
        // now and the next frame can meet it.
        ASSERT_TRUE(script->wait_entered(entered + 2));
        step();
        // Dropping the late answer must not clear the in-flight flag, since n+1 is still awaited.
        // The two phones are those of the very first answer.
        EXPECT_TRUE(app->previews.plan_preview_in_flight);
        EXPECT_EQ(app->previews.phone_events->size(), 2u);
        script->allow(1);
        ASSERT_TRUE(settle());
        EXPECT_EQ(app->previews.phone_events->size(), 4u);
        EXPECT_EQ(app->previews.phone_rows.size(), 4u);
        EXPECT_EQ(app->render_progress.label,
                  "preview gen " + std::to_string(n + 1) + " (4 phones)");
        EXPECT_FALSE(app->render_progress.active);
    }
    {
        SCOPED_TRACE("the frame that takes an answer asks for the next, which shows it");
        script->hold();
        const int entered = script->entered_count();
        app->edit.plan_preview_stale = true;
        step();
        ASSERT_TRUE(script->wait_entered(entered + 1));
        // No earlier deadline asks for frames, as at start-up.
        app->previews.timing_deadline.reset();
        app->previews.pitch_deadline.reset();
        // The worker's own request once it answered, then nothing else.
        const int before = platform.repaint.now_requests;
        script->allow(1);
        // Waiting for the worker's repaint request, not for a frame, means the single `step` below
        // finds the answer ready.
        ASSERT_TRUE(testing::eventually([&] { return platform.repaint.now_requests > before; }));
        // The worker's request is wiped, so whatever is counted after the step was asked for by
        // that frame itself.
        platform.repaint.now_requests = 0;
        platform.repaint.after_requests.clear();
        step();
        EXPECT_FALSE(app->previews.plan_preview_in_flight);
        EXPECT_TRUE(app->previews.timing_deadline.has_value());
        // An immediate request and a delayed one are equally good: either brings the next frame
        // without any input from the user.
        EXPECT_GE(platform.repaint.now_requests + platform.repaint.after_requests.size(), 1u);
        script->open();
    }
    {
        SCOPED_TRACE("an older engine counter ahead of the orchestration's");
        script->open();
        // With the orchestration at 5, the engine counter becomes 15. The answer to request 6 must
        // then move it to 16, not back to 6.
        app->previews.preview_generation = app->previews.orchestration_generation + 10;
        const std::uint64_t before = app->previews.preview_generation;
        app->edit.plan_preview_stale = true;
        ASSERT_TRUE(settle());
        EXPECT_EQ(app->previews.preview_generation, before + 1);
    }
}

TEST_F(CentralPanelGenerations, AFailedPlanForgetsThePreviews) {
    begin({sung(1, 0, 480)}, EditorMode::Pitch);
    script->failure = "no language plugin";
    // Every engine result and flag is filled by hand and both deadlines are emptied, so the checks
    // below can tell clearing from never having been set.
    app->previews.engine_timing = render_data::EngineTimingTrack{};
    app->previews.engine_timing_track = "voice-1";
    app->previews.f0_vis = render_data::RenderedF0{};
    app->previews.f0_vis_track = "voice-1";
    app->previews.pitch_vis_stale = true;
    app->previews.timing_deadline.reset();
    app->previews.pitch_deadline.reset();
    const std::string message = "Language plan: language planning error: no language plugin";
    app->edit.plan_preview_stale = true;
    ASSERT_TRUE(settle());
    EXPECT_EQ(app->status, message);
    // Settling may take many frames, yet the failure is logged only once.
    EXPECT_EQ(logged(message), 1u);
    EXPECT_TRUE(app->previews.phone_events->empty());
    EXPECT_EQ(app->previews.plan_messages, std::vector<std::string>{message});
    EXPECT_FALSE(app->previews.engine_timing);
    EXPECT_FALSE(app->previews.engine_timing_track);
    EXPECT_FALSE(app->previews.f0_vis);
    EXPECT_FALSE(app->previews.f0_vis_track);
    EXPECT_FALSE(app->previews.pitch_vis_stale);
    // No engine preview is asked for.
    EXPECT_FALSE(app->previews.timing_deadline);
    EXPECT_FALSE(app->previews.pitch_deadline);
    EXPECT_EQ(app->render_progress.label,
              "preview gen " + std::to_string(app->previews.orchestration_generation) +
                  " failed — no language plan");
    // The answer was taken in during the last frame of `settle`; this further frame is drawn with
    // the failure already known.
    step();
    const auto& texts = ui.recorder().all<foundation::Text>();
    EXPECT_TRUE(std::ranges::any_of(texts, [](const foundation::Text& t) {
        return t.text.find("has no language plan") != std::string::npos;
    }));
    const std::string refused = "Phone preview not planned: the preview worker has stopped";
    {
        SCOPED_TRACE("a worker that ends by a fault while planning: nothing waits for an answer");
        // The planner looks at `failure` first, so leaving it set would give an ordinary failure
        // again and never reach the throw.
        script->failure.reset();
        script->fault = true;
        app->edit.plan_preview_stale = true;
        // Success here means both flags were cleared although the plan never returned a result.
        EXPECT_TRUE(settle());
        EXPECT_FALSE(app->render_progress.active);
        EXPECT_EQ(app->status, refused);
    }
    {
        SCOPED_TRACE("a worker that is gone refuses the request: nothing waits for an answer");
        app->jobs.preview.stop();
        // The earlier part left the same text in the status, so it is emptied to show that this
        // refusal writes it again.
        app->status.clear();
        app->edit.plan_preview_stale = true;
        // No worker is left to wait for, so a fixed number of frames does instead of `settle`.
        step();
        step();
        EXPECT_FALSE(app->previews.plan_preview_in_flight);
        EXPECT_FALSE(app->edit.plan_preview_stale);
        EXPECT_FALSE(app->render_progress.active);
        EXPECT_EQ(app->render_progress.label, refused);
        EXPECT_EQ(app->status, refused);
    }
}

TEST_F(CentralPanelUndo, GesturesAndEditsGiveOneStepEach) {
    begin({sung(1, 480, 960), sung(2, 1920, 2400)});
    {
        SCOPED_TRACE("a note drag is one step");
        const ImVec2 from = point(480, 60, 40.0f);
        // Several moves within one press, so that a snapshot taken on each move would show up as
        // more than one step.
        drag(from, {ImVec2(from.x + 40.0f, from.y), ImVec2(from.x + 100.0f, from.y),
                    ImVec2(from.x + 170.0f, from.y)});
        // Only the direction is checked, since the number of ticks a pixel stands for depends on
        // the zoom.
        EXPECT_GT(note(1).start_tick, 480u);
        EXPECT_EQ(app->undo.undo_snapshots().size(), 1u);
        EXPECT_TRUE(app->edit.unsaved);
        EXPECT_TRUE(app->edit.plan_preview_stale);
        EXPECT_TRUE(app->edit.sound_stale);
        app->do_undo();
        EXPECT_EQ(note(1).start_tick, 480u);
        // Lets the request raised by the edits be answered here, so it does not run on into the
        // next part.
        ASSERT_TRUE(settle());
    }
    {
        SCOPED_TRACE("a drag back to the start is no step, yet marks the project");
        app->undo.clear();
        app->edit = {};
        const ImVec2 from = point(480, 60, 40.0f);
        drag(from, {ImVec2(from.x + 100.0f, from.y), from});
        EXPECT_EQ(note(1).start_tick, 480u);
        EXPECT_TRUE(app->undo.undo_snapshots().empty());
        EXPECT_TRUE(app->edit.unsaved);
        ASSERT_TRUE(settle());
    }
    {
        SCOPED_TRACE("a click on empty grid seeks, with no step and no mark");
        app->edit = {};
        const double before = app->transport.playhead_tick;
        // Tick 3000 is past the end of the last note at 2400, and key 72 is an octave above both,
        // so the click cannot touch a note.
        ui.click(point(3000, 72));
        EXPECT_NE(app->transport.playhead_tick, before);
        EXPECT_TRUE(app->undo.undo_snapshots().empty());
        EXPECT_FALSE(app->edit.unsaved);
    }
    {
        SCOPED_TRACE("a box pulled over empty grid marks the project, as every gesture's end");
        // The box stays clear of both notes and the previous part left `unsaved` false, so only
        // the end of the gesture can have set it.
        const ImVec2 from = point(3000, 72);
        drag(from, {ImVec2(from.x + 20.0f, from.y + 20.0f)});
        EXPECT_TRUE(app->undo.undo_snapshots().empty());
        EXPECT_TRUE(app->edit.unsaved);
        ASSERT_TRUE(settle());
    }
    {
        SCOPED_TRACE("an inline Enter commit is one step");
        app->undo.clear();
        ui.click(point(480, 60, 40.0f));
        // The second click on the same spot is what opens the inline editor. The frame after it
        // runs before any text is typed.
        ui.click(point(480, 60, 40.0f));
        ASSERT_EQ(app->panels.inspector.inline_lyric_note, NoteId{1});
        step();
        ui.text("zu");
        ui.key(ImGuiKey_Enter);
        EXPECT_FALSE(app->panels.inspector.inline_lyric_note);
        // "zu" and not "lazu": the typed text takes the place of the old lyric.
        EXPECT_EQ(note(1).lyric, "zu");
        ASSERT_EQ(app->undo.undo_snapshots().size(), 1u);
        app->do_undo();
        EXPECT_EQ(note(1).lyric, "la");
        ASSERT_TRUE(settle());
    }
}

// A Delete pressed while a note is dragged: one that deletes is the only
// step, the drag's end adding none; one that finds nothing selected (Esc
// pressed first) is none, and the drag stays the one step, back to the press.
TEST_F(CentralPanelUndo, ADeletePressedMidDragLeavesOneStep) {
    struct Case {
        const char* name;
        bool clear_first;
        std::size_t notes_after;
    };
    for (const Case& c :
         {Case{"the dragged note deleted", false, 1}, Case{"nothing selected", true, 2}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh application, so the edits and undo steps of the first do
        // not reach the second.
        begin({sung(1, 480, 960), sung(2, 1920, 2400)});
        // Kept from before the button goes down, as the state to compare with once the drag has
        // been undone.
        const workers::DocumentSnapshot pressed = app->document;
        const ImVec2 from = point(480, 60, 40.0f);
        ui.move(from);
        ui.press();
        ui.move(ImVec2(from.x + 40.0f, from.y));
        ui.move(ImVec2(from.x + 100.0f, from.y));
        // Copied as a number, since the note itself is about to be deleted in the first case.
        const std::uint32_t dragged = note(1).start_tick;
        ASSERT_GT(dragged, 480u);
        // Escape empties the selection but does not end the drag, so the note goes on following
        // the pointer.
        if (c.clear_first) {
            ui.key(ImGuiKey_Escape);
            ASSERT_TRUE(app->selection.empty());
        }
        ui.key(ImGuiKey_Delete);
        // The gesture is carried on and ended after the key. In the first case its note no longer
        // exists, and the release must cope with that without adding a step.
        ui.move(ImVec2(from.x + 170.0f, from.y));
        ui.release();
        EXPECT_EQ(app->document->notes.size(), c.notes_after);
        ASSERT_EQ(app->undo.undo_snapshots().size(), 1u);
        app->do_undo();
        // The one step differs by case. Undoing the deletion brings note 1 back where the drag had
        // taken it, while undoing the drag returns it to tick 480.
        if (c.clear_first) {
            EXPECT_TRUE(score::same_values(*app->document, *pressed)) << "back to the press";
        } else {
            EXPECT_EQ(note(1).start_tick, dragged) << "back to the drag as Delete found it";
        }
        ASSERT_TRUE(settle());
    }
}

TEST_F(CentralPanelUndo, SixtyFiveClickEditsKeepSixtyFour) {
    std::vector<score::Note> notes;
    std::uint64_t id = 1;
    for (std::uint8_t row = 0; row < 5; ++row) {
        for (std::uint32_t col = 0; col < 13; ++col) {
            // Ids run from 1 to 65 over keys 60 to 64. Each note is 120 ticks long with 120 ticks
            // free after it, so a click can only hit the note it is meant for.
            notes.push_back(sung(id++, 240 * col, 240 * col + 120, 60 + row));
        }
    }
    begin(notes);
    app->tool = foundation::EditTool::Eraser;
    for (std::uint8_t row = 0; row < 5; ++row) {
        for (std::uint32_t col = 0; col < 13; ++col) {
            // 20 pixels in from the left edge of the note. Each click erases one note and is a
            // step of its own, 65 in all.
            ui.click(point(240.0 * col, 60 + row, 20.0f));
        }
    }
    EXPECT_TRUE(app->document->notes.empty());
    EXPECT_EQ(app->undo.undo_snapshots().size(), undo::UndoStack::kDepth);
    EXPECT_TRUE(app->edit.unsaved);
    // The oldest step went: undoing every kept one leaves the first erase done.
    while (!app->undo.undo_snapshots().empty()) {
        app->do_undo();
    }
    // Of 65 erasures 64 can be undone, so 64 notes return and the note erased first stays gone.
    EXPECT_EQ(app->document->notes.size(), 64u);
}

TEST_F(CentralPanelSeek, TheOutcomeSeeksTheAnchorsAndTheEditor) {
    // The second note ends at tick 12000, which is the end of the song for the clamp below.
    begin({sung(1, 480, 960), sung(2, 1920, 12000)});
    ASSERT_TRUE(app->transport.player);
    playback::AuditionPlayer& player = *app->transport.player;
    // A stem longer than the song, so that no seek is held at its end.
    player.set_tracks({playback::TrackBuffer{
        "voice-1", std::make_shared<const std::vector<float>>(48000 * 20, 0.5f), 1, 48000, 0}});
    // The player's position follows a seek with a delay, unlike the playhead tick, so it is polled
    // in real time up to the job limit.
    const auto eventually = [](auto&& test) {
        const auto until = std::chrono::steady_clock::now() + testing::kJobLimit;
        while (!test()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };
    {
        SCOPED_TRACE("the seek's clamps, and the player's frame");
        // Moves the playhead off zero first, or the clamp of the negative seek would pass without
        // any change.
        app->apply_roll_outcome(piano_roll::PianoRollOutcome{.seek = 960.0}, false);
        app->apply_roll_outcome(piano_roll::PianoRollOutcome{.seek = -100.0}, false);
        EXPECT_EQ(app->transport.playhead_tick, 0.0);
        EXPECT_TRUE(eventually([&] { return player.position() == 0; }));
        app->apply_roll_outcome(piano_roll::PianoRollOutcome{.seek = 1e12}, false);
        EXPECT_EQ(app->transport.playhead_tick, 12000.0);
        const std::uint64_t frame = playback::seconds_to_frames(
            app->document->tick_to_seconds(12000.0), player.sample_rate());
        EXPECT_TRUE(eventually([&] { return player.position() == frame; }));
        // Without the long note the song ends at tick 960, and the limit becomes 16 quarter notes
        // instead. At 480 ticks per quarter that is 7680: more than 960 and less than the 12000
        // that held before.
        app->make_document_unique().notes.pop_back();
        app->apply_roll_outcome(piano_roll::PianoRollOutcome{.seek = 1e12}, false);
        EXPECT_EQ(app->transport.playhead_tick, 16.0 * app->document->ppq);
    }
    {
        SCOPED_TRACE("the tempo anchor request swaps into (bpm, tick)");
        app->apply_roll_outcome(
            piano_roll::PianoRollOutcome{.tempo_dialog =
                                             piano_roll::TempoDialogRequest{1920, 90.0}},
            false);
        ASSERT_TRUE(app->tempo_anchor_request);
        EXPECT_EQ(*app->tempo_anchor_request, (piano_roll::TempoAnchorRequest{90.0, 1920}));
        app->tempo_anchor_request.reset();
    }
    {
        SCOPED_TRACE("the phoneme editor opens on a note and closes the inline editor");
        // The state of a lyric edit in progress, set by hand, so that the opening below has
        // something to clear in each of these fields.
        app->panels.inspector.inline_lyric_note = NoteId{1};
        app->panels.inspector.inline_lyric_text = "typed";
        app->piano_roll.lyric_focus_request = true;
        app->piano_roll.lyric_focus_grace = 3;
        app->apply_roll_outcome(piano_roll::PianoRollOutcome{.open_phone_editor = NoteId{1}},
                                false);
        EXPECT_EQ(app->selection, (std::set<NoteId>{NoteId{1}}));
        EXPECT_EQ(app->panels.inspector.phoneme_edit_note, NoteId{1});
        // The two phones the script plans for each note, joined by a comma.
        EXPECT_EQ(app->panels.inspector.phoneme_text, "l,a");
        EXPECT_FALSE(app->panels.inspector.inline_lyric_note);
        EXPECT_TRUE(app->panels.inspector.inline_lyric_text.empty());
        EXPECT_FALSE(app->piano_roll.lyric_focus_request);
        EXPECT_EQ(app->piano_roll.lyric_focus_grace, 0);
        app->apply_roll_outcome(piano_roll::PianoRollOutcome{.close_phone_editor = true}, false);
        EXPECT_FALSE(app->panels.inspector.phoneme_edit_note);
    }
}

TEST_F(CentralPanelTiming, BoundaryDragsAndHoles) {
    // Each note starts where the one before it ends, so the planned phones form an unbroken chain
    // until the last part of this test opens a hole in it.
    begin({sung(1, 0, 480), sung(2, 480, 960, 64), sung(3, 960, 1440, 67)}, EditorMode::Timing);
    // A second of frames: the panels' opening animations end, so the grid
    // the press is aimed at keeps its place.
    for (int i = 0; i < 60; ++i) {
        step();
    }
    {
        SCOPED_TRACE("a boundary drag rebuilds the rows on every frame");
        const piano_roll::PianoRollLayout l = roll_layout();
        const score::tempo_map::TempoConverter tempo(app->document->ppq, app->document->tempo_map);
        std::vector<piano_roll::TimingBoundary> boundaries;
        piano_roll::collect_timing_boundaries(app->previews.phone_rows, tempo, l.grid.min.x,
                                              l.grid.max.x, app->piano_roll.scroll_x,
                                              app->piano_roll.px_per_tick, boundaries);
        ASSERT_FALSE(boundaries.empty());
        // The press is aimed at the x of the first visible boundary, 10 pixels above the bottom of
        // the grid.
        const ImVec2 from(boundaries.front().x, l.grid.max.y - 10.0f);
        app->edit = {};
        ui.move(from);
        ui.press();
        int dragged = 0;
        for (int i = 1; i <= 5; ++i) {
            // The rows are rebuilt before the piano roll moves the boundary.
            std::vector<sinsy::PhoneEvent> want(app->previews.phone_events->begin(),
                                                app->previews.phone_events->end());
            // The expected rows are the planner's answer with the document's offsets as they stand
            // before this move, so the rows shown trail the pointer by one frame.
            sinsy::apply_timing_edits(*app->document, want);
            // Read before the move, because a frame counts only if the boundary drag was already
            // under way when it began. With no drag at all, the `Seek` default makes this false.
            const bool dragging = std::holds_alternative<piano_roll::drag::TimingShift>(
                app->piano_roll.drag.value_or(piano_roll::drag::Seek{}));
            ui.move(ImVec2(from.x + 7.0f * static_cast<float>(i), from.y));
            if (!dragging) {
                continue;
            }
            ++dragged;
            EXPECT_TRUE(app->previews.phone_rows == want) << i;
            // A drag only reshapes the rows already there; a new plan is asked for at the release.
            EXPECT_FALSE(app->edit.plan_preview_stale) << i;
        }
        // Guards against a press that misses the boundary, in which case the loop would skip all
        // of its checks.
        EXPECT_GE(dragged, 3);
        EXPECT_FALSE(note(1).timing_boundary_offsets.empty());
        ui.release();
        EXPECT_FALSE(app->piano_roll.drag);
        EXPECT_TRUE(app->edit.plan_preview_stale);
        EXPECT_TRUE(app->edit.unsaved);
        EXPECT_EQ(app->undo.undo_snapshots().size(), 1u);
        ASSERT_TRUE(settle());
    }
    const std::string_view warning = "timing morph: phone chain has gaps/overlaps beyond eps";
    {
        SCOPED_TRACE("a 2 ms hole warns at each rebuild in Timing");
        // 20,000 units of 100 ns are 2 ms, taken off the end of every note's last phone.
        script->hole_100ns = 20'000;
        // The offsets left by the drag are dropped, so the hole is the only thing that breaks the
        // chain.
        app->make_document_unique().notes[0].timing_boundary_offsets.clear();
        app->edit.plan_preview_stale = true;
        ASSERT_TRUE(settle());
        // How many rebuilds `settle` needed is not fixed, so this count only serves as the
        // starting point for the exact checks below.
        const std::size_t first = logged(warning);
        EXPECT_GE(first, 1u);
        app->edit.phone_rows_stale = true;
        step();
        EXPECT_EQ(logged(warning), first + 1);
        // A frame without the stale flag rebuilds nothing and so repeats no warning.
        step();
        EXPECT_EQ(logged(warning), first + 1);
    }
    {
        SCOPED_TRACE("and nothing in Plan");
        app->editor_mode = EditorMode::Plan;
        const std::size_t before = logged(warning);
        app->edit.phone_rows_stale = true;
        step();
        EXPECT_EQ(logged(warning), before);
    }
}

TEST_F(CentralPanelCapture, TheCaptureWaitsForItsPhones) {
    {
        SCOPED_TRACE("an accepted answer arms no engine preview while a capture is armed");
        begin({sung(1, 0, 480)});
        // The first answer in `begin` arms these, so they are emptied to show that the next answer
        // does not.
        app->previews.timing_deadline.reset();
        app->previews.pitch_deadline.reset();
        app->frame.capture.arm(data / "a.png");
        app->edit.plan_preview_stale = true;
        ASSERT_TRUE(settle());
        EXPECT_FALSE(app->previews.timing_deadline);
        EXPECT_FALSE(app->previews.pitch_deadline);
    }
    {
        SCOPED_TRACE("an answer held 45 frames: the count starts at the answer");
        begin({sung(1, 0, 480)});
        script->hold();
        app->frame.capture.arm(data / "b.png");
        app->edit.plan_preview_stale = true;
        // 45 frames move the clock by 0.75 s, well short of the 5 s after which the capture stops
        // waiting.
        for (int i = 0; i < 45; ++i) {
            step();
        }
        EXPECT_EQ(app->frame.capture.countdown(), capture::kCaptureFrames);
        EXPECT_TRUE(app->previews.plan_preview_in_flight);
        script->allow(1);
        const auto until = std::chrono::steady_clock::now() + testing::kJobLimit;
        // Stops right after the frame that cleared the flag, since one frame more would take the
        // countdown further.
        while (app->previews.plan_preview_in_flight && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(2ms);
            step();
        }
        ASSERT_FALSE(app->previews.plan_preview_in_flight);
        // The frame that took the answer counted once.
        EXPECT_EQ(app->frame.capture.countdown(), capture::kCaptureFrames - 1);
        const std::size_t shots = platform.window.commands.size();
        // The countdown stands at `kCaptureFrames - 1`, so these frames bring it to zero with
        // nothing sent. The screenshot goes out on the frame after that.
        for (int i = 1; i < capture::kCaptureFrames; ++i) {
            step();
        }
        EXPECT_EQ(platform.window.commands.size(), shots);
        step();
        EXPECT_NE(std::ranges::find(platform.window.commands, "screenshot"),
                  platform.window.commands.end());
    }
    {
        SCOPED_TRACE("no answer: the count starts 5 s after arming");
        begin({sung(1, 0, 480)});
        script->hold();
        app->frame.capture.arm(data / "c.png");
        app->edit.plan_preview_stale = true;
        step();
        // 4 s and two frames of 1/60 s are about 4.03 s since arming, so nothing counts yet. The
        // further second and its frame make about 5.05 s, and that frame counts as the first.
        platform.clock.advance(4s);
        step();
        EXPECT_EQ(app->frame.capture.countdown(), capture::kCaptureFrames);
        platform.clock.advance(1s);
        step();
        EXPECT_EQ(app->frame.capture.countdown(), capture::kCaptureFrames - 1);
    }
}

TEST_F(CentralPanelUndo, DebugModeDrawsTheDeveloperTools) {
    begin({sung(1, 0, 480), sung(2, 480, 960, 62)});
    // Looks for the exact text among all the text recorded for the frame.
    const auto drawn = [&](std::string_view text) {
        return std::ranges::any_of(ui.recorder().all<foundation::Text>(),
                                   [&](const foundation::Text& t) { return t.text == text; });
    };
    // On first and then off in the same application, so the second round shows that the windows go
    // away again.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "debug mode" : "plain");
        app->frame.show_dev_tools = on;
        // The window fits its height to the rows over its first frames.
        for (int i = 0; i < 3; ++i) {
            step();
        }
        EXPECT_EQ(ui.probe("dev_tools.memory") != nullptr, on);
        const foundation::ProbedItem* debug = ui.probe("debug.window");
        ASSERT_EQ(debug != nullptr, on);
        // Two notes of two phones each give the four events.
        EXPECT_EQ(drawn("4 events (active cast)"), on);
        if (on) {
            // A scale of zero or less counts as 1, so the expected place and width do not collapse
            // to zero.
            const float s = ui.toolkit().scale > 0.0f ? ui.toolkit().scale : 1.0f;
            EXPECT_FLOAT_EQ(debug->rect.min.x, main_window::kDebugWindowX * s);
            EXPECT_FLOAT_EQ(debug->rect.min.y, main_window::kDebugWindowY * s);
            EXPECT_FLOAT_EQ(debug->rect.width(), main_window::kDebugWindowWidth * s);
            // The last row's value, inside the window.
            const std::string gen = std::to_string(app->previews.orchestration_generation);
            EXPECT_TRUE(std::ranges::any_of(
                ui.recorder().all<foundation::Text>(), [&](const foundation::Text& t) {
                    // The bare number could also be drawn elsewhere on the screen, so it counts
                    // only where it starts inside the debug window.
                    return t.text == gen && debug->rect.contains(t.rect.min);
                }));
        }
    }
}

}  // namespace
}  // namespace velmora::app
