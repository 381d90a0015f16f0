// The two F0 stages: the pitch model's prediction over the timed score, and
// the selection the later stages use (a pinned curve, or the prediction
// through the post-pitch hooks); with the check every stored F0 passes before
// it is used and the selected-F0 key the later stages build on.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/studio/stage_chain.hpp"
#include "quorvantel/studio/stages.hpp"
#include "quorvantel/synthesis/f0_selection.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/stage_keys/stage_keys.hpp"

namespace quorvantel::studio {

using namespace velmora::stage_keys;

namespace vs = velmora::studio;
using detail::from_engine;
using detail::from_store;
using detail::invalid_project;
using velmora::track::VocalTrackDefinition;

namespace {

// Stores one F0 curve of the chain, shape [T], with its one parent.
std::expected<std::string, StudioFailure> store_f0(const velmora::store::ProjectStore& store,
                                                   std::string_view track_id, Stage stage,
                                                   std::string_view key, std::string_view parent,
                                                   const std::vector<float>& values) {
    const std::array<std::uint64_t, 1> shape{values.size()};
    VELMORA_TRY(velmora::store::CacheArtifact stored,
                from_store(store.put_f32_cache(track_id, stage_text(stage), key, kEngineOrigin,
                                               false, parents_ron({parent}), shape, values)));
    return std::move(stored.artifact_id);
}

}  // namespace

// Loads a stored F0 curve and refuses it unless its row names this track and stage and its values
// cover the whole track. The row is checked before the array is decoded, so an artifact of another
// track or stage never reaches the frame checks. Each refusal made here is an invalid-project
// failure that names the artifact; store errors go through from_store.
std::expected<std::vector<float>, StudioFailure> complete_f0_artifact(
    const velmora::store::ProjectStore& store, std::string_view track_id,
    std::string_view artifact_id, Stage stage, std::uint64_t frames) {
    VELMORA_TRY(const velmora::store::CacheArtifact artifact,
                from_store(store.cache_by_id(artifact_id)));
    const std::string_view expected_stage = stage_text(stage);
    if (artifact.track_id != track_id || artifact.stage != expected_stage) {
        return std::unexpected(invalid_project(fmt::format(
            "F0 artifact `{}` does not belong to {}/{}", artifact_id, track_id, expected_stage)));
    }
    VELMORA_TRY(std::vector<float> values, from_store(store.decode_f32_cache(artifact_id)));
    // The length must match exactly: with 800 frames expected, a curve of 799 or 801 values is
    // refused.
    if (values.size() != frames) {
        return std::unexpected(
            invalid_project(fmt::format("F0 artifact `{}` has {} frames; expected complete track "
                                        "of {}",
                                        artifact_id, values.size(), frames)));
    }
    // Zero passes; a negative value, NaN or infinity anywhere refuses the whole curve. An empty
    // curve passes when frames is 0, since all_of holds for no elements.
    if (!std::ranges::all_of(values, [](float v) { return std::isfinite(v) && v >= 0.0F; })) {
        return std::unexpected(invalid_project(
            fmt::format("F0 artifact `{}` contains invalid frame data", artifact_id)));
    }
    return values;
}

// Works out the key without running the pitch model or the hooks here: the lambdas look up the
// stored prediction, load and check a pinned curve and give the post-pitch key, and
// selected_f0_key_for_later_stages decides with them.
std::expected<std::string, StudioFailure> selected_f0_source_key(
    const velmora::store::ProjectStore& store, std::string_view track_id,
    const VocalTrackDefinition& definition, std::string_view fingerprint, std::uint64_t frames) {
    const std::string predicted_key = predicted_f0_source_key(definition, fingerprint);
    auto find_predicted = [&](std::string_view key) {
        return from_store(store.find_cache_id(track_id, velmora::track::stage::kPredictedF0, key));
    };
    auto load_pinned = [&](std::string_view id) {
        // A pinned curve must have been stored as SelectedF0; a PredictedF0 artifact is refused by
        // the stage check.
        return complete_f0_artifact(store, track_id, id, Stage::SelectedF0, frames);
    };
    auto post_pitch_key = [&] { return hooks::post_pitch_cache_key_from_definition(definition); };
    return selected_f0_key_for_later_stages(definition, predicted_key, find_predicted, load_pinned,
                                            post_pitch_key);
}

// Runs the prediction over the definition the caller passes, not the track's committed one;
// over_definition supplies the TrackRun that the stage works on.
std::expected<std::string, StudioFailure> StageChain::ensure_predicted_f0_for_definition(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    std::string_view timing_artifact_id, const progress::CancellationToken& cancel,
    const EventSink& sink) {
    return over_definition(request, track_id, definition, cancel, sink, [&](detail::TrackRun& run) {
        return predicted_f0_stage(run, timing_artifact_id);
    });
}

std::expected<std::string, StudioFailure> StageChain::ensure_selected_f0_for_definition(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    std::string_view timing_artifact_id, const progress::CancellationToken& cancel,
    const EventSink& sink) {
    return over_definition(request, track_id, definition, cancel, sink, [&](detail::TrackRun& run) {
        return selected_f0_stage(run, timing_artifact_id);
    });
}

// Starts from the committed definition and finds the timing itself, so the caller needs no timing
// artifact id.
std::expected<std::string, StudioFailure> StageChain::ensure_selected_f0(
    const vs::Request& request, std::string_view track_id,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    return over_committed(request, track_id, cancel, sink,
                          std::bind_front(&StageChain::timing_and_selected_f0, this));
}

std::expected<std::string, StudioFailure> StageChain::timing_and_selected_f0(
    detail::TrackRun& run) {
    VELMORA_TRY(const std::string timing_id, timing_stage(run));
    return selected_f0_stage(run, timing_id);
}

// Returns the artifact id of the predicted curve, running the pitch model only when the cache has
// none under the run's key. On a miss it takes the pitch section, infers, stores the curve with
// the timing artifact as parent and records it in the run.
std::expected<std::string, StudioFailure> StageChain::predicted_f0_stage(
    detail::TrackRun& run, std::string_view timing_artifact_id) {
    const VocalTrackDefinition& definition = run.definition;
    const vs::Request& request = run.request;
    const std::string_view track_id = run.track_id;
    VELMORA_TRY(const std::string fingerprint, run.fingerprint());
    VELMORA_TRY(const std::string key, run.predicted_key());
    VELMORA_TRY(const auto cached, run.lookup_cache(Stage::PredictedF0, key));
    // A hit returns before any stage progress is sent from here, and this call then keeps no
    // phrase inputs for the mel stage.
    if (cached.has_value()) {
        return *cached;
    }
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, Stage::PredictedF0, 0.0F, run.sink));
    // Both scores are resolved before the section is acquired, so a failure here has nothing to
    // release.
    VELMORA_TRY(const score::Score& label_score, run.label_score());
    VELMORA_TRY(const score::Score& timed, run.timed_score(timing_artifact_id));
    VELMORA_TRY(const std::string identity,
                sections_.acquire(request, track_id, definition, fingerprint, ModelSection::Pitch,
                                  run.cancel, run.sink));
    auto device = inference_device_for_section(definition, ModelSection::Pitch);
    if (!device) {
        // The model has not run yet on this path, so the section taken above is given back by
        // hand.
        sections_.release_transient(identity);
        return std::unexpected(std::move(device.error()));
    }
    StudioObserver observer(std::move(*device), request, track_id, run.cancel, run.sink);
    // The phrases' inputs go on to a mel loop of this request.
    std::vector<synthesis::AcousticInputs> inputs;
    // The model is reached only inside the callback, so its singer range is copied out for
    // keep_phrase_inputs below.
    onnx::SingerRange range{};
    VELMORA_TRY(const std::vector<float> predicted,
                sections_.with_section<PitchModel>(identity, [&](const PitchModel& model) {
                    range = model.singer_range;
                    return model.infer_with_observer(label_score.acoustic_labels, timed, observer,
                                                     &inputs);
                }));
    // Checked before the store, so a run cancelled during inference leaves no curve under this
    // key.
    if (run.cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    VELMORA_TRY(std::string id,
                store_f0(store_, track_id, Stage::PredictedF0, key, timing_artifact_id, predicted));
    // Kept only after the curve is stored. mel_stage asks for these inputs by timing artifact and
    // singer range, so both go with them.
    run.keep_phrase_inputs(timing_artifact_id, range, std::move(inputs));
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, Stage::PredictedF0, 1.0F, run.sink));
    return run.stored(Stage::PredictedF0, key, std::move(id));
}

