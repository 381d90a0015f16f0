// The request kinds whose work is the stage chain: one stage of a track (or
// the mix), the timing and pitch preview of an uncommitted definition, the F0
// regeneration from a cursor, and the export of the mix.

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/synthesis/f0_regeneration.hpp"
#include "quorvantel/synthesis/f0_selection.hpp"
#include "requests.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/stage_keys/stage_keys.hpp"
#include "velmora/store/audio.hpp"

namespace quorvantel::studio {

using namespace velmora::stage_keys;

namespace vs = velmora::studio;
using detail::from_engine;
using detail::from_store;
using detail::invalid_project;
using requests::check_revision;
using requests::finish_with_artifact;
using requests::send;
using velmora::track::VocalTrackDefinition;
using vs::RequestKind;

namespace requests {

std::expected<void, StudioFailure> ensure_stage(StudioEngine& engine, const vs::Request& request,
                                                const RequestKind::EnsureStage& ensure,
                                                const Cancel& cancel, const EventSink& sink) {
    VELMORA_TRY_VOID(check_revision(engine.store(), request));
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    const std::string& track = ensure.track_id;
    auto run = [&]() -> std::expected<std::string, StudioFailure> {
        switch (ensure.stage) {
            case vs::Stage::PhonePlan: {
                VELMORA_TRY(const VocalTrackDefinition definition, engine.definition(track));
                return engine.ensure_phone_plan_for_definition(request, track, definition, sink);
            }
            case vs::Stage::EngineScore: {
                VELMORA_TRY(const VocalTrackDefinition definition, engine.definition(track));
                return engine.ensure_engine_score_for_definition(request, track, definition, sink);
            }
            case vs::Stage::Timing:
                return engine.ensure_timing(request, track, cancel, sink);
            case vs::Stage::PredictedF0: {
                VELMORA_TRY(const VocalTrackDefinition definition, engine.definition(track));
                VELMORA_TRY(
                    const std::string timing,
                    engine.ensure_timing_for_definition(request, track, definition, cancel, sink));
                return engine.ensure_predicted_f0_for_definition(request, track, definition, timing,
                                                                 cancel, sink);
            }
            case vs::Stage::SelectedF0:
                return engine.ensure_selected_f0(request, track, cancel, sink);
            case vs::Stage::Mel:
                return engine.ensure_mel(request, track, cancel, sink);
            case vs::Stage::Stem:
                return engine.ensure_stem(request, track, cancel, sink);
            case vs::Stage::Mix:
                return engine.ensure_mix(request, cancel, sink);
        }
        return std::unexpected(invalid_project("unknown stage"));
    };
    VELMORA_TRY(const std::string artifact, run());
    return finish_with_artifact(engine.store(), request, track, ensure.stage, artifact, sink);
}

std::expected<void, StudioFailure> export_mix(StudioEngine& engine, const vs::Request& request,
                                              const RequestKind::ExportMix& exported,
                                              const Cancel& cancel, const EventSink& sink) {
    const velmora::store::ProjectStore& store = engine.store();
    VELMORA_TRY_VOID(check_revision(store, request));
    VELMORA_TRY(const std::string mix_id, engine.ensure_mix(request, cancel, sink));
    VELMORA_TRY(const bool moved, revision_moved(store, request));
    if (moved) {
        return std::unexpected(StudioFailure::stale());
    }
    VELMORA_TRY(const velmora::store::AudioTrack mix, from_store(store.audio(mix_id)));
    // The destination is the editor's: written through a temporary sibling
    // and renamed over it, never over the project's own files.
    VELMORA_TRY_VOID(from_store(
        velmora::store::export_stereo_wav(exported.destination, mix.samples, store.path())));
    VELMORA_TRY_VOID(from_store(store.checkpoint()));
    return send(request, vs::EventKind::Completed{mix_id}, sink);
}

}  // namespace requests

std::expected<void, StudioFailure> StudioEngine::ensure_preview_timing_pitch(
    const vs::Request& request, const RequestKind::PreviewTimingPitch& preview,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    VELMORA_TRY_VOID(check_revision(store_, request));
    VELMORA_TRY(
        const VocalTrackDefinition definition,
        stored_definition(store_, preview.definition_artifact_id, preview.track_id, "preview"));

    const std::string& track = preview.track_id;
    detail::TrackRun run(request, track, definition, cancel, sink);
    VELMORA_TRY(const std::string timing, timing_stage(run));
    VELMORA_TRY_VOID(
        send(request, vs::EventKind::ArtifactReady{track, Stage::Timing, timing, false}, sink));
    std::string completed = timing;
    if (preview.pitch) {
        VELMORA_TRY(std::string selected, selected_f0_stage(run, timing));
        VELMORA_TRY_VOID(
            send(request, vs::EventKind::ArtifactReady{track, Stage::SelectedF0, selected, false},
                 sink));
        completed = std::move(selected);
    }
    VELMORA_TRY(const bool moved, requests::revision_moved(store_, request));
    if (moved) {
        return std::unexpected(StudioFailure::stale());
    }
    return send(request, vs::EventKind::Completed{std::move(completed)}, sink);
}

std::expected<void, StudioFailure> StudioEngine::regenerate_f0(
    const vs::Request& request, const RequestKind::RegenerateF0& regenerate,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    VELMORA_TRY_VOID(check_revision(store_, request));
    if (regenerate.seed > velmora::track::kMaxPitchSeed) {
        return std::unexpected(invalid_project(fmt::format(
            "pitch seed {} exceeds {}", regenerate.seed, velmora::track::kMaxPitchSeed)));
    }
    const std::string& track = regenerate.track_id;
    VELMORA_TRY(std::shared_ptr<detail::CommittedTrack> read, committed(track));
    detail::TrackRun run(request, track, std::move(read), cancel, sink);
    const VocalTrackDefinition& definition = run.definition;
    VELMORA_TRY(const std::string timing, timing_stage(run));
    VELMORA_TRY(const std::string base_selected, timing_and_selected_f0(run));
    VELMORA_TRY(const std::string fingerprint, run.fingerprint(store_));

    VocalTrackDefinition reseeded = definition;
    reseeded.pitch_seed = regenerate.seed;
    VELMORA_TRY(const std::string identity, acquire_section(request, track, reseeded, fingerprint,
                                                            ModelSection::Pitch, cancel, sink));
    // Until with_section takes the section over, a failure frees it here.
    auto released = [&](StudioFailure failure) {
        release_transient_section(identity);
        return std::unexpected(std::move(failure));
    };
    auto label_score = score_for_definition(reseeded);
    if (!label_score) {
        return released(std::move(label_score.error()));
    }
    auto timed = cached_timed_score(timing, *label_score);
    if (!timed) {
        return released(std::move(timed.error()));
    }
    auto device = inference_device_for_section(reseeded, ModelSection::Pitch);
    if (!device) {
        return released(std::move(device.error()));
    }
    StudioObserver observer(std::move(*device), request, track, cancel, sink);
    VELMORA_TRY(const std::vector<float> predicted,
                with_section<PitchModel>(identity, [&](const PitchModel& model) {
                    return model.infer_with_observer(label_score->acoustic_labels, *timed,
                                                     observer);
                }));
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }

