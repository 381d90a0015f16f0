/*
 * Runs one IoJob, a variant of payload types, and gives back an IoResult. run_io_job wraps the
 * shared services and the job's context in a JobRun, and dispatch uses the variant's index to pick
 * a handler from a table that is built once. The handler reports through the JobRun, which sends
 * progress messages, asks for repaints and turns the cancel counter into a level for the engine.
 * IoTraits answers the questions the generic runner has about jobs and results, so that it need
 * not know the payload types.
 */
#include "velmora/workers/jobs/run_io_job.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include "jobs/kind_handlers.hpp"
#include "velmora/diagnostics/panic.hpp"

namespace velmora::workers {

namespace {

// Adapts a handler of one payload type to the table's signature.
template <class Payload, auto Handler>
KindHandler handler_of() {
    // std::get throws std::bad_variant_access when the job holds another payload, so each kind
    // must be registered with its own payload type. The payload is moved out, so the handler gets
    // it without a copy.
    return [](IoJob job, JobRun& run) { return Handler(std::get<Payload>(std::move(job)), run); };
}

// A handler is stored under the numeric value of its JobKind but found by the variant's index, so
// the enumerators must run in the same order as the alternatives of IoJob. A new alternative needs
// a line here too, since dispatch panics on an empty slot.
HandlerTable make_default_handlers() {
    HandlerTable table;
    const auto set = [&table](JobKind kind, KindHandler handler) {
        table[static_cast<std::size_t>(kind)] = std::move(handler);
    };
    set(JobKind::InstallModel, handler_of<InstallModel, &jobs::install_model>());
    set(JobKind::InstallRuntime, handler_of<InstallRuntime, &jobs::install_runtime>());
    set(JobKind::FirstRunInference, handler_of<FirstRunInference, &jobs::first_run_inference>());
    set(JobKind::RestartEngine, handler_of<RestartEngine, &jobs::restart_engine>());
    set(JobKind::ModelKeepalive, handler_of<ModelKeepalive, &jobs::model_keepalive>());
    set(JobKind::SaveSettings, handler_of<SaveSettings, &jobs::save_settings>());
    set(JobKind::RescanPlugins, handler_of<RescanPlugins, &jobs::rescan_plugins>());
    set(JobKind::LoadF0FxPreset, handler_of<LoadF0FxPreset, &jobs::load_f0fx_preset>());
    set(JobKind::SaveF0FxPreset, handler_of<SaveF0FxPreset, &jobs::save_f0fx_preset>());
    set(JobKind::SetDefaultF0FxPreset,
        handler_of<SetDefaultF0FxPreset, &jobs::set_default_f0fx_preset>());
    set(JobKind::ChooseScore, handler_of<ChooseScore, &jobs::choose_score>());
    set(JobKind::ImportPluginFormat, handler_of<ImportPluginFormat, &jobs::import_plugin_format>());
    set(JobKind::ImportScore, handler_of<ImportScore, &jobs::import_score>());
    set(JobKind::ImportReference, handler_of<ImportReference, &jobs::import_reference>());
    set(JobKind::DeleteReferenceVoice,
        handler_of<DeleteReferenceVoice, &jobs::delete_reference_voice>());
    set(JobKind::CompactProject, handler_of<CompactProject, &jobs::compact_project>());
    set(JobKind::SaveProject, handler_of<SaveProject, &jobs::save_project>());
    set(JobKind::ExportLabels, handler_of<ExportLabels, &jobs::export_labels>());
    set(JobKind::ExportPluginFormat, handler_of<ExportPluginFormat, &jobs::export_plugin_format>());
    set(JobKind::BakeStems, handler_of<BakeStems, &jobs::bake_stems>());
    set(JobKind::PrepareStemExport, handler_of<PrepareStemExport, &jobs::prepare_stem_export>());
    set(JobKind::RenderStemExport, handler_of<RenderStemExport, &jobs::render_stem_export>());
    set(JobKind::WriteStemExport, handler_of<WriteStemExport, &jobs::write_stem_export>());
    set(JobKind::OpenProject, handler_of<OpenProject, &jobs::open_project>());
    set(JobKind::LoadSoundCache, handler_of<LoadSoundCache, &jobs::load_sound_cache>());
    set(JobKind::PreviewThroughEngine,
        handler_of<PreviewThroughEngine, &jobs::preview_through_engine>());
    set(JobKind::PreviewInProcess, handler_of<PreviewInProcess, &jobs::preview_in_process>());
    return table;
}

}  // namespace

// The flag is read from the two preview payloads; any other job answers false.
bool IoTraits::pitch(const Job& job) {
    if (const auto* preview = std::get_if<PreviewThroughEngine>(&job)) {
        return preview->pitch;
    }
    if (const auto* preview = std::get_if<PreviewInProcess>(&job)) {
        return preview->pitch;
    }
    return false;
}

// A plugin format export is named from its payload; for the other jobs the kind and the pitch flag
// are enough.
std::string IoTraits::label(const Job& job) {
    if (const auto* exported = std::get_if<ExportPluginFormat>(&job)) {
        return std::string(export_task_name(*exported));
    }
    return std::string(job_label(kind(job), pitch(job)));
}

// The 0 given for a job that is not a preview is also what a preview of channel 0 gives, so a
// caller has to look at the kind to tell them apart.
std::uint8_t IoTraits::channel(const Job& job) {
    if (const auto* preview = std::get_if<PreviewThroughEngine>(&job)) {
        return preview->channel;
    }
    if (const auto* preview = std::get_if<PreviewInProcess>(&job)) {
        return preview->channel;
    }
    return 0;
}

// The last branch takes each result type not named before it, so a new type that means failure
// counts as Completed until it gets a branch of its own.
ResultOutcome IoTraits::outcome(const Result& result) {
    return std::visit(
        [](const auto& r) -> ResultOutcome {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Cancelled>) {
                return {OutcomeKind::Cancelled, {}};
            } else if constexpr (std::is_same_v<R, Failed> || std::is_same_v<R, EngineFailed>) {
                return {OutcomeKind::Failed, r.message};
            } else if constexpr (std::is_same_v<R, StemExportPrepared> ||
                                 std::is_same_v<R, StemExportRendered>) {
                // These results close one phase of a stem export and carry the plan that the
                // following phase works from, so the export as a whole is not finished yet.
                return {OutcomeKind::NextPhase, {}};
            } else {
                return {OutcomeKind::Completed, {}};
            }
        },
        result);
}

