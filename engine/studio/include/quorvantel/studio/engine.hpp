#pragma once

// The studio server's state: the open project and the model sections it
// keeps loaded. The editor says per track which sections it wants resident
// (the desired table); a reconcile brings the loaded sections (the resident
// table, keyed by section identity so tracks with one voice and one set of
// settings share a section) in line with that wish and reports every load and
// unload as ModelSectionState events. Stage work borrows one section:
// acquire_section loads it when needed, with_section runs the model on it and
// frees it again unless the editor wants it kept.
//
// Everything here runs on the main thread, one request at a time: the tables
// have no locks. Only the job's cancel flag is shared with the reader thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/studio/definitions.hpp"
#include "quorvantel/studio/failure.hpp"
#include "quorvantel/studio/sections.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::studio {

namespace detail {
struct CommittedTrack;
class TrackRun;
}  // namespace detail

// A desired-table key: a track id and one of its sections.
using SectionKey = std::pair<std::string, ModelSection>;

struct DesiredSection {
    std::string identity;
    // Repaired, with its voice-model folder resolved, validated.
    velmora::track::VocalTrackDefinition definition;
};

struct ResidentSection {
    SectionHandle handle;
    // The desired keys carrying this section's identity as of the last
    // reconcile or load; empty while a stage borrows a section nobody wants.
    std::set<SectionKey> owners;
};

struct ModelLifecycleQueue {
    std::map<SectionKey, DesiredSection> desired;
    std::map<std::string, ResidentSection, std::less<>> resident;
};

// How a section is loaded; load_section_handle unless a test stands in.
using SectionLoader = std::function<std::expected<SectionHandle, StudioFailure>(
    const velmora::track::VocalTrackDefinition&, ModelSection)>;

// Sends ModelSectionState (track, section, state) answering the request; a
// sink failure is the generic failure (Io, retryable).
std::expected<void, StudioFailure> emit_section_state(
    const velmora::studio::Request& request, std::string_view track_id, ModelSection section,
    velmora::studio::ModelSectionLifecycleState state, const EventSink& sink);

// The failure of a borrowed-section operation of the wrong kind: "resident
// section is not timing" and so on, naming the kind the operation needs.
StudioFailure wrong_section_kind(ModelSection needed);

template <class M>
constexpr ModelSection section_of() {
    if constexpr (std::is_same_v<M, TimingModel>) {
        return ModelSection::Timing;
    } else if constexpr (std::is_same_v<M, PitchModel>) {
        return ModelSection::Pitch;
    } else if constexpr (std::is_same_v<M, AcousticModel>) {
        return ModelSection::Acoustic;
    } else {
        static_assert(std::is_same_v<M, VocoderModel>);
        return ModelSection::Vocoder;
    }
}

class StudioEngine {
  public:
    explicit StudioEngine(velmora::store::ProjectStore store,
                          SectionLoader loader = load_section_handle)
        : store_(std::move(store)), loader_(std::move(loader)) {}

    const velmora::store::ProjectStore& store() const { return store_; }
    const ModelLifecycleQueue& sections() const { return sections_; }

    // The track's committed definition: read (a track without one is
    // MissingArtifact), parsed ("track RON: {}"), repaired as "track
    // definition", its folder resolved, validated.
    std::expected<velmora::track::VocalTrackDefinition, StudioFailure> definition(
        std::string_view track_id) const;
    // The same, as the engine keeps it: with the row's text and what that text
    // alone determines (the label score, the language-stage keys).
    std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> committed_track(
        std::string_view track_id) const {
        return committed(track_id);
    }

    // The committed definitions read so far, by track id. Another engine over
    // the same project may start from them: each is still compared with its
    // row's text (and its folder's resolution) before use, and read afresh
    // when either changed.
    using CommittedTracks =
        std::map<std::string, std::shared_ptr<detail::CommittedTrack>, std::less<>>;
    CommittedTracks take_committed() { return std::exchange(committed_, {}); }
    void keep_committed(CommittedTracks tracks) { committed_ = std::move(tracks); }

