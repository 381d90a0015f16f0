// The two F0 stages: the pitch model's prediction over the timed score, and
// the selection the later stages use (a pinned curve, or the prediction
// through the post-pitch hooks); with the check every stored F0 passes before
// it is used and the selected-F0 key the later stages build on.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/onnx/f0_selection.hpp"
#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/stage_keys.hpp"
#include "stage_support.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;
using detail::from_engine;
using detail::from_store;
using detail::invalid_project;
using velmora::store::VocalTrackDefinition;

namespace {

// Stores one F0 curve of the chain, shape [T], with its one parent.
std::expected<std::string, StudioFailure> store_f0(const velmora::store::ProjectStore& store,
                                                   std::string_view track_id, Stage stage,
                                                   std::string_view key, std::string_view parent,
                                                   const std::vector<float>& values) {
    const std::array<std::uint64_t, 1> shape{values.size()};
    STUDIO_TRY(velmora::store::CacheArtifact stored,
               from_store(store.put_f32_cache(track_id, stage_text(stage), key, kEngineOrigin,
                                              false, parents_ron({parent}), shape, values)));
    return std::move(stored.artifact_id);
}

}  // namespace

std::expected<std::vector<float>, StudioFailure> StudioEngine::complete_f0_artifact(
    std::string_view track_id, std::string_view artifact_id, Stage stage,
    std::uint64_t frames) const {
    STUDIO_TRY(const velmora::store::CacheArtifact artifact,
               from_store(store_.cache_by_id(artifact_id)));
    const std::string_view expected_stage = stage_text(stage);
    if (artifact.track_id != track_id || artifact.stage != expected_stage) {
        return std::unexpected(invalid_project(fmt::format(
            "F0 artifact `{}` does not belong to {}/{}", artifact_id, track_id, expected_stage)));
    }
    STUDIO_TRY(std::vector<float> values, from_store(store_.decode_f32_cache(artifact_id)));
    if (values.size() != frames) {
        return std::unexpected(
            invalid_project(fmt::format("F0 artifact `{}` has {} frames; expected complete track "
                                        "of {}",
                                        artifact_id, values.size(), frames)));
    }
    if (!std::ranges::all_of(values, [](float v) { return std::isfinite(v) && v >= 0.0F; })) {
        return std::unexpected(invalid_project(
            fmt::format("F0 artifact `{}` contains invalid frame data", artifact_id)));
    }
    return values;
}

std::expected<std::string, StudioFailure> StudioEngine::selected_f0_source_key(
    std::string_view track_id, const VocalTrackDefinition& definition, std::string_view fingerprint,
    std::uint64_t frames) const {
    const std::string predicted_key = predicted_f0_source_key(definition, fingerprint);
    auto find_predicted =
        [&](std::string_view key) -> std::expected<std::optional<std::string>, StudioFailure> {
        STUDIO_TRY(const auto found,
                   from_store(store_.find_cache(track_id, kPredictedF0Stage, key)));
        if (!found.has_value()) {
            return std::nullopt;
        }
        return found->artifact_id;
    };
    auto load_pinned = [&](std::string_view id) {
        return complete_f0_artifact(track_id, id, Stage::SelectedF0, frames);
    };
    return selected_f0_key_for_later_stages(definition, predicted_key, find_predicted, load_pinned);
}

