#pragma once

// The studio's stage chain: every stage of a track and the project's mix,
// each run over one track's run of the request (the per-request memo), the
// committed definitions kept between requests by the digest of the text they
// were read from, and the two request paths that are not one stage. It reads
// and writes the project through the store and borrows model sections from
// the section tables; both belong to the server that owns the chain.
//
// Everything here runs on the main thread, one request at a time, except
// that a mix and a stems request render the stage chains of several tracks
// side by side (tracks_side_by_side.cpp), the tracks taking turns on
// everything but their models' runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/studio/definitions.hpp"
#include "quorvantel/studio/failure.hpp"
#include "quorvantel/studio/section_tables.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::studio {

namespace detail {
struct CommittedTrack;
class TrackRun;
}  // namespace detail

class StageChain {
  public:
    StageChain(const velmora::store::ProjectStore& store, SectionTables& sections)
        : store_(store), sections_(sections) {}
    StageChain(const StageChain&) = delete;
    StageChain& operator=(const StageChain&) = delete;

    const velmora::store::ProjectStore& store() const { return store_; }

    // The track's committed definition: read (a track without one is
    // MissingArtifact), parsed ("track RON: {}"), repaired as "track
    // definition", its folder resolved, validated.
    std::expected<velmora::track::VocalTrackDefinition, StudioFailure> definition(
        std::string_view track_id) const;
    // The same, as the chain keeps it: with the row's digest and what its text
    // alone determines (the label score, the language-stage keys).
    std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> committed_track(
        std::string_view track_id) const {
        return committed(track_id);
    }

    // The committed definitions read so far, by track id. Another chain over
    // the same project may start from them: each is still compared with its
    // row's digest (and its folder's resolution) before use, and read afresh
    // when either changed.
    using CommittedTracks =
        std::map<std::string, std::shared_ptr<detail::CommittedTrack>, std::less<>>;
    CommittedTracks take_committed() { return std::exchange(committed_, {}); }
    void keep_committed(CommittedTracks tracks) { committed_ = std::move(tracks); }

    // Each stage runs the stages it is made from first (so they report again,
    // as cache hits when stored), announces its own cache lookup and answers
    // the id of its stored artifact: found under its content key, or rendered
    // and stored. Definitions and timing: definition_stages.cpp; F0: f0_stages.cpp;
    // mel and stem: mel_stem_stages.cpp; the mix: mix_stage.cpp; the two request
    // paths: chain_requests.cpp.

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
    // The tracks are rendered side by side, as many at once as the largest
    // thread count among their definitions (at most `set_mix_tracks_at_once`),
    // their results sent track by track as if one after another and their
    // progress as it comes (EventRelay, event_relay.hpp). That
    // count is the request's thread budget: when it leaves a track no more
    // than one thread, the sections the mix loads for itself run on the
    // tracks' own threads alone, their work divided as their definitions'
    // thread counts divide it, so what is stored is what a track rendered
    // alone stores.
    std::expected<std::string, StudioFailure> ensure_mix(const velmora::studio::Request& request,
                                                         const progress::CancellationToken& cancel,
                                                         const EventSink& sink);
    // The stems of the listed tracks, in list order, rendered side by side as
    // the mix renders its tracks, with no mix made of them: each track's
    // TrackProgress (its position, the list's length) and its stem stage's
    // events, their results track by track. A track listed twice is refused before any
    // work; every definition is read before the first track starts.
    std::expected<std::vector<std::string>, StudioFailure> ensure_stems(
        const velmora::studio::Request& request, std::span<const std::string> track_ids,
        const progress::CancellationToken& cancel, const EventSink& sink);
    // At most `limit` tracks of a mix (or of a stems request) at once (at
    // least one); no limit by default.
    void set_mix_tracks_at_once(std::size_t limit) {
        mix_tracks_at_once_ = std::max<std::size_t>(limit, 1);
    }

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
    // Runs render(i, stop, track sink) for tracks 0 to count - 1 side by
    // side, within `budget` threads (the largest thread count of their
    // definitions), each track's events through its own sink so that `sink`
    // sees their results track by track and their progress as it comes; `stop` ends every track's
    // work when one fails or the job is cancelled. Answers the first failure in track order.
    // tracks_side_by_side.cpp.
    using SideBySideTrack = std::function<std::expected<void, StudioFailure>(
        std::size_t, const progress::CancellationToken&, const EventSink&)>;
    std::expected<void, StudioFailure> side_by_side(std::size_t count, std::uint64_t budget,
                                                    const progress::CancellationToken& cancel,
                                                    const EventSink& sink,
                                                    const SideBySideTrack& render);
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

    // The committed definition of the track from its row, prepared as
    // definition() says. Kept per track, and made afresh whenever the row's
    // digest of its text (`definition_hash`) differs from the kept one's or
    // its folder now resolves elsewhere, from the reading of the text the
    // process's definition memo gives (track::DefinitionMemo: a text of the
    // project is parsed once per process).
    std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> committed(
        const velmora::store::TrackDefinition& row) const;
    // The same for the row as it stands now: its digest is read first, and
    // its text only when neither the kept definition nor a reading the
    // memo holds for the project stands for it.
    std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> committed(
        std::string_view track_id) const;
    // The kept definition of the track when it still stands for a row with
    // digest `definition_hash` (same digest, folder resolving as before);
    // null otherwise. Logs nothing.
    std::shared_ptr<detail::CommittedTrack> kept_committed(std::string_view track_id,
                                                           std::string_view definition_hash) const;
    // The committed definition made afresh from `read`, the reading of the
    // track's text of digest `definition_hash`, prepared and kept in place
    // of the track's kept one.
    std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> fresh_committed(
        std::string_view track_id, std::string_view definition_hash,
        const velmora::track::VocalTrackDefinition& read) const;
    // committed()'s answer for a definition kept_committed() gave.
    std::shared_ptr<detail::CommittedTrack> reuse_committed(
        std::shared_ptr<detail::CommittedTrack> kept) const;

    const velmora::store::ProjectStore& store_;
    SectionTables& sections_;
    // Filled by committed(): the chain serves one request at a time.
    mutable CommittedTracks committed_;
    // The samples of the last stem rendered, once stored: the next stem is
    // made in this buffer (filled anew first) rather than in fresh pages.
    synthesis::TrackValues waveform_storage_;
    std::size_t mix_tracks_at_once_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace quorvantel::studio
