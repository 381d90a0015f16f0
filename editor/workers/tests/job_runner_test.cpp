/*
 * Checks the path of one job from its kind to its result: dispatch picks a handler out of a table,
 * the handler talks back through a JobRun, and the result is turned into an outcome and a task
 * name. Most tests stay on the test thread, with JobHarness standing in for a lane: they build a
 * context from its members, run a handler and read the progress channel afterwards. Probe tables
 * replace the default handlers where only the routing matters. The last test instead submits a
 * real settings save to an IoWorker and polls for the answer.
 */
#include "velmora/workers/jobs/run_io_job.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "job_harness.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/platform/repaint.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/workers/io_worker.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using testing::JobHarness;

// Counts immediate repaint requests only; a delayed request leaves the count alone.
class CountingRepaint final : public platform::Repaint {
  public:
    void request_repaint() override { ++calls; }
    void request_repaint_after(std::chrono::nanoseconds) override {}
    std::atomic<int> calls{0};
};

// Builds one value-initialised job per index, so a job's place in the array equals its variant
// index. Each job type must therefore be default constructible.
template <std::size_t... I>
std::array<IoJob, sizeof...(I)> one_job_per_kind(std::index_sequence<I...>) {
    return {IoJob(std::in_place_index<I>)...};
}

// A probe handler per kind that answers with its own index, run through the
// harness's context.
IoResult run_with(JobHarness& h, IoJob job, const HandlerTable& handlers) {
    // The context and the JobRun are locals that last only for the dispatch, so a handler must not
    // keep references to them.
    IoJobContext context{h.cancel, h.channel.first, h.task_id, h.repaint, h.engine};
    JobRun run(h.services, context);
    return dispatch(std::move(job), run, handlers);
}

// Each probe answers "slot/variant index", so the job at 3 must give "3/3". A dispatch to the
// wrong slot would change the first number, and a job of the wrong kind the second.
TEST(JobRunner, EachKindReachesItsOwnHandler) {
    HandlerTable probes;
    for (std::size_t i = 0; i < job_kind_count; ++i) {
        probes[i] = [i](const IoJob& job, JobRun&) -> IoResult {
            return Failed{std::to_string(i) + "/" + std::to_string(job.index())};
        };
    }
    JobHarness h;
    auto jobs = one_job_per_kind(std::make_index_sequence<job_kind_count>());
    for (std::size_t i = 0; i < job_kind_count; ++i) {
        // The kind is read before the job is moved into run_with.
        EXPECT_EQ(job_kind(jobs[i]), static_cast<JobKind>(i));
        const IoResult result = run_with(h, std::move(jobs[i]), probes);
        EXPECT_EQ(testing::failed_text(result), std::to_string(i) + "/" + std::to_string(i));
    }
}

// The second half empties one slot in a copy of the default table, which leaves the table used by
// other tests as it was.
TEST(JobRunner, EveryKindHasAHandlerAndAnEmptySlotPanics) {
    for (std::size_t i = 0; i < job_kind_count; ++i) {
        EXPECT_TRUE(static_cast<bool>(default_handlers()[i]))
            << kind_info(static_cast<JobKind>(i)).label;
    }
    const test_support::ScratchFolder data;
    diagnostics::set_panic_data_dir(data.path());
    JobHarness h;
    HandlerTable table = default_handlers();
    table[static_cast<std::size_t>(JobKind::RenderStemExport)] = nullptr;
    IoJobContext context{h.cancel, h.channel.first, h.task_id, h.repaint, h.engine};
    JobRun run(h.services, context);
    // Stays empty if dispatch returns normally, so the comparison below also fails when no panic
    // is raised.
    std::optional<std::string> panicked;
    try {
        (void)dispatch(RenderStemExport{}, run, table);
    } catch (const diagnostics::PanicUnwind& unwind) {
        panicked = unwind.message();
    }
    // The text pins both the number and the label of the kind, so renumbering the kinds shows up
    // here.
    EXPECT_EQ(panicked, "no handler for job kind 25 (Export voice stems)");
}

