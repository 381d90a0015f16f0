/*
 * Renders the fixed score once through the voice models and puts the results into a project that
 * is gone when the function returns. Data moves in one line: score text to Score, model folder to
 * ModelSet, both to a Render, then four puts. The order of the puts is forced, because each parent
 * text needs the artifact id that the previous put returned. Each fallible step carries its own
 * context text, and the first failure leaves the function at once.
 */
#include "quorvantel/output/first_run.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/output/output.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/vudazide.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/try.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/stage_texts.hpp"

namespace quorvantel::output {

namespace base = velmora::base;
namespace store = velmora::store;
namespace stage = velmora::track::stage;
namespace codec = velmora::track::codec;

namespace {

// Width of one mel row. The render holds its mel as one flat run of values, so 200 values are
// stored with the shape 2 by 100.
constexpr std::size_t kMelBins = 100;
constexpr std::uint32_t kSampleRate = 48000;

// The id goes between the quotes as it stands: abc gives (parent:"abc",).
std::string parent_provenance(std::string_view artifact_id) {
    return fmt::format("(parent:\"{}\",)", artifact_id);
}

}  // namespace

base::Result<FirstRunCounts> run_first_inference(const std::filesystem::path& model_dir,
                                                 const std::filesystem::path& runtime_library) {
    VELMORA_TRY(const store::ProjectStore project,
                base::with_context(store::ProjectStore::open_in_memory(),
                                   "open first-run in-memory project"));
    VELMORA_TRY_VOID(
        base::with_context(project.set_metadata("readiness_model_path", base::path_text(model_dir)),
                           "record first-run model metadata"));
    VELMORA_TRY(const score::Score score,
                base::with_context(score::Score::parse_lab_from(kFirstRunScore, "input"),
                                   "parse first-run score"));

    onnx::LoadOptions options(1, onnx::ComputeProvider::Cpu);
    options.ort_lib = runtime_library;
    // The project and the score are ready by now, so a failure in either is reported before any
    // model is loaded.
    VELMORA_TRY(onnx::ModelSet models, base::with_context(onnx::ModelSet::load(model_dir, options),
                                                          fmt::format("load singer bundle `{}`",
                                                                      base::path_text(model_dir))));
    // The models are moved into the pipeline here, so the local set must not be used after this
    // line.
    const synthesis::Vudazide pipeline{std::move(models), hooks::PostPitchRun{}};
    VELMORA_TRY(const synthesis::Render render,
                base::with_context(pipeline.render(score, false), "render first-run score"));
    // The text comes from the labels the render returned, not from the score that was passed in.
    VELMORA_TRY(const std::string timing,
                base::with_context(score_to_lab(render.score), "serialize first-run timing"));

    // Only a view of the characters in `timing`, which must therefore stay alive and unchanged
    // until the put below is done.
    const std::span<const std::uint8_t> timing_bytes(
        reinterpret_cast<const std::uint8_t*>(timing.data()), timing.size());
    VELMORA_TRY(
        const store::CacheArtifact timing_row,
        base::with_context(project.put_cache(store::NewCacheArtifact{
                               kFirstRunTrack, stage::kTiming, kFirstRunCacheKey, kFirstRunOrigin,
                               codec::kUtf8, "(disposable:true,)", timing_bytes, false}),
                           "store first-run timing"));

    // One F0 value is one frame, so this count serves both as the stored shape and as the returned
    // frame total.
    const std::uint64_t frames = render.f0.size();
    const std::array<std::uint64_t, 1> f0_shape{frames};
    VELMORA_TRY(
        const store::CacheArtifact f0_row,
        base::with_context(project.put_f32_cache(
                               kFirstRunTrack, "raw_f0", kFirstRunCacheKey, kFirstRunOrigin, false,
                               parent_provenance(timing_row.artifact_id), f0_shape, render.f0),
                           "store first-run F0"));

    // Integer division: the two dimensions multiply back to the number of values only when the mel
    // length is a multiple of 100.
    const std::array<std::uint64_t, 2> mel_shape{render.mel.size() / kMelBins, kMelBins};
    VELMORA_TRY(
        const store::CacheArtifact mel_row,
        base::with_context(project.put_f32_cache(
                               kFirstRunTrack, stage::kMel, kFirstRunCacheKey, kFirstRunOrigin,
                               false, parent_provenance(f0_row.artifact_id), mel_shape, render.mel),
                           "store first-run mel"));

    // End of the parent chain: nothing later needs an id from this put, so only its success is
    // checked.
    VELMORA_TRY_VOID(base::with_context(
        project.put_audio(kFirstRunTrack, store::AudioRole::Stem, kSampleRate, 1,
                          parent_provenance(mel_row.artifact_id), render.waveform),
        "store first-run waveform"));

    return FirstRunCounts{frames, render.waveform.size()};
}

}  // namespace quorvantel::output