    VELMORA_TRY(const std::string timing_key, run.timing_key(store_));
    const std::string seed_text = std::to_string(regenerate.seed);
    const std::string prediction_key =
        hash_parts({"cursor_prediction", timing_key, seed_text, fingerprint});
    const std::array<std::uint64_t, 1> prediction_shape{predicted.size()};
    VELMORA_TRY(const velmora::store::CacheArtifact prediction,
                from_store(store_.put_f32_cache(
                    track, velmora::track::stage::kPredictedF0, prediction_key, kRegenerateOrigin,
                    false, fmt::format("(timing:\"{}\",seed:{},)", timing, regenerate.seed),
                    prediction_shape, predicted)));

    VELMORA_TRY(const hooks::PostPitchConfig post_pitch, post_pitch_config(definition));
    VELMORA_TRY(const std::vector<float> hooked,
                from_engine(synthesis::apply_pitch_hooks(definition.model_path, post_pitch,
                                                         *label_score, *timed, predicted)));
    VELMORA_TRY(const std::uint64_t frames, from_engine(timed->frame_count()));
    VELMORA_TRY(const std::vector<float> base,
                complete_f0_artifact(track, base_selected, Stage::SelectedF0, frames));
    VELMORA_TRY(const std::vector<float> spliced, from_engine(synthesis::regenerate_f0_from_cursor(
                                                      base, hooked, regenerate.cursor_frame)));

    const std::string selected_key =
        hash_parts({"regenerate_f0", f32_values_key(base), prediction_key, timing_key, fingerprint,
                    f32_values_key(spliced)});
    const std::array<std::uint64_t, 1> selected_shape{spliced.size()};
    VELMORA_TRY(
        const velmora::store::CacheArtifact selected,
        from_store(store_.put_f32_cache(
            track, velmora::track::stage::kSelectedF0, selected_key, kRegenerateOrigin, true,
            fmt::format("(base_selected:\"{}\",parent_prediction:\"{}\",timing:\"{}\","
                        "seed:{},cursor_frame:{},)",
                        base_selected, prediction.artifact_id, timing, regenerate.seed,
                        regenerate.cursor_frame),
            selected_shape, spliced)));
    return finish_with_artifact(store_, request, track, Stage::SelectedF0, selected.artifact_id,
                                sink);
}

}  // namespace quorvantel::studio