TEST(JobRunner, ReportRepaintsAndTheLogSinkDoesNot) {
    JobHarness h;
    auto repaint = std::make_shared<CountingRepaint>();
    h.repaint = repaint;
    IoJobContext context{h.cancel, h.channel.first, h.task_id, h.repaint, h.engine};
    const JobRun run(h.services, context);

    run.report(0.5F, "Working…");
    // progress() drains the channel, so the second call further down sees the log message alone.
    auto messages = h.progress();
    ASSERT_EQ(messages.size(), 1U);
    // The 7 is the harness's task id, which the handler never passes itself: JobRun adds it to the
    // message.
    EXPECT_EQ(messages[0],
              (IoProgress{"Working…", std::nullopt, std::nullopt, std::nullopt, 7, 0.5F}));
    EXPECT_EQ(repaint->calls.load(), 1);

    const diagnostics::ParsedLogLine line{"engine line", "quorvantel::studio",
                                          base::LogLevel::Warn};
    run.log_sink()(line);
    messages = h.progress();
    ASSERT_EQ(messages.size(), 1U);
    // A log line travels as a progress message with empty text and a fraction of 0, told apart by
    // its filled log field.
    EXPECT_EQ(messages[0], (IoProgress{"", std::nullopt, std::nullopt, line, 7, 0.0F}));
    // Still 1 from the report above: the log line was delivered without asking for a repaint.
    EXPECT_EQ(repaint->calls.load(), 1);
}

TEST(JobRunner, ClosedProgressChannelDoesNotStopTheJob) {
    // Moving the receiver into a local of the inner block destroys it at the closing brace. From
    // then on the channel has no reader, and the harness's progress() must not be used.
    JobHarness h;
    { const auto gone = std::move(h.channel.second); }
    // Only the slot for RescanPlugins is filled. The others stay empty, and dispatching to one of
    // them would panic.
    HandlerTable handlers;
    handlers[static_cast<std::size_t>(JobKind::RescanPlugins)] = [](const IoJob&,
                                                                    JobRun& run) -> IoResult {
        // Both ways of sending are tried three times on the closed channel. The result after the
        // loop is reached only if none of the sends throws.
        for (int i = 0; i < 3; ++i) {
            run.report(0.1F * static_cast<float>(i), "step");
            run.log_sink()({"line", std::nullopt, base::LogLevel::Info});
        }
        return EngineRestarted{};
    };
    const IoResult result = run_with(h, RescanPlugins{}, handlers);
    EXPECT_TRUE(std::holds_alternative<EngineRestarted>(result));
}

// A count of 0 means no cancel, 1 a soft one, and 2 or more a hard one, up to 255, the largest
// value an 8-bit count can hold.
TEST(JobRunner, CancelCounterToLevel) {
    struct Case {
        std::uint8_t count;
        engine::CancelLevel level;
    };
    const std::array<Case, 4> cases{{{0, engine::CancelLevel::None},
                                     {1, engine::CancelLevel::Soft},
                                     {2, engine::CancelLevel::Hard},
                                     {255, engine::CancelLevel::Hard}}};
    JobHarness h;
    IoJobContext context{h.cancel, h.channel.first, h.task_id, h.repaint, h.engine};
    const JobRun run(h.services, context);
    // Taken once, before the loop changes the counter, so the probe has to read the live count on
    // each call and not a copy from its creation.
    const engine::CancelProbe probe = run.cancel_probe();
    for (const Case& c : cases) {
        h.cancel = c.count;
        // The cast makes a failure print the count as a number; a std::uint8_t would be streamed
        // as a character.
        EXPECT_EQ(probe(), c.level) << int(c.count);
        EXPECT_EQ(run.cancel_requested(), c.count != 0);
    }
}

// The presence of a failure code decides the type of the result: with one it becomes EngineFailed
// and keeps the code, without one a plain Failed that carries only the message.
TEST(JobRunner, JobFailureToResult) {
    const IoResult engine = failure_result({"Bake: broke", studio::FailureCode::Engine});
    ASSERT_TRUE(std::holds_alternative<EngineFailed>(engine));
    EXPECT_EQ(std::get<EngineFailed>(engine).message, "Bake: broke");
    EXPECT_EQ(std::get<EngineFailed>(engine).code, studio::FailureCode::Engine);
    EXPECT_EQ(testing::failed_text(failure_result({"Bake: no pipe", std::nullopt})),
              "Bake: no pipe");
}

