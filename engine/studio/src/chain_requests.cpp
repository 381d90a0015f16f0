// The two request paths the stage chain carries out itself: the timing and
// pitch preview of an uncommitted definition, and the F0 regeneration from a
// cursor.

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/studio/stage_chain.hpp"
#include "quorvantel/synthesis/f0_regeneration.hpp"
#include "quorvantel/synthesis/f0_selection.hpp"
#include "requests.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/stage_keys/stage_keys.hpp"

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

// Runs the timing stage and, when the request asks for pitch, the selected-F0 stage, both over one
// TrackRun built from the stored definition. Each artifact is announced as soon as its stage ends,
// so timing can be shown while pitch is still being worked out. The definition comes from an
// artifact that must belong to the requested track; the track's committed definition is not read
// here.
std::expected<void, StudioFailure> StageChain::ensure_preview_timing_pitch(
    const vs::Request& request, const RequestKind::PreviewTimingPitch& preview,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    // Checked before the definition is read, so a request made for another revision costs no model
    // work.
    VELMORA_TRY_VOID(check_revision(store_, request));
    VELMORA_TRY(
        const VocalTrackDefinition definition,
        stored_definition(store_, preview.definition_artifact_id, preview.track_id, "preview"));

    const std::string& track = preview.track_id;
    detail::TrackRun run(store_, request, track, definition, cancel, sink);
    VELMORA_TRY(const std::string timing, timing_stage(run));
    VELMORA_TRY_VOID(
        send(request, vs::EventKind::ArtifactReady{track, Stage::Timing, timing, false}, sink));
    // Completed carries the id of the last artifact made: the timing id when only timing was asked
    // for, the selected F0 id when pitch was asked for too.
    std::string completed = timing;
    if (preview.pitch) {
        VELMORA_TRY(std::string selected, selected_f0_stage(run, timing));
        VELMORA_TRY_VOID(
            send(request, vs::EventKind::ArtifactReady{track, Stage::SelectedF0, selected, false},
                 sink));
        completed = std::move(selected);
    }
    // The stages can take long enough for the project to change meanwhile, so the revision is
    // looked at a second time. If it moved, the request ends as stale and no Completed event is
    // sent, though the ArtifactReady events above have already gone out.
    VELMORA_TRY(const bool moved, requests::revision_moved(store_, request));
    if (moved) {
        return std::unexpected(StudioFailure::stale());
    }
    return send(request, vs::EventKind::Completed{std::move(completed)}, sink);
}

// Predicts F0 again with the request's seed and joins that curve to the current selected one at
// the cursor frame. Two artifacts are stored: the raw prediction, then the spliced selection whose
// provenance names it. The committed definition itself keeps its own seed.
std::expected<void, StudioFailure> StageChain::regenerate_f0(
    const vs::Request& request, const RequestKind::RegenerateF0& regenerate,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    VELMORA_TRY_VOID(check_revision(store_, request));
    // Refused before the committed track is read, so a seed out of range starts no stage. The
    // limit itself is accepted.
    if (regenerate.seed > velmora::track::kMaxPitchSeed) {
        return std::unexpected(invalid_project(fmt::format(
            "pitch seed {} exceeds {}", regenerate.seed, velmora::track::kMaxPitchSeed)));
    }
    const std::string& track = regenerate.track_id;
    // The run is built from the shared committed track, and the definition below is a reference
    // into that run, so the run must outlive every use of it.
    VELMORA_TRY(std::shared_ptr<detail::CommittedTrack> read, committed(track));
    detail::TrackRun run(store_, request, track, std::move(read), cancel, sink);
    const VocalTrackDefinition& definition = run.definition;
    VELMORA_TRY(const std::string timing, timing_stage(run));
    // Gives the selected F0 that the new curve is spliced into, so it must exist before anything
    // is predicted with the new seed.
    VELMORA_TRY(const std::string base_selected, timing_and_selected_f0(run));
    VELMORA_TRY(const std::string fingerprint, run.fingerprint());

    // A copy takes the new seed, so only the pitch section and its device choice see it; the hooks
    // further down still read the run's definition.
    VocalTrackDefinition reseeded = definition;
    reseeded.pitch_seed = regenerate.seed;
    VELMORA_TRY(const std::string identity, sections_.acquire(request, track, reseeded, fingerprint,
                                                              ModelSection::Pitch, cancel, sink));
    // Until with_section takes the section over, a failure frees it here.
    auto released = [&](StudioFailure failure) {
        sections_.release_transient(identity);
        return std::unexpected(std::move(failure));
    };
    // The seed changes no score: the run's label and timed scores serve.
    auto label_score = run.label_score();
    if (!label_score) {
        return released(std::move(label_score.error()));
    }
    auto timed = run.timed_score(timing);
    if (!timed) {
        return released(std::move(timed.error()));
    }
    // The last step that can fail while the acquired section is still held here. After it,
    // with_section takes over, and the failures below have nothing to release.
    auto device = inference_device_for_section(reseeded, ModelSection::Pitch);
    if (!device) {
        return released(std::move(device.error()));
    }
    StudioObserver observer(std::move(*device), request, track, cancel, sink);
    VELMORA_TRY(const std::vector<float> predicted,
                sections_.with_section<PitchModel>(identity, [&](const PitchModel& model) {
                    return model.infer_with_observer(label_score->get().acoustic_labels,
                                                     timed->get(), observer);
                }));
    // A cancel that came during inference ends the request here, before the prediction is written
    // to the cache.
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }

    VELMORA_TRY(const std::string timing_key, run.timing_key());
    const std::string seed_text = std::to_string(regenerate.seed);
    // The seed is a part of its own in the key, so predictions made with seeds 1 and 2 over the
    // same timing and voice folder get separate rows.
    const std::string prediction_key =
        hash_parts({"cursor_prediction", timing_key, seed_text, fingerprint});
    // A flat shape with one value per predicted frame.
    const std::array<std::uint64_t, 1> prediction_shape{predicted.size()};
    VELMORA_TRY(const velmora::store::CacheArtifact prediction,
                from_store(store_.put_f32_cache(
                    track, velmora::track::stage::kPredictedF0, prediction_key, kRegenerateOrigin,
                    false, fmt::format("(timing:\"{}\",seed:{},)", timing, regenerate.seed),
                    prediction_shape, predicted)));

    VELMORA_TRY(const hooks::PostPitchConfig post_pitch, post_pitch_config(definition));
    // The hooks run on the whole new prediction before the splice. The artifact stored above holds
    // the values from before the hooks, while the spliced curve is made from the values after
    // them.
    VELMORA_TRY(const std::vector<float> hooked, from_engine(synthesis::apply_pitch_hooks(
                                                     definition.model_path, post_pitch,
                                                     label_score->get(), timed->get(), predicted)));
    VELMORA_TRY(const std::vector<float>& base, run.selected_values(timing, base_selected));
    VELMORA_TRY(const std::vector<float> spliced, from_engine(synthesis::regenerate_f0_from_cursor(
                                                      base, hooked, regenerate.cursor_frame)));

    // The key covers the values of the base and of the result as well as the prediction key. The
    // cursor is not a part of its own: two cursors that lead to the same spliced values share one
    // key, and a cursor that changes any value gives another.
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
    // Both artifacts are stored by now; the request ends with the id of the spliced curve, not
    // that of the raw prediction.
    return finish_with_artifact(store_, request, track, Stage::SelectedF0, selected.artifact_id,
                                sink);
}

}  // namespace quorvantel::studio
