// The in-process preview: the voice planned, its timing and, with the pitch
// flag, its selected F0 computed by the engine code linked into the editor.
// Nothing is cached and nothing outside the result changes.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/output/output.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/f0_selection.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"
#include "quorvantel/synthesis/timing_model.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/workers/jobs/guest_post_pitch.hpp"
#include "velmora/workers/jobs/preview_jobs.hpp"
#include "velmora/workers/jobs/private_acoustic.hpp"

namespace velmora::workers::jobs {

namespace onnx = quorvantel::onnx;
namespace synthesis = quorvantel::synthesis;
namespace hooks = quorvantel::hooks;
namespace qscore = quorvantel::score;

namespace {

// The code stays empty, so failure_result makes a plain Failed of this and not an EngineFailed.
std::unexpected<JobFailure> failed(std::string_view text) {
    return std::unexpected(JobFailure{fmt::format("In-memory engine preview: {}", text), {}});
}

template <class E>
std::unexpected<JobFailure> failed(std::string_view step, const E& error) {
    return failed(fmt::format("{}: {}", step, error.display()));
}

}  // namespace

// The match is exact, including case: "cuda" is found, while "CUDA" and any unknown name fall back
// to the CPU without an error. The OpenVINO names are accepted with an underscore or a hyphen.
onnx::ComputeProvider in_process_provider(std::string_view name) {
    using onnx::ComputeProvider;
    static constexpr std::array<std::pair<std::string_view, ComputeProvider>, 9> kNames{{
        {"cuda", ComputeProvider::Cuda},
        {"openvino_cpu", ComputeProvider::OpenVinoCpu},
        {"openvino-cpu", ComputeProvider::OpenVinoCpu},
        {"openvino_gpu", ComputeProvider::OpenVinoGpu},
        {"openvino-gpu", ComputeProvider::OpenVinoGpu},
        {"openvino_npu", ComputeProvider::OpenVinoNpu},
        {"openvino-npu", ComputeProvider::OpenVinoNpu},
        {"openvino_auto", ComputeProvider::OpenVinoAuto},
        {"openvino-auto", ComputeProvider::OpenVinoAuto},
    }};
    for (const auto& [text, provider] : kNames) {
        if (text == name) {
            return provider;
        }
    }
    return ComputeProvider::Cpu;
}

onnx::LoadOptions in_process_load_options(
    const project::VocalRenderSettings& settings, const track::VocalTrackDefinition& definition,
    const std::optional<std::filesystem::path>& runtime_library) {
    // A thread setting of 0 is raised to 1, and larger values pass unchanged. The CPU given here
    // is the general provider; the timing and pitch models get theirs from the settings below.
    onnx::LoadOptions options(std::max<std::uint64_t>(settings.threads, 1),
                              onnx::ComputeProvider::Cpu);
    options.timing_provider = in_process_provider(settings.timing_provider);
    options.pitch_provider = in_process_provider(settings.pitch_provider);
    // The seed belongs to the voice's definition, unlike the providers, which come from the render
    // settings.
    options.pitch_seed = definition.pitch_seed;
    options.ort_lib = runtime_library;
    return options;
}

// Each step feeds the next: plan the voice, build the engine's score, infer the timing, turn it
// into a timing track and, if asked, work out the F0. The first step that fails ends the preview,
// and its message names the step.
std::expected<PreviewReady, JobFailure> run_preview_in_process(const PreviewInProcess& job) {
    // Declared before the reference that may bind to it, so that a job without a document is
    // planned from an empty score.
    const score::ScoreDocument empty;
    const score::ScoreDocument& document = job.document ? *job.document : empty;
    auto source = project::vocal_render_source_with_settings(
        document, score::MidiChannel{job.channel}, job.settings);
    if (!source) {
        return failed("plan in-memory score", source.error());
    }
    // Refers into the planned source, which therefore has to stay alive and in place until the
    // end.
    const track::VocalTrackDefinition& definition = source->definition;
    // The three parts are optional and are dereferenced below, so each is checked first and has
    // its own message.
    if (!definition.engine_score) {
        return failed("in-memory definition has no engine score");
    }
    if (!definition.phone_plan) {
        return failed("in-memory definition has no phone plan");
    }
    if (!definition.authored_track) {
        return failed("in-memory definition has no authored track");
    }
    const language::EngineScore& engine_score = *definition.engine_score;
    auto structured = qscore::Score::from_structured(engine_score, *definition.phone_plan,
                                                     *definition.authored_track);
    if (!structured) {
        return failed("parse in-memory score", structured.error());
    }

    const onnx::LoadOptions options =
        in_process_load_options(job.settings, definition, job.runtime_library);
    // A definition with a pitch-influence policy runs influence and no tone
    // hook; one without runs the tone hook and no influence.
    const hooks::PostPitchConfig post_pitch = hooks::PostPitchConfig::from_definition(definition);
    const std::filesystem::path model_dir = definition.model_path;

    auto timing_model = synthesis::TimingModel::load(model_dir, options);
    if (!timing_model) {
        return failed("load in-memory timing model", timing_model.error());
    }
    auto timed = timing_model->infer(*structured);
    if (!timed) {
        return failed("run in-memory timing inference", timed.error());
    }
    // The timing passes through the engine's label text. That text is decoded against the score
    // here and also given to attach_private_acoustic, so both work from the same labels.
    auto text = quorvantel::output::score_to_lab(*timed);
    if (!text) {
        return failed("serialize in-memory timing", text.error());
    }
    auto timing = render_data::EngineTimingTrack::from_lab(*text, engine_score);
    if (!timing) {
        return failed(fmt::format("decode in-memory timing: {}", timing.error()));
    }

    PreviewReady ready;
    ready.track_id = source->track_id;
    ready.timing = attach_private_acoustic(std::move(*timing), definition, engine_score, *text);
    ready.generation = job.generation;
    ready.pitch = job.pitch;
    // Without the pitch flag the result has timing only: no pitch model is loaded and both F0
    // fields stay unset.
    if (!job.pitch) {
        return ready;
    }

    std::vector<float> selected;
    // A cached raw curve saves loading and running the pitch model, and only the hooks are applied
    // to it. Either branch puts the curve from before the hooks in the result, so it can serve as
    // the cached curve of a later preview.
    if (job.cached_raw_f0) {
        auto hooked = synthesis::apply_pitch_hooks(model_dir, post_pitch, *structured, *timed,
                                                   *job.cached_raw_f0);
        if (!hooked) {
            return failed("apply in-memory pitch hooks", hooked.error());
        }
        selected = std::move(*hooked);
        // The job is const, so its curve is copied here and not moved.
        ready.raw_f0 = std::make_shared<const std::vector<float>>(*job.cached_raw_f0);
    } else {
        auto model = synthesis::PitchModel::load_with(model_dir, options.clone());
        if (!model) {
            return failed("load in-memory pitch model", model.error());
        }
        auto raw = model->infer(*structured, *timed);
        if (!raw) {
            return failed("run in-memory pitch inference", raw.error());
        }
        auto run = hooks::PostPitchRun::from_config(post_pitch);
        if (!run) {
            return failed("select in-memory F0", run.error());
        }
        auto chosen = model->select_f0(*run, *structured, *timed, *raw);
        if (!chosen) {
            return failed("select in-memory F0", chosen.error());
        }
        selected = std::move(*chosen);
        // The raw curve can move only now, after select_f0 has read it.
        ready.raw_f0 = std::make_shared<const std::vector<float>>(std::move(*raw));
    }

    std::vector<PhoneTime> phone_times;
    std::vector<std::string> labels;
    phone_times.reserve(timed->labels.size());
    labels.reserve(timed->labels.size());
    for (const qscore::Label& label : timed->labels) {
        // Both lists grow together, so one index means the same phone in each.
        phone_times.emplace_back(label.start, label.end);
        labels.push_back(label.context);
    }
    // Runs on the selected curve before from_hz takes it over. The raw curve is already stored in
    // the result, so this step does not alter it.
    if (auto guest =
            apply_guest_post_pitch(definition, phone_times, labels, engine_score.rows, selected);
        !guest) {
        return failed(fmt::format("apply guest post-pitch: {}", guest.error()));
    }
    // The curve is validated last, so the check also covers what the guest step made of it.
    auto f0 = render_data::RenderedF0::from_hz(std::move(selected));
    if (!f0) {
        return failed(fmt::format("validate in-memory F0: {}", f0.error()));
    }
    ready.f0 = std::move(*f0);
    return ready;
}

}  // namespace velmora::workers::jobs