// EngineFailed and Failed are separate results but share one outcome kind. The two stem export
// results give NextPhase instead of Completed, so a task does not count as finished after them.
TEST(JobRunner, OutcomesForTheJobFront) {
    EXPECT_EQ(IoTraits::outcome(Cancelled{}).kind, OutcomeKind::Cancelled);
    EXPECT_EQ(IoTraits::outcome(Failed{"x"}).message, "x");
    EXPECT_EQ(IoTraits::outcome(EngineFailed{"y", studio::FailureCode::Io}).kind,
              OutcomeKind::Failed);
    EXPECT_EQ(IoTraits::outcome(StemExportPrepared{}).kind, OutcomeKind::NextPhase);
    EXPECT_EQ(IoTraits::outcome(StemExportRendered{}).kind, OutcomeKind::NextPhase);
    EXPECT_EQ(IoTraits::outcome(SettingsSaved{}).kind, OutcomeKind::Completed);
    PreviewInProcess with_pitch;
    with_pitch.pitch = true;
    EXPECT_TRUE(IoTraits::pitch(with_pitch));
    PreviewThroughEngine on_channel_5;
    on_channel_5.channel = 5;
    EXPECT_EQ(IoTraits::channel(on_channel_5), 5);
}

// A task is named after its kind, a pitch preview and the built-in score
// exports after what they make.
TEST(JobRunner, TaskNames) {
    PreviewInProcess pitch;
    pitch.pitch = true;
    // Only the hint differs between the export jobs, so the names expected below depend on it
    // alone. Adapter and Auto share the general name, and the adapter's id does not appear in it.
    const auto exporting = [](im_export::FormatHint hint) {
        ExportPluginFormat job;
        job.hint = std::move(hint);
        return IoJob{std::move(job)};
    };
    const struct {
        IoJob job;
        std::string name;
    } cases[] = {
        {SaveSettings{}, "Save settings"},
        {PreviewInProcess{}, "Preview timing"},
        {pitch, "Preview pitch"},
        {exporting(im_export::FormatHint::Midi{}), "Export MIDI"},
        {exporting(im_export::FormatHint::MusicXml{}), "Export MusicXML"},
        {exporting(im_export::FormatHint::Adapter{"io.test.json.score"}), "Export plugin format"},
        {exporting(im_export::FormatHint::Auto{}), "Export plugin format"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IoTraits::label(c.job), c.name);
    }
}

// The runner on the lanes: a settings save submitted to the job front runs
// on the Filesystem lane and completes its task.
TEST(JobRunner, RunsOnTheLanesOfTheJobFront) {
    // Declared before the worker, so the folder is destroyed after it.
    test_support::ScratchFolder dir;
    const auto paths = paths::AppPaths::portable(dir.path(), dir / "data");
    const auto services = std::make_shared<const JobServices>();
    IoWorker<IoTraits> worker(io_job_runner(services), dir / "data");
    const settings::AppSettings settings = settings::defaults_for(paths, 2);
    auto id = worker.submit_job(SaveSettings{settings, paths});
    ASSERT_TRUE(id.has_value());

    // Results are handed over only inside poll(), on the thread that calls it, so the test has to
    // keep polling. The deadline turns a lost result into a failure instead of a hang.
    std::optional<IoResult> result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!result && std::chrono::steady_clock::now() < deadline) {
        worker.poll([](const IoProgress&) {}, [&](TaskId, IoResult r) { result = std::move(r); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<SettingsSaved>(*result)) << testing::failed_text(*result);
    EXPECT_TRUE(std::get<SettingsSaved>(*result).settings == settings);
    EXPECT_TRUE(fs::is_regular_file(paths.settings_path()));
    // The task entry stays in the list after its result has been delivered, now in its final
    // state.
    EXPECT_EQ(worker.tasks().find(*id)->state, TaskState::Completed);
}

}  // namespace
}  // namespace velmora::workers
