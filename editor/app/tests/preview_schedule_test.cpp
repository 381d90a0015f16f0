/*
 * Follows preview requests from scheduling to the job on a lane. schedule_engine_preview,
 * schedule_engine_pitch and schedule_pitch_fx_refresh set a deadline; fire_preview_deadlines, run
 * through frame(), submits a job once the fake clock reaches it and the phone plan of the active
 * voice is there. The lane runner copies each preview job into a shared record, then holds it at
 * the gate, so a test can look at tasks that stay unfinished. Tests that read the record wait for
 * the gate first and then take its mutex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "app_fixture.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/runtime/install.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using foundation::EditorMode;

// The application with the lanes recording every preview job they are given
// before holding it at the gate.
class Previews : public testing::AppFixture {
  protected:
    std::unique_ptr<VelmoraApp> start_previews(EditorMode mode = EditorMode::Timing,
                                               settings::AppSettings s = settings()) {
        AppServices with_record = services();
        std::shared_ptr<testing::LaneGate> lanes = gate;
        // The lane threads may start a job after the test ended: they hold the record.
        with_record.lane_runner = [record = record_, lanes](workers::IoJob job,
                                                            workers::IoJobContext&) {
            if (const auto* preview = std::get_if<workers::PreviewThroughEngine>(&job)) {
                const std::scoped_lock lock(record->mutex);
                // Recorded before the gate is entered, so once wait_started returns the job is
                // already in the record.
                record->jobs.push_back(*preview);
            }
            // Jobs of other kinds pass to the gate too, without a record; tests use them to keep a
            // lane busy.
            return lanes->run(job);
        };
        auto app = VelmoraApp::with_settings(std::move(s), std::nullopt, with_record);
        app->editor_mode = mode;
        score::ScoreDocument& doc = app->make_document_unique();
        // Voice 4 sings one note; voice 2 has none.
        std::erase_if(doc.notes, [](const score::Note& n) { return n.channel.value == 1; });
        // Channel numbers start at 0 and voice names at 1, so channel 3 is voice 4, track voice-4.
        doc.notes.push_back(testing::note_on(3, doc.next_id++, 0, 480));
        doc.active_channel = score::MidiChannel::make(3);
        // As once the active voice's plan was asked for.
        app->edit.plan_preview_stale = false;
        return app;
    }

    // A plan of the active voice with one phone.
    static void give_phones(VelmoraApp& app) {
        // One default event is enough where a test only needs a plan that is not empty; the
        // channel marks whose plan it is.
        app.previews.phone_events =
            std::make_shared<const std::vector<sinsy::PhoneEvent>>(1, sinsy::PhoneEvent{});
        app.previews.phone_events_channel = app.document->active_channel.value;
    }

    // The plan the preview worker answers for the active voice: its render
    // source's phone events, through the test language module.
    static void give_real_plan(VelmoraApp& app) {
        const score::MidiChannel channel = app.document->active_channel;
        auto source = project::vocal_render_source(*app.document, channel, 1);
        // On failure this returns from the helper alone, leaving the former plan in place.
        ASSERT_TRUE(source) << source.error().display();
        app.previews.phone_events =
            std::make_shared<const std::vector<sinsy::PhoneEvent>>(std::move(source->phone_events));
        app.previews.phone_events_channel = channel.value;
    }

    [[nodiscard]] std::chrono::steady_clock::time_point now() const {
        return platform.clock.steady_now();
    }

    // Advances the clock and runs the deadline step, as a frame does.
    void frame(VelmoraApp& app, std::chrono::milliseconds step) {
        platform.clock.advance(step);
        app.fire_preview_deadlines(now());
    }

    // Counts preview tasks in whatever state, cancelled ones included, so it tells how many were
    // submitted rather than how many are waiting.
    static std::size_t preview_tasks(const VelmoraApp& app) {
        std::size_t count = 0;
        for (const auto& [id, record] : app.jobs.io.tasks().records()) {
            count += record.task_class == workers::TaskClass::Preview ? 1 : 0;
        }
        return count;
    }

    // Lane threads write jobs while the test thread may read it, so both take the mutex.
    struct Record {
        std::mutex mutex;
        std::vector<workers::PreviewThroughEngine> jobs;
    };
    // Must stay declared before the two references below: members are initialised in declaration
    // order, and they bind to what it points to.
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
    std::mutex& recorded_mutex = record_->mutex;
    std::vector<workers::PreviewThroughEngine>& recorded = record_->jobs;
};

TEST_F(Previews, ABurstOfRequestsSubmitsOneTimingJobAfterTheQuietPeriod) {
    const auto app = start_previews();
    give_phones(*app);
    // Five requests 20 ms apart span 100 ms, longer than the 75 ms quiet period, yet none fires
    // because each request starts the period again.
    for (std::uint64_t g = 1; g <= 5; ++g) {
        app->schedule_engine_preview(g);
        frame(*app, 20ms);
        EXPECT_EQ(preview_tasks(*app), 0U) << g;
    }
    // The last request was 20 ms ago: 55 ms are left, and a frame is asked for then.
    EXPECT_EQ(platform.repaint.after_requests.back(), 55ms);
    // 20 + 54 is 74 ms since the last request, one short; the next millisecond makes 75.
    frame(*app, 54ms);
    EXPECT_EQ(preview_tasks(*app), 0U);
    frame(*app, 1ms);
    EXPECT_EQ(preview_tasks(*app), 1U);
    EXPECT_FALSE(app->previews.timing_deadline);
    EXPECT_TRUE(app->previews.preview_in_flight);
    EXPECT_EQ(app->status, "Inferring engine timing…");
    EXPECT_EQ(app->previews.bake_status, render_data::BakeStatus{.track_id = "voice-4"});
    frame(*app, 100ms);
    EXPECT_EQ(preview_tasks(*app), 1U);
}

TEST_F(Previews, ARunningLaneQueuesTheTimingJob) {
    const auto app = start_previews();
    give_phones(*app);
    ASSERT_TRUE(app->submit_io(workers::OpenProject{}, "Opening…"));
    // Waits until the job holds the lane, so the preview that follows has to queue behind it.
    ASSERT_TRUE(gate->wait_started(1));
    app->schedule_engine_preview(1);
    frame(*app, 75ms);
    EXPECT_EQ(app->status, "Queued · inferring engine timing…");
}

TEST_F(Previews, APassedTimingDeadlineWaitsForThePhonePlan) {
    for (const bool plan_has_phones : {true, false}) {
        SCOPED_TRACE(plan_has_phones);
        const auto app = start_previews();
        app->previews.plan_preview_in_flight = true;
        app->schedule_engine_preview(1);
        // 80 ms is past the 75 ms deadline, but with the plan still in flight the step keeps the
        // deadline and asks for another frame in 50 ms.
        frame(*app, 80ms);
        EXPECT_EQ(platform.repaint.after_requests.back(), 50ms);
        EXPECT_TRUE(app->previews.timing_deadline);

        app->previews.plan_preview_in_flight = false;
        if (plan_has_phones) {
            give_phones(*app);
        }
        frame(*app, 50ms);
        EXPECT_FALSE(app->previews.timing_deadline);
        // With no plan in flight and no phones there is nothing to wait for: the deadline is
        // dropped and no job is sent.
        EXPECT_EQ(preview_tasks(*app), plan_has_phones ? 1U : 0U);
    }
}

// After a switch to another voice the last plan's phones are the voice
// before's: neither preview starts on them; the new voice's own plan, once
// it came, starts the preview of that voice.
TEST_F(Previews, APassedDeadlineWaitsForThePlanOfTheVoiceNowActive) {
    int started = 0;  // the lanes' gate counts the jobs of every case
    for (const bool pitch : {false, true}) {
        for (const bool sent : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "pitch " << pitch << ", sent " << sent);
            const auto app = start_previews(pitch ? EditorMode::Pitch : EditorMode::Timing);
            give_phones(*app);
            app->schedule_engine_preview(1);
            score::ScoreDocument& doc = app->make_document_unique();
            doc.notes.push_back(testing::note_on(1, doc.next_id++, 0, 480));
            // The request was made for voice 4; the switch to channel 1 comes before its deadline.
            doc.active_channel = score::MidiChannel{1};
            // The two ways the new plan can be missing: not asked for yet, so stale, or asked for
            // and still in flight.
            app->edit.plan_preview_stale = !sent;
            app->previews.plan_preview_in_flight = sent;
            frame(*app, 80ms);
            EXPECT_EQ(preview_tasks(*app), 0U);
            EXPECT_EQ(platform.repaint.after_requests.back(), 50ms);

            app->edit.plan_preview_stale = false;
            app->previews.plan_preview_in_flight = false;
            give_real_plan(*app);
            frame(*app, 50ms);
            EXPECT_FALSE(app->previews.timing_deadline);
            EXPECT_FALSE(app->previews.pitch_deadline);
            ASSERT_EQ(preview_tasks(*app), 1U);
            ASSERT_TRUE(gate->wait_started(++started));
            const std::scoped_lock lock(recorded_mutex);
            ASSERT_EQ(recorded.size(), 1U);
            // The job is for the voice active when the deadline fires, not the one active when it
            // was scheduled.
            EXPECT_EQ(recorded.back().channel, 1);
            EXPECT_EQ(recorded.back().pitch, pitch);
            // The record is shared by the four cases, and each expects to find one job.
            recorded.clear();
        }
    }
}

// A voice without notes is not previewed, as a bake leaves it out: its plan
// (a lone rest) arms no job, no status and no bake band, in every mode.
TEST_F(Previews, AVoiceWithoutNotesStartsNoPreviewAndSaysNothing) {
    for (const EditorMode mode : {EditorMode::Plan, EditorMode::Timing, EditorMode::Pitch}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto app = start_previews(mode);
        app->make_document_unique().active_channel = score::MidiChannel{1};
        give_real_plan(*app);
        // Makes sure the plan does have events, so that the missing notes, not a missing plan, are
        // what holds the preview back.
        ASSERT_FALSE(app->previews.phone_events->empty());
        app->status = "before";
        // As the central panel does when that plan arrives.
        app->schedule_engine_preview(app->previews.preview_generation + 1);
        EXPECT_FALSE(app->previews.bake_status);
        // A frame at 0 ms would fire a deadline set to now, as in Pitch mode; the 10 s frame would
        // fire the delayed ones.
        frame(*app, 0ms);
        frame(*app, 10s);
        EXPECT_FALSE(app->previews.timing_deadline);
        EXPECT_FALSE(app->previews.pitch_deadline);
        EXPECT_FALSE(app->previews.preview_in_flight);
        EXPECT_FALSE(app->previews.bake_status);
        EXPECT_EQ(app->status, "before");
        EXPECT_EQ(preview_tasks(*app), 0U);

        // A timing result of voice 4 that asks for its pitch after the
        // switch finds nothing to preview either.
        app->schedule_engine_pitch(app->previews.preview_generation);
        // The pitch follow-up's delay is 10000 ms, so a deadline set here would be reached.
        frame(*app, 10s);
        EXPECT_FALSE(app->previews.pitch_deadline);
        EXPECT_EQ(preview_tasks(*app), 0U);
    }

    // A request of voice 4 whose deadline passes after the switch, before
    // voice 2's plan was asked for.
    const auto app = start_previews();
    give_phones(*app);
    app->schedule_engine_preview(1);
    app->make_document_unique().active_channel = score::MidiChannel{1};
    // A stale plan alone would make the step wait, as for a voice with notes; without notes the
    // deadline is dropped instead.
    app->edit.plan_preview_stale = true;
    frame(*app, 80ms);
    EXPECT_FALSE(app->previews.timing_deadline);
    EXPECT_FALSE(app->previews.bake_status);
    EXPECT_EQ(preview_tasks(*app), 0U);
}

TEST_F(Previews, SchedulingFollowsTheMode) {
    const auto plan = start_previews(EditorMode::Plan);
    // Left from another voice, this status and the timing track below must both be cleared by the
    // request.
    plan->previews.bake_status = render_data::BakeStatus{.track_id = "voice-9"};
    plan->previews.engine_timing_track = "voice-4";
    plan->schedule_engine_preview(7);
    EXPECT_FALSE(plan->previews.bake_status);
    EXPECT_EQ(plan->previews.timing_deadline, now() + 75ms);
    EXPECT_FALSE(plan->previews.engine_timing_track);
    EXPECT_EQ(plan->previews.preview_generation, 7U);

    const auto pitch = start_previews(EditorMode::Pitch);
    pitch->previews.f0_vis = render_data::RenderedF0{};
    pitch->schedule_engine_preview(2);
    EXPECT_FALSE(pitch->previews.timing_deadline);
    // In Pitch mode this request has no quiet period: the deadline is the present moment.
    EXPECT_EQ(pitch->previews.pitch_deadline, now());
    EXPECT_TRUE(pitch->previews.pitch_vis_stale);
}

TEST_F(Previews, APitchFollowUpNeedsTheCurrentGeneration) {
    const auto app = start_previews();
    app->schedule_engine_preview(4);
    // Generation 3 is older than the current 4, so its follow-up is ignored; the one for 4 is set
    // beside the timing deadline, which stays.
    app->schedule_engine_pitch(3);
    EXPECT_FALSE(app->previews.pitch_deadline);
    app->schedule_engine_pitch(4);
    EXPECT_EQ(app->previews.pitch_deadline, now() + 10000ms);
    EXPECT_TRUE(app->previews.timing_deadline);
}

TEST_F(Previews, AnFxRefreshInPitchModeWaitsAtMost80Ms) {
    struct Case {
        std::uint64_t debounce_ms;
        std::chrono::milliseconds wait;
    };
    // The wait is the smaller of the pitch debounce and 80 ms: 10000 gives 80, 30 gives 30.
    for (const Case c : {Case{10000, 80ms}, Case{30, 30ms}}) {
        SCOPED_TRACE(c.debounce_ms);
        settings::AppSettings s = settings();
        s.pitch_debounce_ms = c.debounce_ms;
        const auto app = start_previews(EditorMode::Pitch, s);
        app->previews.timing_deadline = now();
        app->schedule_pitch_fx_refresh();
        EXPECT_EQ(app->previews.pitch_deadline, now() + c.wait);
        EXPECT_FALSE(app->previews.timing_deadline);
        EXPECT_EQ(app->status, "FX chain → select F0…");
        EXPECT_EQ(app->previews.bake_status, render_data::BakeStatus{.track_id = "voice-4"});
    }
}

TEST_F(Previews, AnFxRefreshCancelsEveryPreviewTask) {
    const auto app = start_previews();
    give_phones(*app);
    app->schedule_engine_preview(1);
    frame(*app, 75ms);
    // The first job must be running before the second is sent, so that the refresh meets one
    // running and one waiting task.
    ASSERT_TRUE(gate->wait_started(1));
    app->schedule_engine_preview(2);
    frame(*app, 75ms);
    ASSERT_EQ(preview_tasks(*app), 2U);

    app->schedule_pitch_fx_refresh();
    EXPECT_EQ(app->previews.preview_generation, 3U);
    std::vector<workers::TaskState> states;
    for (const auto& [id, record] : app->jobs.io.tasks().records()) {
        states.push_back(record.state);
    }
    // The waiting one ends at once; the running one is asked to stop.
    EXPECT_EQ(states, (std::vector{workers::TaskState::Running, workers::TaskState::Cancelled}));
    // The request to stop goes through the lane's counter; the gate still holds the job, hence
    // Running above.
    EXPECT_NE(app->jobs.io.lane_of(workers::TaskLane::Engine).cancel_counter().load(), 0);
}

TEST_F(Previews, APitchJobLeavesTheBakeStatus) {
    const auto app = start_previews();
    give_phones(*app);
    const render_data::BakeStatus bake{.track_id = "voice-4", .ready_frames = 5, .total_frames = 9};
    app->previews.bake_status = bake;
    // The deadline is set by hand because scheduling a preview could change the bake status under
    // test.
    app->previews.pitch_deadline = now();
    frame(*app, 0ms);
    EXPECT_EQ(app->status, "Select F0 (FX chain)…");
    EXPECT_EQ(app->previews.bake_status, bake);
    EXPECT_FALSE(app->previews.pitch_deadline);
    // Wait first, lock second: holding the mutex here would keep the lane from recording the job,
    // and it would never reach the gate.
    ASSERT_TRUE(gate->wait_started(1));
    const std::scoped_lock lock(recorded_mutex);
    ASSERT_EQ(recorded.size(), 1U);
    EXPECT_TRUE(recorded[0].pitch);
}

TEST_F(Previews, ARefusedJobOnlyClearsTheDeadline) {
    const auto app = start_previews();
    give_phones(*app);
    ASSERT_TRUE(app->jobs.io.submit_job(workers::ModelKeepalive{}));
    // Once this job is running it no longer takes a place in the queue, so lane_capacity more fit
    // and the preview after them is refused.
    ASSERT_TRUE(gate->wait_started(1));
    for (std::size_t i = 0; i < workers::lane_capacity; ++i) {
        ASSERT_TRUE(app->jobs.io.submit_job(workers::ModelKeepalive{})) << i;
    }
    app->status = "before";
    app->schedule_engine_preview(1);
    frame(*app, 75ms);
    EXPECT_FALSE(app->previews.timing_deadline);
    EXPECT_FALSE(app->previews.preview_in_flight);
    EXPECT_EQ(app->status, "before");
    EXPECT_EQ(preview_tasks(*app), 0U);
}

TEST_F(Previews, PublishingACurveMakesTheBakeReady) {
    const auto app = start_previews();
    render_data::RenderedF0 curve;
    curve.hz.assign(500, 220.0F);
    // A bake under way keeps its own track and total: ready_frames becomes 800, not the curve's
    // 500, and the phrase is dropped.
    app->previews.bake_status = render_data::BakeStatus{.track_id = "voice-2",
                                                        .phrase = render_data::BakePhrase{100, 300},
                                                        .total_frames = 800,
                                                        .phase = render_data::BakePhase::Baking};
    app->previews.pitch_vis_stale = true;
    app->publish_f0_vis_buf("voice-4", curve);
    EXPECT_EQ(app->previews.bake_status,
              (render_data::BakeStatus{.track_id = "voice-2",
                                       .ready_frames = 800,
                                       .total_frames = 800,
                                       .phase = render_data::BakePhase::Ready}));
    EXPECT_EQ(app->previews.f0_vis_track, "voice-4");
    EXPECT_FALSE(app->previews.pitch_vis_stale);

    // With no bake status, a new one is made from the published track and the curve's 500 values.
    app->previews.bake_status.reset();
    app->publish_f0_vis_buf("voice-3", curve);
    EXPECT_EQ(app->previews.bake_status,
              (render_data::BakeStatus{.track_id = "voice-3",
                                       .ready_frames = 500,
                                       .total_frames = 500,
                                       .phase = render_data::BakePhase::Ready}));

    app->clear_f0_vis_buf();
    EXPECT_FALSE(app->previews.f0_vis);
    EXPECT_FALSE(app->previews.f0_vis_track);
}

TEST_F(Previews, TheJobCarriesWhatTheEngineRendersFrom) {
    settings::AppSettings s = settings();
    const std::filesystem::path runtimes = data / "runtimes";
    std::filesystem::create_directories(runtimes);
    // A text file under the library's name is enough for resolve_active to find it.
    std::ofstream(runtimes / "libonnxruntime.so") << "library";
    s.runtime_directory = runtimes.string();
    const auto app = start_previews(EditorMode::Timing, s);
    give_phones(*app);
    app->schedule_engine_preview(12);
    frame(*app, 75ms);
    ASSERT_TRUE(gate->wait_started(1));
    const auto active = runtime::install::resolve_active(runtimes, s.active_runtime);
    ASSERT_TRUE(active);
    const std::scoped_lock lock(recorded_mutex);
    ASSERT_EQ(recorded.size(), 1U);
    EXPECT_EQ(recorded[0].project_path, app->workspace_project_path);
    EXPECT_EQ(recorded[0].runtime_library, active->library);
    EXPECT_EQ(recorded[0].generation, 12U);
    EXPECT_FALSE(recorded[0].pitch);
    EXPECT_EQ(recorded[0].channel, 3);
    // Comparing pointers shows that the job shares the app's document object and holds no copy.
    EXPECT_EQ(recorded[0].document.get(), app->document.get());
}

}  // namespace
}  // namespace velmora::app