IoResult IoTraits::failed(std::string message) {
    Failed failed;
    failed.message = std::move(message);
    return failed;
}

// Maps the number of cancel requests to a level: 0 gives None, 1 gives Soft, and 2 or more give
// Hard.
engine::CancelLevel cancel_level(std::uint8_t count) {
    if (count == 0) {
        return engine::CancelLevel::None;
    }
    return count == 1 ? engine::CancelLevel::Soft : engine::CancelLevel::Hard;
}

// The optional code picks the type. EngineFailed keeps the code for the receiver, Failed has only
// the text, and IoTraits::outcome treats both as a failure.
IoResult failure_result(JobFailure failure) {
    if (failure.code) {
        return EngineFailed{std::move(failure.message), *failure.code};
    }
    return Failed{std::move(failure.message)};
}

// The result of the send is dropped, so a message that cannot be delivered does not fail the job.
// The repaint is asked for after the send, so that the message is already on its way when the
// redraw comes.
void JobRun::report(float fraction, std::string message) const {
    (void)context_.progress.send(IoProgress{std::move(message), std::nullopt, std::nullopt,
                                            std::nullopt, context_.task_id, fraction});
    if (context_.repaint) {
        context_.repaint->request_repaint();
    }
}

// Unlike report, this passes the message on unchanged, so the caller has to fill in the task id.
void JobRun::send(IoProgress progress) const {
    (void)context_.progress.send(std::move(progress));
    if (context_.repaint) {
        context_.repaint->request_repaint();
    }
}

download::ProgressSink JobRun::progress_sink() const {
    // The sink keeps a pointer to this JobRun and must not outlive it. The text is copied because
    // a string_view does not own its characters.
    return [this](float fraction, std::string_view text) { report(fraction, std::string(text)); };
}

engine::CancelProbe JobRun::cancel_probe() const {
    // The counter is read again at each call, so a probe handed out early still sees a later
    // request raise the level from Soft to Hard. It must not outlive this JobRun.
    return [this] { return cancel_level(context_.cancel.load()); };
}

// A log line goes out with an empty message and a fraction of 0, and unlike report it asks for no
// repaint. The sink must not outlive this JobRun either.
engine::LogSink JobRun::log_sink() const {
    return [this](diagnostics::ParsedLogLine line) {
        (void)context_.progress.send(IoProgress{std::string(), std::nullopt, std::nullopt,
                                                std::move(line), context_.task_id, 0.0F});
    };
}

const HandlerTable& default_handlers() {
    // The language builds a local static once, on the first call, even when several threads arrive
    // together, so no lock is needed here.
    static const HandlerTable table = make_default_handlers();
    return table;
}

IoResult dispatch(IoJob job, JobRun& run, const HandlerTable& handlers) {
    // The job must hold a payload: a variant without a value reports variant_npos, which is no
    // slot of the table.
    const std::size_t index = job.index();
    if (!handlers[index]) {
        // The editor's table fills every slot: an empty one is a fault of
        // the table given, not an outcome of the job.
        diagnostics::panic(fmt::format("no handler for job kind {} ({})", index,
                                       kind_info(static_cast<JobKind>(index)).label));
    }
    return handlers[index](std::move(job), run);
}

IoResult run_io_job(const JobServices& services, IoJob job, IoJobContext& context) {
    // The JobRun lives on this stack, so the sinks and probes a handler takes from it are valid
    // only until the handler returns.
    JobRun run(services, context);
    return dispatch(std::move(job), run, default_handlers());
}

// The runner shares ownership of the services, which therefore live as long as any copy of it. The
// pointer is dereferenced for each job and must not be null.
JobRunner<IoTraits> io_job_runner(std::shared_ptr<const JobServices> services) {
    return [services = std::move(services)](IoJob job, IoJobContext& context) {
        return run_io_job(*services, std::move(job), context);
    };
}

}  // namespace velmora::workers
