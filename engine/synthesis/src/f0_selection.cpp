/*
 * Applies the post-pitch chain to an already predicted F0 track and logs what each step did.
 * apply_pitch_hooks reads the singer range from the voice folder, prepares the configured run and
 * passes both to select_f0_with_hooks, which checks the track against the timed score and sends a
 * copy of it through the pitch loop. The phrase helpers narrow score-wide data, such as the
 * expression plan and the frame notes, to a single phrase. A chain works on the mutable F0 span it
 * is handed, and failures come back as errors.
 */
#include "quorvantel/synthesis/f0_selection.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "quorvantel/onnx/inference_log.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/synthesis/acoustic_inputs.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"
#include "velmora/base/duration_text.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::synthesis {

namespace {

namespace vb = velmora::base;

// The chain's summary logs beside the model runs it follows.
constexpr std::string_view kTarget = onnx::kInferenceLogTarget;

// "{id}[{kind}](aff={n},{ms:.1}ms)" per report, joined by " → ".
std::string summary_chain(const std::vector<hooks::PluginReport>& reports) {
    // Two reports could give "a[x](aff=3,1.5ms) → b[y](aff=0,0.2ms)"; the arrow is added only once
    // the chain already holds text, so none leads or trails.
    std::string chain;
    for (const hooks::PluginReport& r : reports) {
        if (!chain.empty()) {
            chain += " \u2192 ";
        }
        chain +=
            fmt::format("{}[{}](aff={},{:.1f}ms)", r.id, r.kind, r.affected_frames, r.elapsed_ms);
    }
    return chain;
}

}  // namespace

std::expected<void, error::Error> run_post_pitch_chain_and_log(
    const hooks::PluginRuntime& chain, const hooks::PostPitchContext& context,
    std::span<float> f0) {
    auto reports = chain.run_post_pitch(context, f0);
    if (!reports) {
        return std::unexpected(std::move(reports.error()));
    }
    // No reports means that there is nothing to summarize, so this case succeeds with one Debug
    // line instead of the Info lines below.
    if (reports->empty()) {
        vb::log_event(vb::LogLevel::Debug, kTarget, "post-pitch chain empty (identity select)",
                      {{"frames", f0.size()}});
        return {};
    }
    // Frames are summed per step, so a frame changed by two steps counts twice: steps affecting 10
    // and 4 frames give 14, and the total may exceed the track length.
    std::uint64_t affected = 0;
    double elapsed = 0.0;
    for (const hooks::PluginReport& r : *reports) {
        affected += r.affected_frames;
        elapsed += r.elapsed_ms;
    }
    vb::log_event(vb::LogLevel::Info, kTarget, "post-pitch select summary",
                  {{"steps", reports->size()},
                   {"frames", f0.size()},
                   {"total_affected_frames", affected},
                   {"elapsed_ms", vb::ms_text(elapsed)},
                   {"chain", summary_chain(*reports)}});
    for (const hooks::PluginReport& r : *reports) {
        vb::log_event(vb::LogLevel::Info, kTarget, "post-pitch step detail",
                      {{"id", r.id},
                       {"kind", r.kind},
                       {"name", r.name},
                       {"order", r.order},
                       {"version", r.version},
                       {"configuration", r.configuration},
                       {"affected_frames", r.affected_frames},
                       {"elapsed_ms", vb::ms_text(r.elapsed_ms)}});
    }
    return {};
}

// Resolves the chain from the settings on each call; if that fails, the error is returned before
// f0 is touched.
std::expected<void, error::Error> run_post_pitch_plugins_and_log(
    const hooks::PostPitchContext& context, std::span<float> f0,
    const hooks::PostPitchSettings& settings) {
    auto chain = hooks::PluginRuntime::resolve(settings);
    if (!chain) {
        return std::unexpected(std::move(chain.error()));
    }
    return run_post_pitch_chain_and_log(*chain, context, f0);
}

