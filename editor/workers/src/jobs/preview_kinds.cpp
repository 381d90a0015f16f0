// The two preview kinds as the runner runs them: the job's payload handed to
// the preview it names, with the run's cancel probe and log sink, the engine's
// events turned into progress, and the preview's answer turned into the
// job's result.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "jobs/kind_handlers.hpp"
#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/score/note.hpp"
#include "velmora/workers/jobs/bake_progress.hpp"
#include "velmora/workers/jobs/preview_jobs.hpp"

namespace velmora::workers::jobs {

namespace {

constexpr std::string_view kDiagnosticsTarget = "velmora::diagnostics";

// A voice without a model folder fails here, before any model is loaded.
std::optional<IoResult> without_model(const DocumentSnapshot& document, std::uint8_t channel) {
    if (!document) {
        return std::nullopt;
    }
    const std::string track_id = score::voice_track_id(score::MidiChannel{channel});
    if (auto missing = project::voice_without_model(*document, std::span(&track_id, 1))) {
        return Failed{std::move(*missing)};
    }
    return std::nullopt;
}

}  // namespace

IoResult preview_through_engine(workers::PreviewThroughEngine job, const JobRun& run) {
    if (auto failed = without_model(job.document, job.channel)) {
        return std::move(*failed);
    }
    const jobs::PreviewThroughEngine payload{std::move(job.project_path),
                                             std::move(job.settings),
                                             std::move(job.runtime_library),
                                             std::move(job.document),
                                             job.generation,
                                             job.pitch,
                                             job.channel};
    const engine::LogSink log_sink = run.log_sink();
    // Both requests of the preview report into one aggregator, the voice's
    // track its focus.
    BakeProgress progress(score::voice_track_id(score::MidiChannel{job.channel}), 1);
    const auto on_event = [&progress, &run](const studio::Event& event) {
        if (auto update = progress.observe(event)) {
            run.send(update->progress(run.task_id()));
        }
    };
    // A metrics file that could not be appended to is told as a warning in
    // the render log.
    const PreviewRequestHooks hooks{
        run.cancel_probe(), on_event, log_sink, [log_sink](std::string warning) {
            log_sink(diagnostics::ParsedLogLine{std::move(warning), std::string(kDiagnosticsTarget),
                                                base::LogLevel::Warn});
        }};
    auto ready = run_preview_through_engine(payload, run.engine(), run.services().launch, hooks);
    if (!ready) {
        if (std::holds_alternative<PreviewCancelled>(ready.error())) {
            return Cancelled{};
        }
        return failure_result(std::get<JobFailure>(std::move(ready.error())));
    }
    return std::move(*ready);
}

IoResult preview_in_process(workers::PreviewInProcess job, const JobRun& /*run*/) {
    if (auto failed = without_model(job.document, job.channel)) {
        return std::move(*failed);
    }
    const jobs::PreviewInProcess payload{std::move(job.settings),
                                         std::move(job.runtime_library),
                                         std::move(job.document),
                                         job.generation,
                                         std::move(job.cached_raw_f0),
                                         job.pitch,
                                         job.channel};
    auto ready = run_preview_in_process(payload);
    if (!ready) {
        return failure_result(std::move(ready.error()));
    }
    return std::move(*ready);
}

}  // namespace velmora::workers::jobs