    // ---- requests (requests.cpp, request_stages.cpp) ---------------------------
    // Serves one request: the revision check first (not for Handshake), then
    // the work of its kind, every event sent through `sink` and made for the
    // request; success means its closing Completed was sent. CancelJob and
    // Shutdown belong to the server loop and succeed here with nothing sent.
    // A sink failure ends the request at once (Io, retryable).
    std::expected<void, StudioFailure> handle(const velmora::studio::Request& request,
                                              const progress::CancellationToken& cancel,
                                              const EventSink& sink);
    // The two request paths carried out here rather than by one stage: the
    // timing (and, with `pitch`, the selected F0) of a definition the editor
    // stored without committing it, and a new pitch prediction with another
    // seed spliced into the track's selected F0 from a cursor frame on, kept
    // as a new pinned selected F0. Both end with Completed.
    std::expected<void, StudioFailure> ensure_preview_timing_pitch(
        const velmora::studio::Request& request,
        const velmora::studio::RequestKind::PreviewTimingPitch& preview,
        const progress::CancellationToken& cancel, const EventSink& sink);
    std::expected<void, StudioFailure> regenerate_f0(
        const velmora::studio::Request& request,
        const velmora::studio::RequestKind::RegenerateF0& regenerate,
        const progress::CancellationToken& cancel, const EventSink& sink);

    // Records what the editor wants resident. Every item is resolved first
    // (its preview-definition artifact or the committed definition, then the
    // fingerprint and one identity per section); only when all succeed does
    // the table change: cleared first when `replace` is set, then the new
    // entries in order, a later one replacing an earlier one of the same key.
    std::expected<void, StudioFailure> update_section_desired(
        std::span<const velmora::studio::ModelSectionsRequest> items, bool replace);
    // Drops the named keys from the desired table; keys not there are ignored.
    void remove_section_desired(std::span<const velmora::studio::ModelSectionsUnloadRequest> items);

    // Brings the resident table in line with the desired one: unloads what
    // nobody wants, refreshes the owners of what stays, then loads what is
    // missing kind by kind (Timing, Pitch, Acoustic, Vocoder). The cancel
    // flag is read after each unload and before and after each load.
    std::expected<void, StudioFailure> reconcile_sections(const velmora::studio::Request& request,
                                                          const progress::CancellationToken& cancel,
                                                          const EventSink& sink);

    // Makes the track's section resident for stage work and answers its
    // identity: at once when it is resident, else loaded (only the requester
    // is told it is Resident). A load that a cancelled job no longer needs,
    // and nobody desires, is freed again before "job cancelled".
    std::expected<std::string, StudioFailure> acquire_section(
        const velmora::studio::Request& request, std::string_view track_id,
        const velmora::track::VocalTrackDefinition& definition, std::string_view fingerprint,
        ModelSection section, const progress::CancellationToken& cancel, const EventSink& sink);

    // Runs `operation` (the model of kind M -> expected<R, error::Error>) on
    // the resident section of `identity`, converting its engine error, then
    // frees the section unless a desired entry names it, on every path.
    template <class M, class Operation>
    auto with_section(std::string_view identity, Operation&& operation)
        -> std::expected<typename std::invoke_result_t<Operation, const M&>::value_type,
                         StudioFailure>;

    // Frees the section of `identity` unless a desired entry names it. No event.
    void release_transient_section(std::string_view identity);

    // ---- the stage chain --------------------------------------------------------
    // Each stage runs the stages it is made from first (so they report again,
    // as cache hits when stored), announces its own cache lookup and answers
    // the id of its stored artifact: found under its content key, or rendered
    // and stored. Definitions and timing: definition_stages.cpp; F0: f0_stages.cpp;
    // mel and stem: mel_stem_stages.cpp; the mix: mix_stage.cpp.