// Returns the id of the curve the later stages use. A pinned artifact is checked and returned as
// it stands, with no prediction made. Otherwise the prediction is ensured first, a selection
// cached under the combined key is checked and reused, and on a miss the hooks run over the
// prediction and their result is stored.
std::expected<std::string, StudioFailure> StageChain::selected_f0_stage(
    detail::TrackRun& run, std::string_view timing_artifact_id) {
    const VocalTrackDefinition& definition = run.definition;
    const vs::Request& request = run.request;
    const std::string_view track_id = run.track_id;
    VELMORA_TRY(const score::Score& label_score, run.label_score());
    VELMORA_TRY(const score::Score& timed, run.timed_score(timing_artifact_id));
    VELMORA_TRY(const std::uint64_t frames, run.frames(timing_artifact_id));
    // The value is dropped: a failure stops the stage here even when a pinned curve would need no
    // model.
    VELMORA_TRY_VOID(run.fingerprint());
    if (definition.selected_f0_artifact.has_value()) {
        VELMORA_TRY_VOID(run.selected_values(timing_artifact_id, *definition.selected_f0_artifact));
        return *definition.selected_f0_artifact;
    }
    // Settings that cannot render would be keyed as if their bad parts were
    // absent: refuse them before any key is looked up.
    if (auto checked = hooks::check_post_pitch_definition(definition); !checked) {
        return std::unexpected(StudioFailure::from_engine(checked.error()));
    }
    VELMORA_TRY(const std::string predicted_id, predicted_f0_stage(run, timing_artifact_id));
    VELMORA_TRY(const std::string predicted_key, run.predicted_key());
    // The key takes the prediction's key and artifact id and the hooks' key. The name is qualified
    // because this namespace has its own selected_f0_source_key with other parameters, which would
    // hide it.
    const std::string key = velmora::stage_keys::selected_f0_source_key(
        predicted_key, predicted_id, hooks::post_pitch_cache_key_from_definition(definition));
    VELMORA_TRY(const auto cached, run.lookup_cache(Stage::SelectedF0, key));
    if (cached.has_value()) {
        // A cached selection that fails the check ends the stage with that error; the hooks are
        // not run to replace it.
        VELMORA_TRY_VOID(run.selected_values(timing_artifact_id, *cached));
        return *cached;
    }
    // Read back from the store even when it was just predicted, so the hooks get a curve with
    // exactly the track's frame count.
    VELMORA_TRY(const std::vector<float> predicted,
                complete_f0_artifact(store_, track_id, predicted_id, Stage::PredictedF0, frames));
    VELMORA_TRY(const hooks::PostPitchConfig post_pitch, post_pitch_config(definition));
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, Stage::SelectedF0, 0.0F, run.sink));
    if (run.cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    VELMORA_TRY(const std::vector<float> selected,
                from_engine(synthesis::apply_pitch_hooks(definition.model_path, post_pitch,
                                                         label_score, timed, predicted)));
    // Catches a cancel that came while the hooks ran, before their result is stored.
    if (run.cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    VELMORA_TRY(std::string id,
                store_f0(store_, track_id, Stage::SelectedF0, key, predicted_id, selected));
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, Stage::SelectedF0, 1.0F, run.sink));
    // Not kept as checked values: a later stage reads them back through the
    // same check as any stored curve.
    return run.stored(Stage::SelectedF0, key, std::move(id));
}

}  // namespace quorvantel::studio