std::expected<std::string, StudioFailure> StudioEngine::ensure_predicted_f0_for_definition(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    std::string_view timing_artifact_id, const progress::CancellationToken& cancel,
    const EventSink& sink) {
    STUDIO_TRY(const std::string fingerprint, singer_fingerprint(store_, definition));
    const std::string key = predicted_f0_source_key(definition, fingerprint);
    STUDIO_TRY(const auto cached, detail::find_stage_artifact(store_, request, track_id,
                                                              Stage::PredictedF0, key, sink));
    if (cached.has_value()) {
        return *cached;
    }
    STUDIO_TRY_VOID(emit_stage_progress(request, track_id, Stage::PredictedF0, 0.0F, sink));
    STUDIO_TRY(const score::Score label_score, score_for_definition(definition));
    STUDIO_TRY(const score::Score timed, cached_timed_score(timing_artifact_id, label_score));
    STUDIO_TRY(const std::string identity,
               acquire_section(request, track_id, definition, fingerprint, ModelSection::Pitch,
                               cancel, sink));
    auto device = inference_device_for_section(definition, ModelSection::Pitch);
    if (!device) {
        release_transient_section(identity);
        return std::unexpected(std::move(device.error()));
    }
    StudioObserver observer(std::move(*device), request, track_id, cancel, sink);
    STUDIO_TRY(const std::vector<float> predicted,
               with_section<PitchModel>(identity, [&](const PitchModel& model) {
                   return model.infer_with_observer(label_score.acoustic_labels, timed, observer);
               }));
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    STUDIO_TRY(std::string id,
               store_f0(store_, track_id, Stage::PredictedF0, key, timing_artifact_id, predicted));
    STUDIO_TRY_VOID(emit_stage_progress(request, track_id, Stage::PredictedF0, 1.0F, sink));
    return id;
}

std::expected<std::string, StudioFailure> StudioEngine::ensure_selected_f0_for_definition(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    std::string_view timing_artifact_id, const progress::CancellationToken& cancel,
    const EventSink& sink) {
    STUDIO_TRY(const score::Score label_score, score_for_definition(definition));
    STUDIO_TRY(const score::Score timed, cached_timed_score(timing_artifact_id, label_score));
    STUDIO_TRY(const std::uint64_t frames, from_engine(timed.frame_count()));
    STUDIO_TRY(const std::string fingerprint, singer_fingerprint(store_, definition));
    if (definition.selected_f0_artifact.has_value()) {
        STUDIO_TRY_VOID(complete_f0_artifact(track_id, *definition.selected_f0_artifact,
                                             Stage::SelectedF0, frames));
        return *definition.selected_f0_artifact;
    }
    // Settings that cannot render would be keyed as if their bad parts were
    // absent: refuse them before any key is looked up.
    if (auto checked = hooks::check_post_pitch_definition(definition); !checked) {
        return std::unexpected(StudioFailure::from_engine(checked.error()));
    }
    STUDIO_TRY(const std::string predicted_id,
               ensure_predicted_f0_for_definition(request, track_id, definition, timing_artifact_id,
                                                  cancel, sink));
    const std::string key = studio::selected_f0_source_key(
        definition, predicted_f0_source_key(definition, fingerprint), predicted_id);
    STUDIO_TRY(const auto cached, detail::find_stage_artifact(store_, request, track_id,
                                                              Stage::SelectedF0, key, sink));
    if (cached.has_value()) {
        STUDIO_TRY_VOID(complete_f0_artifact(track_id, *cached, Stage::SelectedF0, frames));
        return *cached;
    }
    STUDIO_TRY(const std::vector<float> predicted,
               complete_f0_artifact(track_id, predicted_id, Stage::PredictedF0, frames));
    STUDIO_TRY(const onnx::LoadOptions options, load_options(definition));
    STUDIO_TRY_VOID(emit_stage_progress(request, track_id, Stage::SelectedF0, 0.0F, sink));
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    STUDIO_TRY(const std::vector<float> selected,
               from_engine(onnx::apply_pitch_hooks(definition.model_path, options, label_score,
                                                   timed, predicted)));
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    STUDIO_TRY(std::string id,
               store_f0(store_, track_id, Stage::SelectedF0, key, predicted_id, selected));
    STUDIO_TRY_VOID(emit_stage_progress(request, track_id, Stage::SelectedF0, 1.0F, sink));
    return id;
}

std::expected<std::string, StudioFailure> StudioEngine::ensure_selected_f0(
    const vs::Request& request, std::string_view track_id,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    STUDIO_TRY(const VocalTrackDefinition definition, this->definition(track_id));
    STUDIO_TRY(const std::string timing_id,
               ensure_timing_for_definition(request, track_id, definition, cancel, sink));
    return ensure_selected_f0_for_definition(request, track_id, definition, timing_id, cancel,
                                             sink);
}

}  // namespace quorvantel::studio