    // The definition's phone plan as compact JSON ("phone_plan").
    std::expected<std::string, StudioFailure> ensure_phone_plan_for_definition(
        const velmora::studio::Request& request, std::string_view track_id,
        const velmora::track::VocalTrackDefinition& definition, const EventSink& sink);
    // The definition's checked engine score as compact JSON ("engine_score").
    std::expected<std::string, StudioFailure> ensure_engine_score_for_definition(
        const velmora::studio::Request& request, std::string_view track_id,
        const velmora::track::VocalTrackDefinition& definition, const EventSink& sink);
    // The timed labels of the timing model ("timing", UTF-8 label text).
    std::expected<std::string, StudioFailure> ensure_timing_for_definition(
        const velmora::studio::Request& request, std::string_view track_id,
        const velmora::track::VocalTrackDefinition& definition,
        const progress::CancellationToken& cancel, const EventSink& sink);
    std::expected<std::string, StudioFailure> ensure_timing(
        const velmora::studio::Request& request, std::string_view track_id,
        const progress::CancellationToken& cancel, const EventSink& sink);
    // The label score with the boundaries of a stored timing artifact.
    std::expected<score::Score, StudioFailure> cached_timed_score(
        std::string_view timing_artifact_id, const score::Score& label_score) const;

    // The pitch model's F0 over the timed score ("predicted_f0").
    std::expected<std::string, StudioFailure> ensure_predicted_f0_for_definition(
        const velmora::studio::Request& request, std::string_view track_id,
        const velmora::track::VocalTrackDefinition& definition, std::string_view timing_artifact_id,
        const progress::CancellationToken& cancel, const EventSink& sink);
    // The pinned F0 the definition names, else the predicted F0 through the
    // post-pitch hooks ("selected_f0").
    std::expected<std::string, StudioFailure> ensure_selected_f0_for_definition(
        const velmora::studio::Request& request, std::string_view track_id,
        const velmora::track::VocalTrackDefinition& definition, std::string_view timing_artifact_id,
        const progress::CancellationToken& cancel, const EventSink& sink);
    std::expected<std::string, StudioFailure> ensure_selected_f0(
        const velmora::studio::Request& request, std::string_view track_id,
        const progress::CancellationToken& cancel, const EventSink& sink);
    // The values of a stored F0 artifact of the track and stage (PredictedF0
    // or SelectedF0) that cover all `frames` frames with finite, non-negative
    // values.
    std::expected<std::vector<float>, StudioFailure> complete_f0_artifact(
        std::string_view track_id, std::string_view artifact_id, velmora::studio::Stage stage,
        std::uint64_t frames) const;
    // S, the selected-F0 key the mel, stem and mix keys are built on.
    std::expected<std::string, StudioFailure> selected_f0_source_key(
        std::string_view track_id, const velmora::track::VocalTrackDefinition& definition,
        std::string_view fingerprint, std::uint64_t frames) const;

    // The acoustic model's mel spectrogram ("mel", [T, 100]).
    std::expected<std::string, StudioFailure> ensure_mel(const velmora::studio::Request& request,
                                                         std::string_view track_id,
                                                         const progress::CancellationToken& cancel,
                                                         const EventSink& sink);
    // The vocoder's mono 48 kHz stem, stored as audio; answers its audio id.
    std::expected<std::string, StudioFailure> ensure_stem(const velmora::studio::Request& request,
                                                          std::string_view track_id,
                                                          const progress::CancellationToken& cancel,
                                                          const EventSink& sink);
    // Every vocal track brought to its stem, mixed to stereo and stored as
    // the clip of "__mix__"; answers its audio id.
    std::expected<std::string, StudioFailure> ensure_mix(const velmora::studio::Request& request,
                                                         const progress::CancellationToken& cancel,
                                                         const EventSink& sink);