// A null plan is a normal case and yields no phrase plan. Otherwise the plan is narrowed to the
// phrase's own label range.
std::optional<hooks::PitchExpressionPlan> phrase_plan(const hooks::PitchExpressionPlan* plan,
                                                      const score::InferencePhrase& phrase) {
    if (plan == nullptr) {
        return std::nullopt;
    }
    return plan->for_label_range(phrase.start, phrase.end);
}

// The labels, rows and frame notes are taken as spans into timed and frame_notes, so both must
// outlive the returned context. Here start and frames count track frames, while phrase.start and
// phrase.end count labels.
hooks::PostPitchContext phrase_pitch_context(
    const score::Score& timed, const score::InferencePhrase& phrase, const AcousticInputs& inputs,
    const std::optional<std::vector<const std::string*>>& frame_notes, std::uint64_t start,
    std::uint64_t frames) {
    hooks::PostPitchContext context;
    context.labels = std::span<const score::Label>(timed.acoustic_labels)
                         .subspan(phrase.start, phrase.end - phrase.start);
    context.score_f0 = inputs.note_hz;
    context.alignment = inputs.frame_alignment;
    context.rows = acoustic_rows(timed, phrase.start, phrase.end);
    // Notes are attached only when the list reaches the end of the phrase: with start 100 and 50
    // frames it needs at least 150 entries. Otherwise the field keeps its default.
    if (frame_notes && frame_notes->size() >= start + frames) {
        context.frame_notes =
            std::span<const std::string* const>(*frame_notes).subspan(start, frames);
    }
    return context;
}

std::expected<std::vector<float>, error::Error> select_f0_with_hooks(
    const score::Score& score, const score::Score& timed, std::span<const float> predicted,
    std::uint8_t bottom_key, std::uint8_t top_key, const hooks::PostPitchSettings& settings) {
    // The loop reads the untimed and timed labels by shared ranges, so their counts must match
    // before anything else is worked out.
    if (score.acoustic_labels.size() != timed.acoustic_labels.size()) {
        return std::unexpected(label_count_mismatch());
    }
    auto geometry = score::frame_geometry(timed.acoustic_labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    // The timed labels decide the frame count, and the prediction must supply exactly one value
    // for each frame.
    if (predicted.size() != geometry->frame_count) {
        return std::unexpected(error::Error(error::InvalidTiming{fmt::format(
            "predicted F0 has {} frames; expected {}", predicted.size(), geometry->frame_count)}));
    }
    // The loop is given this copy, so the caller's predicted track stays as it was.
    std::vector<float> selected(predicted.begin(), predicted.end());
    auto frame_notes = timed.authored_frame_notes();
    if (!frame_notes) {
        return std::unexpected(std::move(frame_notes.error()));
    }
    // The steps hold plain pointers to settings and to the local frame_notes, so both have to stay
    // alive until the loop returns.
    PitchSteps steps;
    steps.post_pitch = &settings;
    steps.frame_notes = &*frame_notes;
    progress::NoopObserver observer;
    auto ran = run_pitch_loop(score.acoustic_labels, timed, *geometry, {bottom_key, top_key},
                              selected, steps, observer);
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    return selected;
}

std::expected<std::vector<float>, error::Error> apply_pitch_hooks(
    const std::filesystem::path& folder, const hooks::PostPitchConfig& config,
    const score::Score& score, const score::Score& timed, std::span<const float> predicted) {
    auto range = onnx::load_singer_range(folder);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    auto run = hooks::PostPitchRun::from_config(config);
    if (!run) {
        return std::unexpected(std::move(run.error()));
    }
    // The pointer refers into run, which therefore has to live until the selection below has
    // finished; it is null when the configuration produced no plan.
    const hooks::PitchExpressionPlan* plan =
        run->expression_plan ? &*run->expression_plan : nullptr;
    return select_f0_with_hooks(score, timed, predicted, range->bottom_key, range->top_key,
                                run->config.settings(plan));
}

}  // namespace quorvantel::synthesis
