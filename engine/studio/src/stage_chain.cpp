// The stage chain's committed definitions, kept between requests by the
// digest of the text they were read from, and the runs its public stages are
// carried out over.

#include "quorvantel/studio/stage_chain.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "quorvantel/studio/definitions.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/track/definition_memo.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;
using detail::invalid_project;
using velmora::track::VocalTrackDefinition;

// Returns a copy of the definition as prepare_definition left it, so a caller may change it
// without touching the kept track.
std::expected<VocalTrackDefinition, StudioFailure> StageChain::definition(
    std::string_view track_id) const {
    auto read = committed(track_id);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return (*read)->definition;
}

// Looks from cheapest to dearest: the digest alone, then the track kept in committed_, then the
// process-wide memo of parsed texts, and only then the full row. A track that is already kept and
// unchanged costs one digest query.
std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> StageChain::committed(
    std::string_view track_id) const {
    // A store failure also drops the kept track, so that nothing read earlier stays behind for a
    // track the store can no longer give.
    auto forget = [&](const velmora::store::StoreError& error) {
        if (auto kept = committed_.find(track_id); kept != committed_.end()) {
            committed_.erase(kept);
        }
        return std::unexpected(StudioFailure::from_store(error));
    };
    // The row's digest first: a long song's text is read only when changed.
    auto digest = store_.track_definition_hash(track_id);
    if (!digest) {
        return forget(digest.error());
    }
    if (auto kept = kept_committed(track_id, *digest)) {
        return reuse_committed(std::move(kept));
    }
    // A text of this digest this process read from the project before is
    // not read again.
    if (auto read = velmora::track::DefinitionMemo::shared().find(store_.path(), *digest)) {
        return fresh_committed(track_id, *digest, *read);
    }
    auto row = store_.track_definition(track_id);
    if (!row) {
        return forget(row.error());
    }
    // The overload checks again with the row's own digest, which may differ from the one read
    // above if the track was changed between the two queries.
    return committed(*row);
}

namespace {
constexpr std::string_view kCommittedSource = "track definition";
}  // namespace

// An equal digest is not enough: the model path as written is resolved again and must still give
// the path the kept definition holds. If the same text now resolves elsewhere, null is returned
// and the track is prepared anew.
std::shared_ptr<detail::CommittedTrack> StageChain::kept_committed(
    std::string_view track_id, std::string_view definition_hash) const {
    const auto kept = committed_.find(track_id);
    if (kept != committed_.end() && kept->second->definition_hash == definition_hash &&
        resolved_model_path(kept->second->written_model_path) ==
            kept->second->definition.model_path) {
        return kept->second;
    }
    return nullptr;
}

std::shared_ptr<detail::CommittedTrack> StageChain::reuse_committed(
    std::shared_ptr<detail::CommittedTrack> kept) const {
    // The same text read the same way: its repair is logged as if made.
    if (kept->repair.has_value()) {
        log_phone_plan_repair(*kept->repair, kCommittedSource);
    }
    return kept;
}

std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> StageChain::committed(
    const velmora::store::TrackDefinition& row) const {
    const std::string_view track_id = row.track_id;
    if (auto kept = kept_committed(track_id, row.definition_hash)) {
        return reuse_committed(std::move(kept));
    }
    // The stale entry goes before parsing, so a text that fails to parse leaves no older
    // definition in its place.
    if (auto stale = committed_.find(track_id); stale != committed_.end()) {
        committed_.erase(stale);
    }
    auto read =
        velmora::track::DefinitionMemo::shared().read(store_.path(), row.definition_hash, row.ron);
    if (!read) {
        return std::unexpected(
            invalid_project(fmt::format("track RON: {}", read.error().to_string())));
    }
    return fresh_committed(track_id, row.definition_hash, **read);
}

// Copies the parsed definition, prepares the copy and keeps it under the track's id. The memo's
// own definition is not altered, since preparation works on the copy.
std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> StageChain::fresh_committed(
    std::string_view track_id, std::string_view definition_hash,
    const VocalTrackDefinition& read) const {
    // Needed because emplace does not replace an existing key: without the erase, the old track
    // would stay in the map while the new one was returned.
    if (auto stale = committed_.find(track_id); stale != committed_.end()) {
        committed_.erase(stale);
    }
    auto made = std::make_shared<detail::CommittedTrack>();
    made->definition_hash = definition_hash;
    // Taken from the text as read, before preparation, because kept_committed has to resolve the
    // written path again later.
    made->written_model_path = read.model_path;
    made->definition = read;
    // On failure nothing has been stored, so the next request prepares the track again instead of
    // meeting a half-made entry.
    auto prepared = prepare_definition(made->definition, kCommittedSource);
    if (!prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    made->repair = *prepared;
    committed_.emplace(std::string(track_id), made);
    return made;
}

// Runs a stage over a definition the caller supplies, without consulting committed_. The run lives
// on this stack frame, so the stage must not keep a reference to it after returning.
std::expected<std::string, StudioFailure> StageChain::over_definition(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    const progress::CancellationToken& cancel, const EventSink& sink, const TrackStage& stage) {
    detail::TrackRun run(store_, request, track_id, definition, cancel, sink);
    return stage(run);
}

// The run is handed shared ownership of the committed track, so the track outlives its removal
// from committed_ while the stage is at work. If the track cannot be read, the stage is not
// called.
std::expected<std::string, StudioFailure> StageChain::over_committed(
    const vs::Request& request, std::string_view track_id,
    const progress::CancellationToken& cancel, const EventSink& sink, const TrackStage& stage) {
    VELMORA_TRY(std::shared_ptr<detail::CommittedTrack> read, committed(track_id));
    detail::TrackRun run(store_, request, track_id, std::move(read), cancel, sink);
    return stage(run);
}

}  // namespace quorvantel::studio