  private:
    // The stages over one track's run of the request (track_run.hpp): what
    // the public stage functions above do, with every prerequisite worked
    // out once however often the chain asks for it.
    std::expected<std::string, StudioFailure> phone_plan_stage(detail::TrackRun& run);
    std::expected<std::string, StudioFailure> engine_score_stage(detail::TrackRun& run);
    std::expected<std::string, StudioFailure> timing_stage(detail::TrackRun& run);
    std::expected<std::string, StudioFailure> predicted_f0_stage(detail::TrackRun& run,
                                                                 std::string_view timing_id);
    std::expected<std::string, StudioFailure> selected_f0_stage(detail::TrackRun& run,
                                                                std::string_view timing_id);
    // The timing and then the selected F0, as ensure_selected_f0 runs them.
    std::expected<std::string, StudioFailure> timing_and_selected_f0(detail::TrackRun& run);
    std::expected<std::string, StudioFailure> mel_stage(detail::TrackRun& run);
    std::expected<std::string, StudioFailure> stem_stage(detail::TrackRun& run);
    // Runs `stage` over a run of the given definition, or of the track's
    // committed one read now.
    using TrackStage = std::function<std::expected<std::string, StudioFailure>(detail::TrackRun&)>;
    std::expected<std::string, StudioFailure> over_definition(
        const velmora::studio::Request& request, std::string_view track_id,
        const velmora::track::VocalTrackDefinition& definition,
        const progress::CancellationToken& cancel, const EventSink& sink, const TrackStage& stage);
    std::expected<std::string, StudioFailure> over_committed(
        const velmora::studio::Request& request, std::string_view track_id,
        const progress::CancellationToken& cancel, const EventSink& sink, const TrackStage& stage);

    // The committed definition of the track from its row's text, prepared as
    // definition() says. Kept per track, and made afresh whenever the text
    // differs from the kept one's or its folder now resolves elsewhere.
    std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> committed(
        std::string_view track_id, std::string_view ron) const;
    // The same over the row read now.
    std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> committed(
        std::string_view track_id) const;
    // The kept definition of the track when it still stands for `ron` (same
    // text, folder resolving as before); null otherwise. Logs nothing.
    std::shared_ptr<detail::CommittedTrack> kept_committed(std::string_view track_id,
                                                           std::string_view ron) const;
    // committed()'s answer for a definition kept_committed() gave.
    std::shared_ptr<detail::CommittedTrack> reuse_committed(
        std::shared_ptr<detail::CommittedTrack> kept) const;

    bool desired_identity(std::string_view identity) const;
    std::set<SectionKey> wanted_owners(std::string_view identity) const;

    velmora::store::ProjectStore store_;
    ModelLifecycleQueue sections_;
    SectionLoader loader_;
    // Filled by committed(): the engine serves one request at a time.
    mutable CommittedTracks committed_;
};

template <class M, class Operation>
auto StudioEngine::with_section(std::string_view identity, Operation&& operation)
    -> std::expected<typename std::invoke_result_t<Operation, const M&>::value_type,
                     StudioFailure> {
    using Result = typename std::invoke_result_t<Operation, const M&>::value_type;
    auto run = [&]() -> std::expected<Result, StudioFailure> {
        const auto found = sections_.resident.find(identity);
        if (found == sections_.resident.end()) {
            return std::unexpected(StudioFailure{velmora::studio::FailureCode::InvalidProject,
                                                 "requested section is not resident", false});
        }
        const M* model = found->second.handle.template get<M>();
        if (model == nullptr) {
            return std::unexpected(wrong_section_kind(section_of<M>()));
        }
        auto result = std::forward<Operation>(operation)(*model);
        if (!result) {
            return std::unexpected(StudioFailure::from_engine(result.error()));
        }
        return std::move(*result);
    };
    auto result = run();
    release_transient_section(identity);
    return result;
}

}  // namespace quorvantel::studio
