#pragma once

// The job runner: runs one IoJob to the end on the lane thread that calls it
// and returns exactly one IoResult. Handlers report progress, poll the
// lane's cancel counter and forward engine log lines through the JobRun
// helpers; a failing step ends its handler with Failed (or EngineFailed for
// an engine failure with a code), never in any other way.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantel/output/first_run.hpp"
#include "velmora/base/error.hpp"
#include "velmora/download/download.hpp"
#include "velmora/download/progress.hpp"
#include "velmora/engine/engine_child.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/workers/engine_slot.hpp"
#include "velmora/workers/job_failure.hpp"
#include "velmora/workers/job_kind.hpp"
#include "velmora/workers/queue.hpp"
#include "velmora/workers/task_coordinator.hpp"
#include "velmora/workers/types/io_job.hpp"
#include "velmora/workers/types/io_progress.hpp"
#include "velmora/workers/types/io_result.hpp"
#include "velmora/workers/worker_host.hpp"

namespace velmora::workers {

// The job front's view of the editor's jobs.
struct IoTraits {
    using Job = IoJob;
    using Result = IoResult;
    using Progress = IoProgress;

    static JobKind kind(const Job& job) { return job_kind(job); }
    static bool pitch(const Job& job);
    // The kind's label ("Preview pitch" for a pitch preview), or the
    // export's task name (`export_task_name`).
    static std::string label(const Job& job);
    static std::uint8_t channel(const Job& job);
    // Cancelled, Failed and EngineFailed end a task as cancelled or failed
    // (with the message); the two intermediate results leave it running;
    // every other result completes it.
    static ResultOutcome outcome(const Result& result);
    static Result failed(std::string message);
    static TaskId progress_task(const Progress& p) { return p.task_id; }
    static float progress_fraction(const Progress& p) { return p.fraction; }
    static std::string_view progress_text(const Progress& p) { return p.message; }
};

using IoJobContext = JobContext<IoTraits>;

// The F0 frame and sample counts of the first-run check's render.
using FirstRunCounts = quorvantel::output::FirstRunCounts;

// Renders a built-in score in process through the voice model of `model_dir`
// with the runtime library; the failure carries its causes.
using FirstRunCheck = std::function<std::expected<FirstRunCounts, base::Failure>(
    const std::filesystem::path& model_dir, const std::filesystem::path& runtime_library)>;

// What the runner is set up with once; it keeps nothing between runs.
struct JobServices {
    // How the engine child is started.
    engine::EngineLaunch launch;
    // The first-run check: the engine's own in-process render unless a test
    // puts another in its place; without one "First-run inference" fails.
    FirstRunCheck first_run = quorvantel::output::run_first_inference;
    // The file dialogs of the preset jobs; without one they fail.
    std::shared_ptr<WorkerHost> host;
    // The catalogues the install jobs read; the process-wide ones when absent.
    std::optional<models::ModelCatalog> model_catalog;
    std::optional<runtime::catalog::RuntimeCatalog> runtime_catalog;
    // The downloads' stall limit and free-space query.
    download::DownloadOptions download;
};

// None for 0, Soft for 1, Hard for any larger count.
[[nodiscard]] engine::CancelLevel cancel_level(std::uint8_t count);

// EngineFailed when the failure carries a code, Failed otherwise.
[[nodiscard]] IoResult failure_result(JobFailure failure);

// The runner's helpers for one run, built from its inputs.
class JobRun {
  public:
    JobRun(const JobServices& services, IoJobContext& context)
        : services_(services), context_(context) {}

    // Sends an IoProgress with the message, the task id and the fraction,
    // then asks the GUI to repaint when there is a repaint handle. A closed
    // channel drops the message.
    void report(float fraction, std::string message) const;
    // The reporter as a download::ProgressSink.
    [[nodiscard]] download::ProgressSink progress_sink() const;
    // Sends the message as it is, then asks for a repaint as report does.
    void send(IoProgress progress) const;

    [[nodiscard]] bool cancel_requested() const { return context_.cancel.load() != 0; }
    [[nodiscard]] const CancelCounter& cancel_counter() const { return context_.cancel; }
    // Reads the counter at every call.
    [[nodiscard]] engine::CancelProbe cancel_probe() const;
    // Sends each line as an IoProgress with an empty message at fraction 0,
    // without a repaint.
    [[nodiscard]] engine::LogSink log_sink() const;

    [[nodiscard]] EngineSlot& engine() const { return context_.engine; }
    [[nodiscard]] TaskId task_id() const { return context_.task_id; }
    [[nodiscard]] const JobServices& services() const { return services_; }

  private:
    const JobServices& services_;
    IoJobContext& context_;
};

// One handler per kind, indexed by the kind.
using KindHandler = std::function<IoResult(IoJob job, JobRun& run)>;
using HandlerTable = std::array<KindHandler, job_kind_count>;

// The editor's handlers, one for every kind.
[[nodiscard]] const HandlerTable& default_handlers();

// Runs the handler the job's kind index chooses. A kind whose handler is
// empty is a programming fault: it panics with "no handler for job kind {index}
// ({label})".
[[nodiscard]] IoResult dispatch(IoJob job, JobRun& run, const HandlerTable& handlers);

// Runs the job with the editor's handlers.
[[nodiscard]] IoResult run_io_job(const JobServices& services, IoJob job, IoJobContext& context);

// run_io_job over shared services, for the lanes of an IoWorker.
[[nodiscard]] JobRunner<IoTraits> io_job_runner(std::shared_ptr<const JobServices> services);

}  // namespace velmora::workers
