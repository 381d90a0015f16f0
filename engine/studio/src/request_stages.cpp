// The request kinds whose work is one stage of the chain: one stage of a
// track (or the mix), the stems of a list of tracks, and the export of the
// mix.

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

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

// Runs the chain up to one stage and reports the resulting artifact. The revision is compared
// before the work here and again in finish_with_artifact, so an edit made while the stage ran ends
// the request as stale even though the artifact was produced.
std::expected<void, StudioFailure> ensure_stage(StageChain& chain, const vs::Request& request,
                                                const RequestKind::EnsureStage& ensure,
                                                const Cancel& cancel, const EventSink& sink) {
    VELMORA_TRY_VOID(check_revision(chain.store(), request));
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    const std::string& track = ensure.track_id;
    // Each case returns from this lambda, not from ensure_stage, so every stage yields either an
    // artifact id or a failure and the reporting below is written once.
    auto run = [&]() -> std::expected<std::string, StudioFailure> {
        switch (ensure.stage) {
            case vs::Stage::PhonePlan: {
                VELMORA_TRY(const auto committed, chain.committed_track(track));
                // definition refers into the object that committed keeps alive, so committed has
                // to stay in scope until the chain call has returned.
                const VocalTrackDefinition& definition = committed->definition;
                return chain.ensure_phone_plan_for_definition(request, track, definition, sink);
            }
            case vs::Stage::EngineScore: {
                VELMORA_TRY(const auto committed, chain.committed_track(track));
                const VocalTrackDefinition& definition = committed->definition;
                return chain.ensure_engine_score_for_definition(request, track, definition, sink);
            }
            case vs::Stage::Timing:
                return chain.ensure_timing(request, track, cancel, sink);
            case vs::Stage::PredictedF0: {
                VELMORA_TRY(const auto committed, chain.committed_track(track));
                const VocalTrackDefinition& definition = committed->definition;
                // One definition serves both calls, so the timing artifact handed to the F0 stage
                // was made from the same definition as the F0 itself.
                VELMORA_TRY(
                    const std::string timing,
                    chain.ensure_timing_for_definition(request, track, definition, cancel, sink));
                return chain.ensure_predicted_f0_for_definition(request, track, definition, timing,
                                                                cancel, sink);
            }
            case vs::Stage::SelectedF0:
                return chain.ensure_selected_f0(request, track, cancel, sink);
            case vs::Stage::Mel:
                return chain.ensure_mel(request, track, cancel, sink);
            case vs::Stage::Stem:
                return chain.ensure_stem(request, track, cancel, sink);
            case vs::Stage::Mix:
                // The mix is not tied to one track, so track is not passed to the chain here; it
                // still goes into the ArtifactReady event below.
                return chain.ensure_mix(request, cancel, sink);
        }
        // The switch has no default, which lets compilers warn when a new Stage lacks a case. Only
        // a value outside the listed ones gets here.
        return std::unexpected(invalid_project("unknown stage"));
    };
    VELMORA_TRY(const std::string artifact, run());
    return finish_with_artifact(chain.store(), request, track, ensure.stage, artifact, sink);
}

// All stems come from one chain call before any of them is announced, so a failure in that call
// means no ArtifactReady is sent from here.
std::expected<void, StudioFailure> ensure_stems(StageChain& chain, const vs::Request& request,
                                                const RequestKind::EnsureStems& ensure,
                                                const Cancel& cancel, const EventSink& sink) {
    VELMORA_TRY_VOID(check_revision(chain.store(), request));
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    VELMORA_TRY(const std::vector<std::string> stems,
                chain.ensure_stems(request, ensure.track_ids, cancel, sink));
    // Each stem as EnsureStage answers it, stale when the revision moved,
    // and one Completed for them all.
    VELMORA_TRY(const bool moved, revision_moved(chain.store(), request));
    // Stems and track ids are paired by position: stems[i] has to belong to track_ids[i]. The flag
    // was read once before the loop, so all events of the request agree on it. An empty list sends
    // no ArtifactReady and goes straight to the ending.
    for (std::size_t i = 0; i < stems.size(); ++i) {
        VELMORA_TRY_VOID(send(
            request,
            vs::EventKind::ArtifactReady{ensure.track_ids[i], vs::Stage::Stem, stems[i], moved},
            sink));
    }
    if (moved) {
        return std::unexpected(StudioFailure::stale());
    }
    return send(request, vs::EventKind::Completed{}, sink);
}

// Unlike the two requests above, a revision that moved during the mix ends this one before
// anything is announced or written, so the destination is left as it was.
std::expected<void, StudioFailure> export_mix(StageChain& chain, const vs::Request& request,
                                              const RequestKind::ExportMix& exported,
                                              const Cancel& cancel, const EventSink& sink) {
    const velmora::store::ProjectStore& store = chain.store();
    VELMORA_TRY_VOID(check_revision(store, request));
    VELMORA_TRY(const std::string mix_id, chain.ensure_mix(request, cancel, sink));
    VELMORA_TRY(const bool moved, revision_moved(store, request));
    if (moved) {
        return std::unexpected(StudioFailure::stale());
    }
    VELMORA_TRY(const velmora::store::AudioTrack mix, from_store(store.audio(mix_id)));
    // The destination is the editor's: written through a temporary sibling
    // and renamed over it, never over the project's own files.
    VELMORA_TRY_VOID(from_store(
        velmora::store::export_stereo_wav(exported.destination, mix.samples, store.path())));
    // This runs after the WAV has been written, so a failing checkpoint fails the request although
    // the exported file is already in place.
    VELMORA_TRY_VOID(from_store(store.checkpoint()));
    return send(request, vs::EventKind::Completed{mix_id}, sink);
}

}  // namespace requests

}  // namespace quorvantel::studio
